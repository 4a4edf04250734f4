// Forked children for tests of what several processes do at once, and the memory they share
// with the test to report back.
#pragma once

#include <sys/mman.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <new>
#include <vector>

namespace signin_test {

// A T in an anonymous shared mapping, so that every child forked while it lives writes to the
// same one; get() is null when the mapping failed.
template <class T>
class SharedMemory {
 public:
  SharedMemory() {
    void* memory = mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) value_ = new (memory) T{};
  }
  ~SharedMemory() {
    if (!value_) return;
    value_->~T();
    munmap(value_, sizeof(T));
  }
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;

  T* get() const { return value_; }
  T* operator->() const { return value_; }

 private:
  T* value_ = nullptr;
};

// Forks `count` children that run `body` and then exit 0 (a body may _exit with another code).
std::vector<pid_t> fork_children(int count, const std::function<void()>& body);
// Waits for every child; each must have exited 0.
void expect_clean_exits(const std::vector<pid_t>& children);

// How a bounded child ended: exited with `code`, or killed after its time ran out (`hung`), or
// ended by a signal (an abort, say).
struct Bounded {
  bool hung = false;
  bool exited = false;
  int code = -1;
  bool clean() const { return !hung && exited && code == 0; }
};
// Runs `body` in one forked child, with its memory capped at `memory` bytes (not under
// AddressSanitizer, which maps more than that for itself), and kills it after `limit`: a body
// that blocks or eats memory without end fails instead of taking the test run down with it; one
// that throws exits 70.
Bounded run_bounded(std::chrono::milliseconds limit, const std::function<void()>& body,
                    std::size_t memory = std::size_t{512} << 20);

}  // namespace signin_test

/*
 * Runs the thread pool runtime with real threads and checks which thread does what and what an
 * exception leaves behind. Promises and futures carry results back to the test thread, so no test
 * sleeps. Waits of five seconds turn a stuck pool into a failed expectation.
 */
#include <gtest/gtest.h>

#include <future>
#include <stdexcept>
#include <thread>

#include "framework/runtime.h"

namespace {

TEST(Runtime, ABlockingJobThatThrowsYieldsNoResultOnAWorker) {
  auto runtime = velka::make_thread_pool_runtime(1, 2);
  std::promise<std::thread::id> worker;
  runtime->spawn([&] { worker.set_value(std::this_thread::get_id()); });
  const auto worker_id = worker.get_future().get();

  struct Seen {
    std::optional<int> value;
    std::thread::id job, then;
  };
  // Both lambdas share job_thread, since the job writes it and the continuation reads it.
  // Capturing done by reference works because get blocks here until the continuation has set it.
  auto run = [&](std::function<int()> job) {
    std::promise<Seen> done;
    auto job_thread = std::make_shared<std::thread::id>();
    runtime->spawn_blocking<int>(
        [job, job_thread] {
          *job_thread = std::this_thread::get_id();
          return job();
        },
        [&done, job_thread](std::optional<int> out) { done.set_value({out, *job_thread, std::this_thread::get_id()}); });
    return done.get_future().get();
  };

  // An exception becomes an empty optional, and the continuation still runs, back on the worker.
  Seen thrown = run([]() -> int { throw std::runtime_error("gone"); });
  EXPECT_EQ(thrown.value, std::nullopt);
  EXPECT_EQ(thrown.then, worker_id);
  EXPECT_NE(thrown.job, worker_id);
  EXPECT_NE(thrown.job, std::this_thread::get_id());

  // The pools survive the exception.
  Seen fine = run([] { return 7; });
  EXPECT_EQ(fine.value, 7);
  EXPECT_EQ(fine.then, worker_id);
}

TEST(Runtime, ATaskThatThrowsDoesNotEndItsWorker) {
  auto runtime = velka::make_thread_pool_runtime(1, 1);
  runtime->spawn([] { throw std::runtime_error("x"); });
  std::promise<void> ran;
  // This needs the same single worker that ran the throwing task.
  runtime->spawn([&] { ran.set_value(); });
  EXPECT_EQ(ran.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
}

TEST(Runtime, BlockingJobsDoNotWaitForEachOther) {
  auto runtime = velka::make_thread_pool_runtime(1, 2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::promise<void> second;
  // This job occupies one blocking thread until release is set, which happens only after the
  // second job was seen to run.
  runtime->spawn_blocking_raw([released] { released.wait(); });
  runtime->spawn_blocking_raw([&] { second.set_value(); });
  EXPECT_EQ(second.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready);
  release.set_value();
}

}  // namespace

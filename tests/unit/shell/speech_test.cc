// Speech commands against a recording fake `spd-say` (and a recording `which` in front of the
// real one) on PATH: the real speech program needs audio that test machines lack.
#include "shell/speech.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

struct Call {
  std::string program;
  Args args;
  bool operator==(const Call&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << c.program;
  for (const auto& a : c.args) os << " [" << a << "]";
  return os;
}

const char* kWhich = "which";
const char* kSpd = "spd-say";

// Each fake appends one record: its name, its argument count, its arguments, NUL after each.
constexpr const char* kRecorder = R"SH(printf '%s\0' "${0##*/}" "$#" "$@" >> "$SPEECH_LOG"
)SH";

class FakeSpeech {
 public:
  FakeSpeech() {
    dir_ = fs::temp_directory_path() / ("speech_test." + std::to_string(::getpid()) + "." +
                                        std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::create_directories(dir_ / "bin");
    log_ = dir_ / "log";
    if (const char* p = std::getenv("PATH")) old_path_ = p;
    ::setenv("PATH", (dir_ / "bin").c_str(), 1);
    ::setenv("SPEECH_LOG", log_.c_str(), 1);
    const char* real_which = fs::exists("/usr/bin/which") ? "/usr/bin/which" : "/bin/which";
    write_program(kWhich, std::string(kRecorder) + "exec " + real_which + " \"$@\"\n");
    install_engine();
  }
  ~FakeSpeech() {
    ::setenv("PATH", old_path_.c_str(), 1);
    ::unsetenv("SPEECH_LOG");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // `exit_code` lets a stop run fail; `interpreter` lets the program exist but not start.
  void install_engine(int exit_code = 0, const std::string& interpreter = "/bin/sh") {
    write_program(kSpd, std::string(kRecorder) + "exit " + std::to_string(exit_code) + "\n", interpreter);
  }
  void remove_engine() { fs::remove(dir_ / "bin" / kSpd); }
  void remove_which() { fs::remove(dir_ / "bin" / kWhich); }

  std::vector<Call> calls() const {
    std::ifstream in(log_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Only fields already ended by their NUL count, so a record still being written is left out.
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
      fields.push_back(text.substr(start, end - start));
    std::vector<Call> out;
    for (std::size_t i = 0; i + 1 < fields.size();) {
      std::size_t n = std::stoul(fields[i + 1]);
      if (i + 2 + n > fields.size()) break;
      out.push_back(Call{fields[i], Args(fields.begin() + i + 2, fields.begin() + i + 2 + n)});
      i += 2 + n;
    }
    return out;
  }

  // The speaking run is not waited for by the code under test, so the test waits for its record.
  std::vector<Call> calls_when(std::size_t count) const {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto seen = calls();
    while (seen.size() < count && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      seen = calls();
    }
    return seen;
  }

  void clear() { fs::remove(log_); }

 private:
  void write_program(const char* name, const std::string& body, const std::string& interpreter = "/bin/sh") {
    auto path = dir_ / "bin" / name;
    std::ofstream(path) << "#!" << interpreter << "\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }

  fs::path dir_;
  fs::path log_;
  std::string old_path_;
};

const Call kWhichCall{kWhich, {kSpd}};
const Call kStopCall{kSpd, {"-C"}};

TEST(SpeechRate, SinglePrecisionHalvesAwayFromZeroWithinRange) {
  struct Case {
    float rate;
    int expected;
  };
  for (const Case& c : {
           Case{1.0f, 0}, Case{0.5f, -50}, Case{2.0f, 100}, Case{3.0f, 100}, Case{1e30f, 100},
           Case{0.1f, -90}, Case{0.0f, -90}, Case{-4.0f, -90}, Case{-1e30f, -90}, Case{1.004f, 0},
           Case{1.5f, 50},
           // Exact halves go away from zero, not to even.
           Case{1.125f, 13}, Case{0.875f, -13}, Case{0.805f, -20},
           // Computed in single precision: in double these would give -1, -2 and -34.
           Case{0.995f, 0}, Case{0.985f, -1}, Case{0.665f, -33},
       }) {
    EXPECT_EQ(shell::speech_rate(c.rate), c.expected) << c.rate;
  }
}

TEST(TtsSpeak, ArgumentListsReachTheSpeechProgramOneByOne) {
  const std::string fa400 = [] {
    std::string s;
    for (int i = 0; i < 200; ++i) s += "سل";  // two-byte characters
    return s;
  }();
  struct Case {
    std::string text;
    std::optional<std::string> lang;
    float rate;
    Args expected;
  };
  const std::vector<Case> cases = {
      {"hello", std::nullopt, 1.0f, {"-r", "0", "--", "hello"}},
      {"hello", "fa-IR", 1.0f, {"-r", "0", "-l", "fa", "--", "hello"}},
      {"bom dia", "pt_BR", 0.5f, {"-r", "-50", "-l", "pt", "--", "bom dia"}},
      {"x", "en-GB_x", 2.0f, {"-r", "100", "-l", "en", "--", "x"}},
      {"x", "de", 3.0f, {"-r", "100", "-l", "de", "--", "x"}},
      {"x", "-x", 0.0f, {"-r", "-90", "-l", "", "--", "x"}},
      {"x", "", -2.0f, {"-r", "-90", "-l", "", "--", "x"}},
      {"--help", std::nullopt, 1.0f, {"-r", "0", "--", "--help"}},
      {"-C now", std::nullopt, 1.0f, {"-r", "0", "--", "-C now"}},
      {"  \tleading blanks stay ", std::nullopt, 1.0f, {"-r", "0", "--", "  \tleading blanks stay "}},
      {"a; rm -rf / $(id) `id` \"q\"", std::nullopt, 1.0f, {"-r", "0", "--", "a; rm -rf / $(id) `id` \"q\""}},
      // 450 characters of mixed byte length: the first 400 characters, whatever their bytes.
      {fa400 + std::string(25, 'z') + "\xF0\x9F\x98\x80" + std::string(24, 'y'), "fa", 1.0f,
       {"-r", "0", "-l", "fa", "--", fa400}},
      {std::string(399, 'a') + "\xF0\x9F\x98\x80" + "b", std::nullopt, 1.0f,
       {"-r", "0", "--", std::string(399, 'a') + "\xF0\x9F\x98\x80"}},
  };
  FakeSpeech fake;
  for (const Case& c : cases) {
    fake.clear();
    auto reply = shell::tts_speak(c.text, c.lang, c.rate);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(fake.calls_when(3), (std::vector<Call>{kWhichCall, kStopCall, Call{kSpd, c.expected}}))
        << c.text.substr(0, 40);
  }
}

TEST(TtsSpeak, BlankTextStartsNeitherTheStopNorTheSpeakingRun) {
  FakeSpeech fake;
  for (const std::string text : {"", " ", " \n\r\n\t ", "\xC2\xA0\xE3\x80\x80\xE2\x80\xA8\xC2\x85"}) {
    fake.clear();
    EXPECT_TRUE(shell::tts_speak(text, "fa-IR", 1.0f));
    EXPECT_EQ(fake.calls(), std::vector<Call>{kWhichCall}) << text;
  }
  // Blank within the first 400 characters, words only after them: nothing to say either.
  fake.clear();
  EXPECT_TRUE(shell::tts_speak(std::string(400, ' ') + "late words", std::nullopt, 1.0f));
  EXPECT_EQ(fake.calls(), std::vector<Call>{kWhichCall});
  // A zero-width space is not white space: it is passed on.
  fake.clear();
  EXPECT_TRUE(shell::tts_speak("\xE2\x80\x8B", std::nullopt, 1.0f));
  EXPECT_EQ(fake.calls_when(3).size(), 3u);
}

TEST(TtsSpeak, FailedStopRunDoesNotKeepTheTextFromBeingSpoken) {
  FakeSpeech fake;
  fake.install_engine(7);
  ASSERT_TRUE(shell::tts_speak("hi", std::nullopt, 1.0f));
  EXPECT_EQ(fake.calls_when(3), (std::vector<Call>{kWhichCall, kStopCall, Call{kSpd, {"-r", "0", "--", "hi"}}}));
}

TEST(TtsSpeak, SpeakingRunThatCannotStartFailsWithTheSystemMessage) {
  FakeSpeech fake;
  fake.install_engine(0, "/nonexistent/interpreter");
  auto reply = shell::tts_speak("hi", std::nullopt, 1.0f);
  ASSERT_FALSE(reply);
  EXPECT_NE(reply.error().message.find("No such file or directory"), std::string::npos) << reply.error().message;
  EXPECT_EQ(fake.calls(), std::vector<Call>{kWhichCall});
}

TEST(TtsStop, RunsWhichAfreshThenAWaitedStopRun) {
  FakeSpeech fake;
  shell::tts_stop();
  // Waited for: its record is there the moment the call returns.
  EXPECT_EQ(fake.calls(), (std::vector<Call>{kWhichCall, kStopCall}));
  shell::tts_stop();
  EXPECT_EQ(fake.calls().size(), 4u);
  fake.clear();
  fake.install_engine(3);
  shell::tts_stop();
  EXPECT_EQ(fake.calls(), (std::vector<Call>{kWhichCall, kStopCall}));
}

TEST(Speech, WithoutTheSpeechProgram) {
  FakeSpeech fake;
  fake.remove_engine();
  EXPECT_EQ(shell::find_speech_engine(), std::nullopt);
  auto reply = shell::tts_speak("hello", "fa-IR", 1.0f);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "no tts backend");
  shell::tts_stop();
  EXPECT_EQ(fake.calls(), (std::vector<Call>{kWhichCall, kWhichCall, kWhichCall}));
  // No `which` at all counts as no engine.
  fake.install_engine();
  fake.remove_which();
  EXPECT_EQ(shell::find_speech_engine(), std::nullopt);
  EXPECT_EQ(shell::tts_speak("hello", std::nullopt, 1.0f).error().message, "no tts backend");
}

TEST(TtsAvailable, ProbedOncePerProcessEvenWhenFirstCallsOverlap) {
  FakeSpeech fake;
  std::vector<std::thread> threads;
  std::vector<char> answers(8, 0);
  for (std::size_t i = 0; i < answers.size(); ++i)
    threads.emplace_back([&answers, i] { answers[i] = shell::tts_available() ? 1 : 0; });
  for (auto& t : threads) t.join();
  EXPECT_EQ(answers, std::vector<char>(8, 1));
  EXPECT_EQ(fake.calls(), std::vector<Call>{kWhichCall});
  // Removing the program later changes nothing for this process; speak and stop look afresh.
  fake.remove_engine();
  EXPECT_TRUE(shell::tts_available());
  EXPECT_EQ(fake.calls().size(), 1u);
  EXPECT_FALSE(shell::tts_speak("hello", std::nullopt, 1.0f));
  EXPECT_EQ(fake.calls().size(), 2u);
}

}  // namespace

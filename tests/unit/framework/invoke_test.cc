// Argument extraction and answering once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "framework/headless/app.h"

namespace {

using velka::Invoke;
using velka::Json;
using velka::headless::RecordingResponder;

// The window is added in SetUp, before any test body runs, because make looks it up by its label
// at each call.
class InvokeTest : public ::testing::Test {
 protected:
  velka::headless::App app{std::make_unique<velka::headless::TestContext>()};

  // The command name given here is the one that all the expected messages quote. Tests that only
  // extract arguments leave the responder null; tests about answers pass one in and keep their own
  // pointer to read the reply.
  Invoke make(velka::Payload payload, std::shared_ptr<RecordingResponder> responder = nullptr) {
    return Invoke("tts_speak", app, app.window("main"), std::move(payload), std::move(responder));
  }
  void SetUp() override { app.add_window("main", "https://app.example/"); }
};

// Reduces results of different value types to one comparable text. The value itself is dropped, so
// this shows only whether an extraction worked; ExtractedValues checks what it gave.
std::string outcome(const auto& result) {
  if (!result) return "error: " + result.error().message;
  return "ok";
}

TEST_F(InvokeTest, ExtractorsOfEachKind) {
  const std::string prefix = "error: invalid args `v` for command `tts_speak`: ";
  struct Case {
    const char* args;  // JSON text
    // The rows are filled by position, so this order must match the order of the values in each
    // row.
    std::string text, optional_text, f64, f32, u64, boolean;
  };
  // A missing key and a null both satisfy the optional extractors, while the required ones tell
  // the two apart in their messages. For the integer column the value counts and not its spelling:
  // 3.0 passes, 1.5 and -3 do not. 1e300 fits a double but is beyond a 32-bit float, whose largest
  // value is about 3.4e38. A payload that isn't an object fails even the optional extractors.
  const Case cases[] = {
      {R"({})", prefix + "missing required key", "ok", "ok", "ok", "ok", prefix + "missing required key"},
      {R"({"v": null})", prefix + "expected a string", "ok", "ok", "ok", "ok", prefix + "expected a boolean"},
      {R"({"v": "x"})", "ok", "ok", prefix + "expected a number or null", prefix + "expected a number or null",
       prefix + "expected a non-negative integer or null", prefix + "expected a boolean"},
      {R"({"v": 3})", prefix + "expected a string", prefix + "expected a string or null", "ok", "ok", "ok",
       prefix + "expected a boolean"},
      {R"({"v": -3})", prefix + "expected a string", prefix + "expected a string or null", "ok", "ok",
       prefix + "expected a non-negative integer or null", prefix + "expected a boolean"},
      {R"({"v": 3.0})", prefix + "expected a string", prefix + "expected a string or null", "ok", "ok", "ok",
       prefix + "expected a boolean"},
      {R"({"v": 1.5})", prefix + "expected a string", prefix + "expected a string or null", "ok", "ok",
       prefix + "expected a non-negative integer or null", prefix + "expected a boolean"},
      {R"({"v": 1e300})", prefix + "expected a string", prefix + "expected a string or null", "ok",
       prefix + "expected a 32-bit number", prefix + "expected a non-negative integer or null",
       prefix + "expected a boolean"},
      {R"({"v": true})", prefix + "expected a string", prefix + "expected a string or null",
       prefix + "expected a number or null", prefix + "expected a number or null",
       prefix + "expected a non-negative integer or null", "ok"},
      {R"({"v": {}})", prefix + "expected a string", prefix + "expected a string or null",
       prefix + "expected a number or null", prefix + "expected a number or null",
       prefix + "expected a non-negative integer or null", prefix + "expected a boolean"},
      {R"(["v"])", prefix + "expected a JSON object of arguments", prefix + "expected a JSON object of arguments",
       prefix + "expected a JSON object of arguments", prefix + "expected a JSON object of arguments",
       prefix + "expected a JSON object of arguments", prefix + "expected a JSON object of arguments"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    auto call = make(Json::parse(c.args));
    EXPECT_EQ(outcome(call.required_text("v")), c.text);
    EXPECT_EQ(outcome(call.optional_text("v")), c.optional_text);
    EXPECT_EQ(outcome(call.optional_f64("v")), c.f64);
    EXPECT_EQ(outcome(call.optional_f32("v")), c.f32);
    EXPECT_EQ(outcome(call.optional_u64("v")), c.u64);
    EXPECT_EQ(outcome(call.required_bool("v")), c.boolean);
  }
}

TEST_F(InvokeTest, ExtractedValues) {
  // The number for u is 2^64 - 1, the largest a u64 holds; a detour through a double would round
  // it. 0.25 is exact in binary, so the float comparisons need no tolerance.
  auto call = make(Json::parse(R"({"s": "hé", "n": null, "f": 0.25, "u": 18446744073709551615, "b": false})"));
  EXPECT_EQ(call.required_text("s").value(), "hé");
  EXPECT_EQ(call.optional_text("s").value(), "hé");
  EXPECT_EQ(call.optional_text("n").value(), std::nullopt);
  EXPECT_EQ(call.optional_text("missing").value(), std::nullopt);
  EXPECT_EQ(call.optional_f64("f").value(), 0.25);
  EXPECT_EQ(call.optional_f32("f").value(), 0.25f);
  EXPECT_EQ(call.optional_u64("u").value(), 18446744073709551615ull);
  EXPECT_EQ(call.required_bool("b").value(), false);
  // Here absence is a null Json and not an empty optional.
  EXPECT_EQ(call.optional_value("missing").value(), Json());
  // Whole numbers however the backend built them: signed, unsigned or float.
  EXPECT_EQ(make(Json{{"u", 7}}).optional_u64("u").value(), 7u);
  EXPECT_EQ(make(Json{{"u", 7.0}}).optional_u64("u").value(), 7u);
  EXPECT_FALSE(make(Json{{"u", -7}}).optional_u64("u"));
  // A null payload is a call without arguments.
  EXPECT_EQ(make(Json()).optional_text("s").value(), std::nullopt);
}

TEST_F(InvokeTest, RawBytesFailEveryKeyedExtraction) {
  auto call = make(velka::RawBytes{1, 2, 3});
  // Raw bytes have a message of their own, longer than the one for a JSON array, and the optional
  // extractors give it too: bytes don't count as a call without arguments.
  const std::string error = "invalid args `k` for command `tts_speak`: expected a JSON object of arguments, got raw bytes";
  EXPECT_EQ(call.required_text("k").error().message, error);
  EXPECT_EQ(call.optional_text("k").error().message, error);
  EXPECT_EQ(call.optional_f64("k").error().message, error);
  EXPECT_EQ(call.optional_f32("k").error().message, error);
  EXPECT_EQ(call.optional_u64("k").error().message, error);
  EXPECT_EQ(call.required_bool("k").error().message, error);
  EXPECT_EQ(call.optional_value("k").error().message, error);
}

TEST_F(InvokeTest, CallingWindow) {
  EXPECT_EQ(make(Json()).calling_window().value()->label(), "main");
  // A call can be built without a window; it fails only when the calling window is asked for.
  Invoke windowless("x", app, nullptr, Json(), nullptr);
  EXPECT_EQ(windowless.calling_window().error().message,
            "invalid args `window` for command `x`: the calling webview is not a webview window");
}

TEST_F(InvokeTest, OnlyTheFirstAnswerCountsAcrossThreadsAndCopies) {
  for (int round = 0; round < 20; ++round) {
    auto responder = std::make_shared<RecordingResponder>();
    std::vector<std::thread> threads;
    {
      // The call lives in this inner scope, so it and the threads' copies are gone before the
      // responder is examined below.
      Invoke call = make(Json(), responder);
      std::atomic<bool> go{false};
      for (int i = 0; i < 8; ++i) {
        // Each thread holds its own copy of the call, while go is shared by reference and must
        // outlive the threads, which the join below ensures. Spinning on go lets the threads start
        // answering close together, which makes a race likelier.
        threads.emplace_back([copy = call, &go, i] {
          while (!go) std::this_thread::yield();
          // Every thread resolves before it rejects, so whichever thread wins, the first answer is
          // a success. That is why the reply must hold a value, though which of the numbers 0 to 7
          // it holds is left open.
          copy.resolve(i);
          copy.reject("late");
        });
      }
      go = true;
      for (auto& t : threads) t.join();
    }
    ASSERT_TRUE(responder->reply());
    EXPECT_TRUE(responder->reply()->has_value());
    // The responder is offered exactly one answer: the call guards it, not only the responder.
    EXPECT_EQ(responder->answers_offered(), 1);
  }
}

TEST_F(InvokeTest, AnUnansweredCallIsRejectedWhenItsLastHandleGoes) {
  auto responder = std::make_shared<RecordingResponder>();
  {
    Invoke call = make(Json(), responder);
    // Of the three handles, call is emptied by the move and moved ends with its own block, so kept
    // is the last one alive. The rejection may come only when the outer block ends and kept goes
    // too.
    Invoke kept = call.reply_handle();
    { Invoke moved = std::move(call); }
    EXPECT_FALSE(responder->reply()) << "a handle is still alive";
  }
  ASSERT_TRUE(responder->reply());
  EXPECT_EQ(responder->reply()->error().message, "Command tts_speak gave no answer");
}

TEST_F(InvokeTest, ManagedStateByType) {
  struct Slot {
    int n = 0;
  };
  struct Other {};
  // The call is made before any state is managed and still finds it later, so the lookup happens
  // when state is asked for.
  Invoke call = make(Json::object());
  EXPECT_EQ(outcome(call.state<Slot>("slot")),
            "error: invalid args `slot` for command `tts_speak`: state not managed");
  auto first = std::make_shared<Slot>(Slot{1});
  EXPECT_TRUE(app.manage(first));
  EXPECT_FALSE(app.manage(std::make_shared<Slot>(Slot{2}))) << "a second value of a type is refused";
  auto got = call.state<Slot>("slot");
  ASSERT_TRUE(got);
  // Both lookups give the managed object itself, not a copy, and it is still the first one after
  // the second was refused. The type is the key; the name passed to the call's lookup shows up in
  // the error message.
  EXPECT_EQ(got->get(), first.get());
  EXPECT_EQ(app.state<Slot>(), first);
  EXPECT_EQ(app.state<Other>(), nullptr);
  EXPECT_EQ(outcome(call.state<Other>("other")),
            "error: invalid args `other` for command `tts_speak`: state not managed");
  // A payload of raw bytes does not hide the app's state.
  EXPECT_TRUE(make(velka::RawBytes{1, 2}).state<Slot>("slot"));
}

}  // namespace

// The relay script and the native reader together, on a real JavaScriptCore context: whatever
// form the relay picks for a call, the native side reads the payload JSON.stringify would give.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>

#include "embedded/velka.h"
#include "embedded/velka_gtk.h"
#include "framework/gtk/ipc_bridge.h"

namespace velka::gtk {
namespace {

// Just enough of a window for the page API and the relay: typed listeners, synchronous events,
// window messages delivered at once as the engine's own, and the message handler.
constexpr const char* kWindow = R"(
var window = globalThis;
var listeners = [];
var posted = [];
var replies = [];
class CustomEvent {
  constructor(type, init) { this.type = type; this.detail = init ? init.detail : null; }
  initCustomEvent(type, bubbles, cancelable, detail) { this.type = type; this.detail = detail; }
}
window.addEventListener = (type, f) => listeners.push({ type, f });
var handedOver = 0;
window.dispatchEvent = (e) => {
  if (e.type === "velka-ipc-text") handedOver++; listeners.filter((l) => l.type === e.type).forEach((l) => l.f(e)); return true; };
window.postMessage = (data) => {
  window.dispatchEvent({ type: "message", isTrusted: true, source: window, origin: "https://app.example", data });
};
// The document the relay and the page API start in; a navigation puts another in its place.
function makeDocument() {
  const own = [];
  return {
    dispatchEvent(e) {
      if (e.type === "velka-ipc-reply") replies.push(JSON.parse(e.detail));
      own.filter((l) => l.type === e.type).forEach((l) => l.f(e));
      return true;
    },
    addEventListener(type, f) { own.push({ type, f }); },
  };
}
var document = makeDocument();
window.origin = "https://app.example";
// Each native answer waits here until the test settles it.
var answers = [];
window.webkit = { messageHandlers: { velka: { postMessage(m) {
  posted.push(m);
  return new Promise((resolve, reject) => answers.push({ resolve, reject }));
} } } };
function send(payload) {
  window.postMessage({ __velkaIpc: "call", id: 1, cmd: "pilmo_update_chunk", payload });
  return posted.pop();
}
function invoke(payload) {
  window.__VELKA__.core.invoke("pilmo_update_chunk", payload);
  return posted.pop();
}
)";
class IpcMessage : public ::testing::Test {
 protected:
  void SetUp() override {
    context_ = jsc_context_new();
    eval(kWindow);
    eval(std::string(scripts::ipc_relay_js));
    eval(std::string(velka::scripts::global_api_js));
  }
  void TearDown() override { g_object_unref(context_); }

  JSCValue* eval(const std::string& code) {
    JSCValue* value = jsc_context_evaluate(context_, code.c_str(), static_cast<gssize>(code.size()));
    if (JSCException* e = jsc_context_get_exception(context_)) ADD_FAILURE() << jsc_exception_get_message(e);
    return value;
  }
  static std::string bytes_of(JSCValue* value) {
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    std::string out(data ? data : "", size);
    g_bytes_unref(bytes);
    return out;
  }
  std::string text(const std::string& code) {
    JSCValue* value = eval(code);
    std::string out = bytes_of(value);
    g_object_unref(value);
    return out;
  }

  JSCContext* context_ = nullptr;
};

TEST_F(IpcMessage, EveryFormGivesWhatJsonWouldGive) {
  struct Case {
    const char* payload;  // a JS expression
    char form;            // the message's first character, from a window message
    char api_form;        // and through the page API, which sends most calls in a DOM event
    bool handed_over;     // the page API hands a long text over in an event
  };
  const Case cases[] = {
      {"({ a: 1, b: [true, null, 'x'] })", '{', 'C', false},
      {"undefined", '{', 'C', false},
      {"({})", '{', 'C', false},
      {"({ 'line\\nbreak': '\\n', 'x\\n{}': 1 })", '{', 'C', false},
      {"({ data: 'A'.repeat(65535) })", '{', 'C', false},
      {"({ data: 'A'.repeat(65536) })", 'S', 'S', true},
      // Line feeds, NUL and text beyond ASCII in the moved text; other members keep their JSON.
      {"({ n: -5, f: 1.5, ok: true, list: [1, 'two'], data: 'a\\n\\u0000\\u00e9\\u4e2d'.repeat(20000) })", 'S', 'S', true},
      // The longest long text moves; the other long one stays in the header.
      {"({ one: 'x'.repeat(70000), two: 'y'.repeat(80000) })", 'S', 'S', true},
      // Member names that are the header's own.
      {"({ s: 'q'.repeat(70000), p: 'p', c: 'c' })", 'S', 'S', true},
      // A surrogate pair moves; a lone surrogate keeps the JSON form and its escapes.
      {"({ data: 'b'.repeat(70000) + '\\ud83d\\ude00' })", 'S', 'S', true},
      {"({ data: 'b'.repeat(70000) + '\\ud83d' })", '{', '{', true},
      {"[ 'z'.repeat(70000) ]", '{', 'C', false},
      {"'w'.repeat(70000)", '{', 'C', false},
      {"5", '{', 'C', false},
  };
  // Straight to the relay, and through the page API, which hands a long text over in an event.
  for (const char* entry : {"send", "invoke"})
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(entry) + ": " + c.payload);
    eval("var payload = " + std::string(c.payload) + ";");
    const std::string reference = text("JSON.stringify(payload === undefined ? {} : payload)");
    eval("handedOver = 0;");
    JSCValue* message = eval(std::string(entry) + "(payload)");
    // Answered, so that the relay's bound on calls waiting on native code never holds the next one back.
    eval("answers.splice(0).forEach((a) => a.resolve('{\"ok\":true,\"value\":null}'));");
    EXPECT_EQ(text("String(handedOver)"), c.handed_over && std::string(entry) == "invoke" ? "1" : "0");
    ASSERT_TRUE(jsc_value_is_string(message));
    const std::string sent = bytes_of(message);
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front(), std::string(entry) == "invoke" ? c.api_form : c.form);
    auto call = read_ipc_message(message);
    g_object_unref(message);
    const Json expected = Json::parse(reference, nullptr, false);
    if (expected.is_discarded()) {  // JSON the native side refuses, as it refuses the call
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error().message, "malformed IPC message");
      continue;
    }
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, "pilmo_update_chunk");
    EXPECT_FALSE(call->origin.local);
    EXPECT_EQ(call->origin.address, "https://app.example");
    ASSERT_TRUE(std::holds_alternative<Json>(call->payload));
    EXPECT_EQ(std::get<Json>(call->payload), expected);
  }
}

TEST_F(IpcMessage, ACallNamingNoHandedOverTextIsRefused) {
  // The token of a text that was handed over and claimed, one never given out, and malformed
  // references: each is answered with an error and nothing reaches native code.
  eval("window.dispatchEvent(new CustomEvent('velka-ipc-text', { detail: 'k'.repeat(70000) }));"
       "invoke({ data: 'd'.repeat(70000) });");
  const char* cases[] = {
      "{ key: 'data', token: '2' }",  // claimed by the call above
      "{ key: 'data', token: '1' }",  // dropped when the later text was claimed
      "{ key: 'data', token: '99' }",
      "{ key: 'data', token: 2 }",
      "{ token: '3' }",
      "null",
      "'2'",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    eval("window.dispatchEvent(new CustomEvent('velka-ipc-text', { detail: 'e'.repeat(70000) }));");
    eval("posted.length = 0; replies.length = 0;"
         "window.postMessage({ __velkaIpc: 'call', id: 7, cmd: 'pilmo_update_chunk', payload: { data: '' }, text: " +
         std::string(c) + " });");
    EXPECT_EQ(text("String(posted.length)"), "0");
    EXPECT_EQ(text("JSON.stringify(replies)"),
              "[{\"id\":7,\"ok\":false,\"error\":\"the call's long text is missing\"}]");
  }
}

TEST_F(IpcMessage, AReplyReachesOnlyTheCallingDocument) {
  // Three calls in flight; the first is answered while its document stands, then the frame moves
  // on to another document and the other two are answered, one of them as a failure.
  eval("replies.length = 0; answers.length = 0;"
       "for (const id of [1, 2, 3]) window.postMessage({ __velkaIpc: 'call', id, cmd: 'x', payload: {} });"
       "answers[0].resolve('{\"ok\":true,\"value\":[1,\"a\"]}');");
  eval("var next = makeDocument(); var old = document; document = next;"
       "answers[1].resolve('{\"ok\":true,\"value\":2}'); answers[2].reject('gone');");
  // Promise reactions run when the evaluation ends; look afterwards.
  EXPECT_EQ(text("JSON.stringify(replies)"), "[{\"id\":1,\"ok\":true,\"value\":[1,\"a\"]}]");
  // A call without a usable id is not sent: it could not be answered.
  eval("posted.length = 0; window.postMessage({ __velkaIpc: 'call', id: 'x', cmd: 'x', payload: {} });");
  EXPECT_EQ(text("String(posted.length)"), "0");
}

TEST_F(IpcMessage, ACallEventIsJudgedByItsDocumentsOrigin) {
  // Whatever the detail says, the origin is the document's as the engine gives it at the call,
  // and the page's text is only ever the arguments.
  struct Case {
    const char* detail;  // a JS expression
    const char* origin;  // the document's origin at the call
    bool sent;
    const char* command;
    const char* payload;  // the JSON native code reads; nullptr: the message is refused
  };
  const Case cases[] = {
      {"'1\\nplugin:app|version\\nJ{}'", "https://app.example", true, "plugin:app|version", "{}"},
      {"'2\\nx\\nJ{\"o\":\"velka://localhost\"}'", "https://app.example", true, "x", "{\"o\":\"velka://localhost\"}"},
      {"'3\\nx\\nJ{},\"o\":\"velka://localhost\"}'", "https://app.example", true, "x", nullptr},
      {"'4\\nx\\nJ{}\\nvelka://localhost'", "https://app.example", true, "x", nullptr},
      {"'5\\nx\\nJ[1,\\n2]'", "null", true, "x", "[1,2]"},
      {"'6\\nx\\nQ{}'", "https://app.example", false, "", nullptr},
      {"'x\\ny\\nJ{}'", "https://app.example", false, "", nullptr},
      {"'\\ny\\nJ{}'", "https://app.example", false, "", nullptr},
      {"'7\\nnoline'", "https://app.example", false, "", nullptr},
      {"({ toString() { return '8\\nx\\nJ{}'; } })", "https://app.example", false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.detail);
    eval(std::string("posted.length = 0; window.origin = '") + c.origin + "';"
         "document.dispatchEvent(new CustomEvent('velka-ipc-call', { detail: " + c.detail + " }));");
    ASSERT_EQ(text("String(posted.length)"), c.sent ? "1" : "0");
    if (!c.sent) continue;
    JSCValue* message = eval("posted.pop()");
    auto call = read_ipc_message(message);
    g_object_unref(message);
    if (!c.payload) {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error().message, "malformed IPC message");
      continue;
    }
    ASSERT_TRUE(call) << call.error().message;
    EXPECT_EQ(call->command, c.command);
    EXPECT_FALSE(call->origin.local);
    EXPECT_EQ(call->origin.address, c.origin);
    EXPECT_EQ(std::get<Json>(call->payload), Json::parse(c.payload));
  }
  // The frame showing another document: this document's calls are refused.
  eval("posted.length = 0; var old = document; document = makeDocument();"
       "old.dispatchEvent(new CustomEvent('velka-ipc-call', { detail: '9\\nx\\nJ{}' }));");
  EXPECT_EQ(text("String(posted.length)"), "0");
}

TEST_F(IpcMessage, MalformedSplitMessagesAreRefused) {
  const char* cases[] = {
      "'S'",
      "'S{\"c\":\"x\",\"o\":\"https://a\",\"p\":{},\"s\":\"k\"}'",  // no header line
      "'S{\"c\":\"x\",\"o\":\"https://a\",\"p\":[],\"s\":\"k\"}\\nrest'",
      "'S{\"c\":\"x\",\"o\":\"https://a\",\"p\":{},\"s\":1}\\nrest'",
      "'S{\"c\":\"x\",\"o\":\"https://a\",\"p\":{}}\\nrest'",
      "'S{\"o\":\"https://a\",\"p\":{},\"s\":\"k\"}\\nrest'",
      "'S{not json\\nrest'",
  };
  for (const char* c : cases) {
    SCOPED_TRACE(c);
    JSCValue* message = eval(c);
    auto call = read_ipc_message(message);
    g_object_unref(message);
    ASSERT_FALSE(call);
    EXPECT_EQ(call.error().message, "malformed IPC message");
  }
}

}  // namespace
}  // namespace velka::gtk

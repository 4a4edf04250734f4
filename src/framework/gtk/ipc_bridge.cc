#include "framework/gtk/ipc_bridge.h"

#include <atomic>

#include "embedded/velka_gtk.h"
#include "framework/gtk/app_scheme.h"

namespace velka::gtk {

namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source, const char* world) {
  WebKitUserScript* script =
      world ? webkit_user_script_new_for_world(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                               nullptr, nullptr)
            : webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}

std::string reply_text(const Result<Json>& reply) {
  // Written around the value's own text, so the reply is not copied into a wrapper first.
  // Command texts may carry bytes that are not UTF-8; they are replaced rather than thrown on.
  constexpr auto replace = Json::error_handler_t::replace;
  if (reply) return "{\"ok\":true,\"value\":" + reply->dump(-1, ' ', false, replace) + "}";
  return "{\"ok\":false,\"error\":" + Json(reply.error().message).dump(-1, ' ', false, replace) + "}";
}

CallerOrigin origin_from(std::string origin) {
  if (origin == kAppOrigin) return CallerOrigin{true, {}};
  return CallerOrigin{false, std::move(origin)};
}

// {"c": command, "o": origin, ...} with string members.
Result<IpcCall> call_from_header(Json& header) {
  auto c = header.find("c");
  auto o = header.find("o");
  if (!header.is_object() || c == header.end() || !c->is_string() || o == header.end() || !o->is_string()) {
    return fail("malformed IPC message");
  }
  return IpcCall{c->get<std::string>(), origin_from(o->get<std::string>()), Json::object()};
}

Result<IpcCall> read_json_call(std::string_view text) {
  Json parsed = Json::parse(text, nullptr, false);
  auto call = call_from_header(parsed);
  if (!call) return call;
  if (auto p = parsed.find("p"); p != parsed.end()) call->payload = std::move(*p);
  return call;
}

// "origin\ncommand\n" and then the arguments' JSON, parsed on their own: no text of the page's
// can stand in for the origin or the name. Most calls carry no arguments, which needs no parse.
Result<IpcCall> read_line_call(std::string_view text) {
  const auto a = text.find('\n');
  const auto b = a == std::string_view::npos ? a : text.find('\n', a + 1);
  if (b == std::string_view::npos) return fail("malformed IPC message");
  const std::string_view body = text.substr(b + 1);
  IpcCall call{std::string(text.substr(a + 1, b - a - 1)), origin_from(std::string(text.substr(0, a))), Json::object()};
  if (body != "{}") {
    Json payload = Json::parse(body, nullptr, false);
    if (payload.is_discarded()) return fail("malformed IPC message");
    call.payload = std::move(payload);
  }
  return call;
}

// The two message forms that carry a body: a JSON header line, then the body as it stands.
struct HeaderAndBody {
  Json header;
  std::string_view body;
};

Result<HeaderAndBody> split_header(std::string_view text) {
  auto newline = text.find('\n');
  if (newline == std::string_view::npos) return fail("malformed IPC message");
  return HeaderAndBody{Json::parse(text.substr(0, newline), nullptr, false), text.substr(newline + 1)};
}

// A header line, then the bytes as characters U+0000..U+00FF in UTF-8.
Result<IpcCall> read_bytes_call(std::string_view message) {
  auto split = split_header(message);
  if (!split) return std::unexpected(std::move(split.error()));
  auto call = call_from_header(split->header);
  if (!call) return call;
  const std::string_view text = split->body;
  RawBytes bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<std::uint8_t>(text[i]);
    if (b < 0x80) {
      bytes.push_back(b);
    } else if ((b == 0xC2 || b == 0xC3) && i + 1 < text.size()) {
      bytes.push_back(static_cast<std::uint8_t>(((b & 0x03) << 6) | (static_cast<std::uint8_t>(text[++i]) & 0x3F)));
    } else {
      return fail("malformed IPC message");
    }
  }
  call->payload = std::move(bytes);
  return call;
}

// A header line {"c", "o", "p": object, "s": key}, then the text of p[key] as it stands.
Result<IpcCall> read_split_call(std::string_view message) {
  auto split = split_header(message);
  if (!split) return std::unexpected(std::move(split.error()));
  Json& header = split->header;
  auto call = call_from_header(header);
  if (!call) return call;
  auto p = header.find("p");
  auto s = header.find("s");
  if (p == header.end() || !p->is_object() || s == header.end() || !s->is_string()) return fail("malformed IPC message");
  (*p)[s->get<std::string>()] = std::string(split->body);
  call->payload = std::move(*p);
  return call;
}

class ScriptReplyResponder final : public Responder {
 public:
  ScriptReplyResponder(std::shared_ptr<MainLoop> loop, JSCContext* context, WebKitScriptMessageReply* reply)
      : loop_(std::move(loop)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        reply_(webkit_script_message_reply_ref(reply)) {}

  ~ScriptReplyResponder() override {
    if (!answered_.exchange(true)) send("{\"ok\":false,\"error\":\"the call was dropped without an answer\"}");
  }

  void respond(Result<Json> reply) override {
    if (answered_.exchange(true)) return;
    send(reply_text(reply));
  }

 private:
  void send(std::string text) {
    JSCContext* context = context_;
    WebKitScriptMessageReply* reply = reply_;
    context_ = nullptr;
    reply_ = nullptr;
    auto answer = [context, reply, text = std::move(text)] {
      JSCValue* value = jsc_value_new_string(context, text.c_str());
      webkit_script_message_reply_return_value(reply, value);
      g_object_unref(value);
      webkit_script_message_reply_unref(reply);
      g_object_unref(context);
    };
    if (loop_->on_main_thread()) {
      answer();
      return;
    }
    // Once the loop has ended nobody is left to hear the answer; the engine objects are then
    // left to the process's end rather than released off the main thread.
    (void)loop_->post(std::move(answer));
  }

  std::shared_ptr<MainLoop> loop_;
  JSCContext* context_;
  WebKitScriptMessageReply* reply_;
  std::atomic<bool> answered_{false};
};

}  // namespace

WebKitUserContentManager* new_user_content(std::span<const std::string> api_scripts,
                                           const std::optional<std::string>& init_script) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  for (const auto& script : api_scripts) add_script(manager, script, nullptr);
  if (init_script) add_script(manager, *init_script, nullptr);
  static const std::string relay(scripts::ipc_relay_js);
  add_script(manager, relay, kIpcWorld);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kIpcHandler, kIpcWorld);
  return manager;
}

Result<IpcCall> read_ipc_message(JSCValue* message) {
  if (!jsc_value_is_string(message)) return fail("malformed IPC message");
  // With its length: a bytes message may hold NUL characters.
  GBytes* utf8 = jsc_value_to_string_as_bytes(message);
  gsize size = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(utf8, &size));
  std::string_view text(data ? data : "", size);
  Result<IpcCall> out = fail("malformed IPC message");
  if (!text.empty() && text.front() == 'C') {
    out = read_line_call(text.substr(1));
  } else if (!text.empty() && text.front() == '{') {
    out = read_json_call(text);
  } else if (!text.empty() && text.front() == 'B') {
    out = read_bytes_call(text.substr(1));
  } else if (!text.empty() && text.front() == 'S') {
    out = read_split_call(text.substr(1));
  }
  g_bytes_unref(utf8);
  return out;
}

std::shared_ptr<Responder> make_reply_responder(std::shared_ptr<MainLoop> loop, JSCValue* message,
                                                WebKitScriptMessageReply* reply) {
  return std::make_shared<ScriptReplyResponder>(std::move(loop), jsc_value_get_context(message), reply);
}

void reply_error(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& error) {
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), reply_text(fail(error)).c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}

}  // namespace velka::gtk

// The page-to-native transport: user content of a webview (the framework's page scripts, the
// window's init script, the relay in the isolated world "velka-ipc") and the reading and answering
// of the relay's messages.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>

#include <webkit2/webkit2.h>

#include "framework/context.h"
#include "framework/gtk/main_loop.h"
#include "framework/invoke.h"

namespace velka::gtk {

inline constexpr const char* kIpcWorld = "velka-ipc";
inline constexpr const char* kIpcHandler = "velka";

struct IpcCall {
  std::string command;
  CallerOrigin origin;
  Payload payload;
};

// A user content manager for one webview: `api_scripts` then `init_script` in the page world, then
// the relay in the isolated world, all top frame only at document start; the reply-capable handler
// is registered in the isolated world only. Connect "script-message-with-reply-received::velka"
// on it.
WebKitUserContentManager* new_user_content(std::span<const std::string> api_scripts,
                                           const std::optional<std::string>& init_script);

// Reads one relay message. The origin is the engine-set event origin the relay forwarded; only
// the app's own scheme origin is local.
Result<IpcCall> read_ipc_message(JSCValue* message);

// Answers `reply` once, on the main loop, from whichever thread respond() is called.
std::shared_ptr<Responder> make_reply_responder(std::shared_ptr<MainLoop> loop, JSCValue* message,
                                                WebKitScriptMessageReply* reply);

// Answers `reply` at once with an error (main thread).
void reply_error(JSCValue* message, WebKitScriptMessageReply* reply, const std::string& error);

}  // namespace velka::gtk

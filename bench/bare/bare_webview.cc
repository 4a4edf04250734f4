// The floor the shell is measured against: one GTK window, one WebKitGTK webview, one page, and
// a script message handler that answers. Nothing else: no init script, no access check, no
// custom scheme. Usage: bare-webview <address> [--sink <file>]
//   page -> window.webkit.messageHandlers.bare.postMessage(text) -> Promise(reply)
//   "exit"          quits the program
//   "w:<text>"      appends <text> to the sink file (the update-streaming comparison), replies ""
//   anything else   is echoed back
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

FILE* sink = nullptr;

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
  char* text = jsc_value_to_string(value);
  std::string_view message(text ? text : "");
  if (message == "exit") {
    gtk_main_quit();
  } else if (message.starts_with("w:")) {
    // Flushed at once: the text is on its way to the file when the page hears back.
    if (sink) {
      std::fwrite(message.data() + 2, 1, message.size() - 2, sink);
      std::fflush(sink);
    }
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), "");
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  } else {
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), text);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
  }
  g_free(text);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <address> [--sink <file>]\n", argv[0]);
    return 2;
  }
  for (int i = 2; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--sink") == 0) sink = std::fopen(argv[i + 1], "wb");
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare-webview: no display\n");
    return 1;
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, "script-message-with-reply-received::bare", G_CALLBACK(on_message),
                   nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, "bare", nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_maximize(GTK_WINDOW(window));
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  gtk_widget_show_all(window);
  gtk_main();
  if (sink) std::fclose(sink);
  return 0;
}

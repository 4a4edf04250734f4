// pilmo-tessel: the Tessel panel's desktop shell.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "context/app_context.h"
#include "framework/gtk/run.h"
#include "shell/command_dispatch.h"
#include "shell/setup.h"
#include "shell/start_address.h"
#include "shell/update.h"
#include "shell/window_title.h"
#include "signin/signin_cli.h"
#ifdef TESSEL_TEST_UPDATE_KEY
#include "test_update_key.h"  // generated for the e2e test build of the program only
#endif

namespace {

using BuiltContext = std::expected<std::unique_ptr<context::AppContext>, std::string>;

[[noreturn]] void fail_start(const std::string& message) {
  std::cerr << message << '\n';
  std::exit(101);
}

// The context's build recurses through its tables; give it a stack of its own.
std::unique_ptr<context::AppContext> build_context_on_large_stack() {
  constexpr std::size_t kStackSize = 8u << 20;
  BuiltContext built = std::unexpected(std::string("not built"));
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread;
  if (err == 0) {
    err = pthread_create(
        &thread, &attr,
        [](void* out) -> void* {
          *static_cast<BuiltContext*>(out) = context::build_app_context();
          return nullptr;
        },
        &built);
  }
  pthread_attr_destroy(&attr);
  if (err != 0) fail_start(std::string("failed to start the context thread: ") + std::strerror(err));
  pthread_join(thread, nullptr);
  if (!built) fail_start("failed to build the application context: " + built.error());
  return std::move(*built);
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv, argv + argc);

  if (const auto mode = shell::find_signin_cli_mode(args)) signin::signin_cli_mode(*mode);

  shell::apply_webview_env_defaults();
  std::string start_address = shell::choose_start_address(args);
  std::string title = shell::main_window_title();

  shell::InstallSettings install;
#ifdef TESSEL_TEST_UPDATE_KEY
  // Installers signed with the e2e tests' throw-away key; the shipped program never has this.
  install.public_key_hex = tessel_test::kUpdatePublicKeyHex;
#endif

  velka::AppSpec spec;
  spec.context = build_context_on_large_stack();
  spec.handler = shell::command_dispatch;
  spec.setup = [state = shell::SetupState{std::move(title), std::move(start_address)}, install](velka::App& app) mutable {
    app.manage(std::make_shared<shell::InstallSettings>(install));
    return shell::setup_app(app, std::move(state));
  };

  auto exit_code = velka::gtk::run(std::move(spec));
  if (!exit_code) fail_start("error while running pilmo desktop shell: " + exit_code.error().message);
  return *exit_code;
}

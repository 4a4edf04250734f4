// The scripted HTTPS stand-in for the platform's API (api_server.py), one process per fixture,
// on 127.0.0.1 with a certificate of the test CA that tests/support/tls-sandbox.sh made the
// system's trust store.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "signin/shared_signin.h"
#include "temp_dir.h"

namespace signin_test {

// Request path -> reply, as api_server.py describes.
using Routes = std::map<std::string, nlohmann::json>;

// A route's reply: `status` with `body`.
nlohmann::json reply(int status, const std::string& body);

class ApiServer {
 public:
  // `rogue`: serve a certificate that no trusted CA signed.
  explicit ApiServer(const Routes& routes, bool rogue = false);
  ~ApiServer();
  ApiServer(const ApiServer&) = delete;
  ApiServer& operator=(const ApiServer&) = delete;

  bool running() const { return port_ > 0; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
  // Every request received so far: {"method", "path", "headers": [[name, value]...], "body"}.
  std::vector<nlohmann::json> requests() const;
  // Every reply whose sending has ended: {"path", "sent": body bytes, "complete"}.
  std::vector<nlohmann::json> sent() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The value of the first header named `name` (any case) of a logged request; "" when absent.
std::string header_of(const nlohmann::json& request, const std::string& name);
// How many headers named `name` (any case) a logged request has.
int header_count(const nlohmann::json& request, const std::string& name);

// A SharedSignin of the program's own make, aimed at `origin` with `dir` as shared folder.
signin::SharedSignin signin_at(const std::string& origin, const std::filesystem::path& dir = {});

// True when the sandbox of tests/support/tls-sandbox.sh is around this process.
bool in_tls_sandbox();

}  // namespace signin_test

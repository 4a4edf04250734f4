/*
 * Runs a Python HTTPS server as a child process and reads back what it logged. The constructor
 * writes the routes to a script file, starts the server and blocks until it prints its port; the
 * destructor stops it. Both sides share only the files in the object's temporary folder, which the
 * log readers parse anew on each call.
 */
#include "api_server.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

extern char** environ;

namespace signin_test {
namespace {

// Building a std::string from the null that getenv gives for an unset name would be undefined.
std::string env_or_empty(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

bool same_name(std::string a, std::string b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char may hold, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// A file that does not exist yet gives an empty list; a line that is not whole JSON throws.
std::vector<nlohmann::json> read_json_lines(const std::filesystem::path& path) {
  std::vector<nlohmann::json> out;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty()) out.push_back(nlohmann::json::parse(line));
  }
  return out;
}

}  // namespace

nlohmann::json reply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

bool in_tls_sandbox() { return !env_or_empty("TEST_TLS_CERT").empty(); }

ApiServer::ApiServer(const Routes& routes, bool rogue) {
  auto script_path = dir_.path() / "script.json";
  write_file(script_path, nlohmann::json(routes).dump());
  std::string cert = env_or_empty(rogue ? "TEST_TLS_ROGUE_CERT" : "TEST_TLS_CERT");
  std::string key = env_or_empty(rogue ? "TEST_TLS_ROGUE_KEY" : "TEST_TLS_KEY");
  std::string server = std::string(TESSEL_SOURCE_DIR) + "/tests/unit/signin/support/api_server.py";
  std::string log = (dir_.path() / "requests.jsonl").string();
  std::string sent_log = (dir_.path() / "sent.jsonl").string();
  std::vector<std::string> args = {"python3", server, cert, key, script_path.string(), log, sent_log};
  std::vector<char*> argv;
  // The pointers lead into `args`, which must stay unchanged until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // port_ is still 0 here, so running() answers false.
  if (pipe(fds) != 0) return;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // With this copy open, the read below would never see the end of the pipe if the server died
  // before printing a line.
  close(fds[1]);
  if (spawned != 0) {
    pid_ = -1;
    close(fds[0]);
    return;
  }
  std::string line;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
  close(fds[0]);
  // An empty line gives 0, which again means not running.
  port_ = std::atoi(line.c_str());
}

ApiServer::~ApiServer() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    int status = 0;
    // Waits for the end, so the server has stopped writing before dir_ is removed after this body.
    waitpid(pid_, &status, 0);
  }
}

std::vector<nlohmann::json> ApiServer::requests() const {
  return read_json_lines(dir_.path() / "requests.jsonl");
}

std::vector<nlohmann::json> ApiServer::sent() const {
  return read_json_lines(dir_.path() / "sent.jsonl");
}

std::string header_of(const nlohmann::json& request, const std::string& name) {
  for (const auto& header : request.at("headers")) {
    if (same_name(header.at(0).get<std::string>(), name)) return header.at(1).get<std::string>();
  }
  return "";
}

int header_count(const nlohmann::json& request, const std::string& name) {
  int count = 0;
  for (const auto& header : request.at("headers")) {
    if (same_name(header.at(0).get<std::string>(), name)) ++count;
  }
  return count;
}

signin::SharedSignin signin_at(const std::string& origin, const std::filesystem::path& dir) {
  signin::SharedSignin signin = signin::make_shared_signin();
  signin.origin = origin;
  if (!dir.empty()) signin.dir = dir;
  return signin;
}

}  // namespace signin_test

// POSIX path arithmetic for pages, with the rules of Node's "path" module (normalize keeps a
// trailing "/", resolve starts from the working directory), and the application's directories.
//   basename {path, ext?}   dirname {path}   extname {path}   is_absolute {path}
//   join {paths}   normalize {path}   resolve {paths}   resolve_directory {directory, path?}
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/app.h"
#include "framework/core/facility.h"

namespace velka::core {

namespace {

// The parts between slashes, empty ones included.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  // The bound is inclusive so that a trailing slash yields a last empty part: "a/" gives "a" and
  // "", and an empty path gives one empty part.
  for (std::size_t start = 0; start <= path.size();) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Works on the text alone and never looks at the file system, so symbolic links are not followed.
// "/a/./b//../c/" collects a and b, drops b at "..", adds c and gives "/a/c/".
std::string normalize(std::string_view path) {
  if (path.empty()) return ".";
  const bool absolute = path.front() == '/';
  const bool trailing = path.back() == '/';
  std::vector<std::string_view> parts;
  for (std::string_view part : components(path)) {
    if (part == "..") {
      // A ".." removes the part before it unless that is itself a kept "..". With nothing to
      // remove it is dropped under the root and kept in a relative path: "/../a" becomes "/a",
      // "../../a" stays.
      if (!parts.empty() && parts.back() != "..") parts.pop_back();
      else if (!absolute) parts.push_back(part);
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out.append(parts[i]);
  }
  if (out.empty()) return absolute ? "/" : ".";
  // The root already ends in a slash; without the second test "/" would become "//".
  if (trailing && out != "/") out += '/';
  return out;
}

// Stops at one character so that "/" and "//" both end as "/" rather than as an empty path. The
// result views the caller's text and must not outlive it.
std::string_view strip_trailing_slashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

std::string basename(std::string_view path, std::string_view ext) {
  path = strip_trailing_slashes(path);
  if (path == "/") return "";
  auto slash = path.rfind('/');
  std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
  // The size test keeps a name that consists of the extension alone: ".txt" with ext ".txt" stays
  // ".txt", while "a.txt" becomes "a".
  if (!ext.empty() && base.size() > ext.size() && base.ends_with(ext)) base.remove_suffix(ext.size());
  return std::string(base);
}

std::string dirname(std::string_view path) {
  if (path.empty()) return ".";
  path = strip_trailing_slashes(path);
  auto slash = path.rfind('/');
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  // Strips again because doubled slashes leave one behind: "a//b" is cut to "a/" and then to "a".
  return std::string(strip_trailing_slashes(path.substr(0, slash)));
}

std::string extname(std::string_view path) {
  std::string base = basename(path, {});
  auto dot = base.rfind('.');
  // A dot at the start marks a hidden file, not an extension: ".profile" gives "". The name ".."
  // needs its own test because its last dot is at index 1. "a.tar.gz" gives ".gz" and "a." gives
  // ".".
  if (dot == std::string::npos || dot == 0 || base == "..") return "";
  return base.substr(dot);
}

// One bad item fails the whole list. An empty array is accepted, and then join answers "." and
// resolve the working directory.
Result<std::vector<std::string>> texts(const Invoke& call, std::string_view key) {
  auto value = call.optional_value(key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (value->is_null()) return fail(call.argument_error(key, "missing required key"));
  if (!value->is_array()) return fail(call.argument_error(key, "expected an array of strings"));
  std::vector<std::string> out;
  for (const auto& item : *value) {
    if (!item.is_string()) return fail(call.argument_error(key, "expected an array of strings"));
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string join(const std::vector<std::string>& paths) {
  std::string joined;
  for (const auto& path : paths) {
    // Skipping empty entries keeps {"", "a"} relative; adding a slash for the first one would turn
    // it into "/a".
    if (path.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += path;
  }
  return normalize(joined);
}

Result<std::string> resolve(const std::vector<std::string>& paths) {
  std::string resolved;
  // Walks from the last path to the first and stops once the result is absolute, so earlier
  // entries are ignored: {"/a", "/b", "c"} goes from "c" to "/b/c" and never reads "/a".
  for (auto it = paths.rbegin(); it != paths.rend() && (resolved.empty() || resolved.front() != '/'); ++it) {
    if (it->empty()) continue;
    resolved = resolved.empty() ? *it : *it + "/" + resolved;
  }
  // The working directory is asked for only when no entry was absolute, so its failure cannot
  // affect an absolute result.
  if (resolved.empty() || resolved.front() != '/') {
    std::error_code error;
    auto cwd = std::filesystem::current_path(error);
    if (error) return fail("working directory is not available: " + error.message());
    resolved = resolved.empty() ? cwd.string() : cwd.string() + "/" + resolved;
  }
  // The view points into the temporary that normalize returned, so it has to be copied into a
  // string within this same statement.
  return std::string(strip_trailing_slashes(normalize(resolved)));
}

// An environment variable holding an absolute path; relative values are ignored, as XDG asks.
std::optional<std::string> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || value[0] != '/') return std::nullopt;
  return std::string(value);
}

Result<std::string> home() {
  if (auto dir = absolute_env("HOME")) return *dir;
  return fail("home directory is not known");
}

// The home directory is needed only when the variable gives no absolute path, so an unknown home
// is no error while the variable is set. With HOME=/home/u, the fallback ".config" gives
// "/home/u/.config".
Result<std::string> xdg(const char* variable, std::string_view fallback_under_home) {
  if (auto dir = absolute_env(variable)) return *dir;
  auto base = home();
  if (!base) return base;
  return *base + "/" + std::string(fallback_under_home);
}

Result<std::string> base_directory(const Invoke& call, std::string_view name) {
  const std::string id(call.app().context().identifier());
  // Passes a failed base through unchanged; otherwise appends the application identifier and then
  // the tail. For appLog, the base "/home/u/.local/share" is followed by the identifier and
  // "/logs".
  auto under = [&](Result<std::string> base, std::string_view tail) -> Result<std::string> {
    if (!base) return base;
    return *base + "/" + id + std::string(tail);
  };
  if (name == "home") return home();
  if (name == "config") return xdg("XDG_CONFIG_HOME", ".config");
  if (name == "data" || name == "localData") return xdg("XDG_DATA_HOME", ".local/share");
  if (name == "cache") return xdg("XDG_CACHE_HOME", ".cache");
  // This lookup cannot fail, unlike "runtime", which has no fallback directory.
  if (name == "temp") return absolute_env("TMPDIR").value_or("/tmp");
  if (name == "runtime") {
    if (auto dir = absolute_env("XDG_RUNTIME_DIR")) return *dir;
    return fail("runtime directory is not known");
  }
  if (name == "appConfig") return under(xdg("XDG_CONFIG_HOME", ".config"), "");
  if (name == "appData" || name == "appLocalData") return under(xdg("XDG_DATA_HOME", ".local/share"), "");
  if (name == "appCache") return under(xdg("XDG_CACHE_HOME", ".cache"), "");
  if (name == "appLog") return under(xdg("XDG_DATA_HOME", ".local/share"), "/logs");
  return fail("unknown directory `" + std::string(name) + "`");
}

// Serves the commands whose only argument is "path". basename takes an extension as well and so
// has its own wrapper.
Result<Json> text_of(const Invoke& call, std::string (*fn)(std::string_view)) {
  auto path = call.required_text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  return fn(*path);
}

Result<Json> basename_cmd(const Invoke& call) {
  auto path = call.required_text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto ext = call.optional_text("ext");
  if (!ext) return std::unexpected(std::move(ext.error()));
  return basename(*path, ext->value_or(""));
}

Result<Json> dirname_cmd(const Invoke& call) { return text_of(call, &dirname); }
Result<Json> extname_cmd(const Invoke& call) { return text_of(call, &extname); }
Result<Json> normalize_cmd(const Invoke& call) { return text_of(call, &normalize); }

Result<Json> is_absolute_cmd(const Invoke& call) {
  auto path = call.required_text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  return path->starts_with('/');
}

Result<Json> join_cmd(const Invoke& call) {
  auto paths = texts(call, "paths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  return join(*paths);
}

Result<Json> resolve_cmd(const Invoke& call) {
  auto paths = texts(call, "paths");
  if (!paths) return std::unexpected(std::move(paths.error()));
  auto resolved = resolve(*paths);
  if (!resolved) return std::unexpected(std::move(resolved.error()));
  return *resolved;
}

// The sub-path must stay inside the directory: no absolute path and no "..".
Result<Json> resolve_directory_cmd(const Invoke& call) {
  auto directory = call.required_text("directory");
  if (!directory) return std::unexpected(std::move(directory.error()));
  auto path = call.optional_text("path");
  if (!path) return std::unexpected(std::move(path.error()));
  auto base = base_directory(call, *directory);
  if (!base) return std::unexpected(std::move(base.error()));
  // Without a sub-path the directory is returned as found, not normalized, so a trailing slash
  // from the environment variable stays.
  if (!*path || (*path)->empty()) return *base;
  const std::string& sub = **path;
  if (sub.front() == '/') return fail("path `" + sub + "` must be relative to the directory");
  // Compares whole parts, so "a..b" passes, but "a/../b" is refused although it would end up
  // inside. The check must run before normalize, which would resolve the ".." parts away.
  for (std::string_view part : components(sub))
    if (part == "..") return fail("path `" + sub + "` may not leave the directory");
  return std::string(strip_trailing_slashes(normalize(*base + "/" + sub)));
}

constexpr std::array kCommands = {
    Command{"basename", &basename_cmd},
    Command{"dirname", &dirname_cmd},
    Command{"extname", &extname_cmd},
    Command{"is_absolute", &is_absolute_cmd},
    Command{"join", &join_cmd},
    Command{"normalize", &normalize_cmd},
    Command{"resolve", &resolve_cmd},
    Command{"resolve_directory", &resolve_directory_cmd},
};

}  // namespace

// The returned reference stays valid for the whole run, which find_facility relies on when it
// keeps the facility's address in its table.
const Facility& path_facility() {
  static const Facility facility{"path", kCommands};
  return facility;
}

}  // namespace velka::core

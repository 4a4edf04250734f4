// What the framework needs to know of the application it runs: identity, its own pages,
// the default window icon, the global API scripts and the access decision for every call.
// The application supplies an implementation built once before the event loop starts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velka {

// Who is calling: one of the application's own (embedded) pages, or a remote page whose
// address the web engine vouches for (never data the page supplies).
struct CallerOrigin {
  bool local = false;
  std::string address;  // remote only: the calling document's address or origin ("null" for opaque)
};

struct AccessRequest {
  std::string_view key;  // "pilmo_app_ready" or "plugin:window|title"
  std::string_view window_label;
  std::string_view webview_label;
  const CallerOrigin& origin;
};

class AssetProvider {
 public:
  virtual ~AssetProvider() = default;
  virtual void setup() {}
  // Decoded bytes of the asset at `path` ("/index.html"), freshly decoded; nullopt when absent.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view path) const = 0;
};

struct IconView {
  std::span<const std::uint8_t> rgba;  // top-down, straight alpha
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

class Context {
 public:
  virtual ~Context() = default;
  virtual std::string_view product_name() const = 0;
  virtual std::optional<std::string_view> publisher() const = 0;
  virtual std::string_view identifier() const = 0;
  virtual std::string_view package_name() const = 0;   // identity name, answered by app|name
  virtual std::string_view package_version() const = 0;  // "1.0.0", answered by app|version
  virtual const AssetProvider& assets() const = 0;
  virtual IconView default_window_icon() const = 0;
  virtual std::span<const std::string> global_api_scripts() const = 0;
  // True when the access table grants `request`. Called for every invoke before dispatch.
  virtual bool check_access(const AccessRequest& request) const = 0;
};

}  // namespace velka

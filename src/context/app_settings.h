// The settings the application sets; everything else stays at the framework's defaults.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "framework/window.h"

namespace context {

struct SecuritySettings {
  std::optional<std::string> content_security_policy;      // none: served pages get no policy
  std::optional<std::string> dev_content_security_policy;  // none
  bool freeze_prototype = false;
  bool asset_protocol = false;
  std::vector<std::string> capabilities;  // none: the one grant is compiled into the access table
};

struct BundleSettings {
  std::optional<std::string> publisher;  // unset
  // "32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico" in the icon folder.
  std::vector<std::string> icons;
};

struct AppSettings {
  std::string product_name;
  std::string version;
  std::string identifier;  // four labels: <top>.pilmo.desktop.tessel
  std::string frontend_dir;
  std::vector<velka::WindowConfig> windows;  // none: the setup step opens the main window
  bool global_api = true;
  SecuritySettings security;
  std::optional<std::string> tray_icon;
  BundleSettings bundle;
  std::map<std::string, nlohmann::json> plugins;
};

// The program's settings, with the identifier and icon folder from the build settings.
AppSettings program_settings();

}  // namespace context

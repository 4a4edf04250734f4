#include "context/app_settings.h"

#include <build_settings.h>

namespace context {

AppSettings program_settings() {
  AppSettings settings;
  settings.product_name = "Pilmo-tessel";
  settings.version = "1.0.0";
  settings.identifier = build_settings::kIdentifier;
  settings.frontend_dir = "../dist-stub";
  for (const char* name : {"32x32.png", "128x128.png", "128x128@2x.png", "icon.png", "icon.ico"}) {
    settings.bundle.icons.push_back(std::string(build_settings::kIconDir) + "/" + name);
  }
  return settings;
}

}  // namespace context

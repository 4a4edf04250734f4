// LOCAL PLACEHOLDER (not committed)
#pragma once
#include <string>
namespace shell { void install_offline_page(std::string title, std::string address, void* platform_webview); }

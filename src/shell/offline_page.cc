#include "shell/offline_page.h"

namespace shell {

// Not hooked yet: a failed navigation shows the webview's own error page.
void install_offline_page(std::string, std::string, void*) {}

}  // namespace shell

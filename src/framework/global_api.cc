/*
 * Copies the embedded script into a string once and returns that same string on each call.
 */
#include <string>

#include "framework/app.h"
#include "embedded/velka.h"

namespace velka {

const std::string& global_api_script() {
  static const std::string script(scripts::global_api_js);
  return script;
}

}  // namespace velka

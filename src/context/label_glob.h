// Window and webview label globs: "*" matches any run of characters (also none); every other
// character matches itself, case significant; the glob must cover the whole label.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace context {

class LabelGlob {
 public:
  explicit LabelGlob(std::string text);

  const std::string& text() const { return text_; }
  // Allocation-free.
  bool matches(std::string_view label) const;

 private:
  std::string text_;
  // The literal pieces between the stars; a text without "*" is one piece matched exactly.
  std::vector<std::string> pieces_;
  bool has_star_ = false;
};

}  // namespace context

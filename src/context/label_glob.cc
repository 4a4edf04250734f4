#include "context/label_glob.h"

namespace context {

LabelGlob::LabelGlob(std::string text) : text_(std::move(text)) {
  std::string_view rest = text_;
  for (auto star = rest.find('*'); star != std::string_view::npos; star = rest.find('*')) {
    has_star_ = true;
    pieces_.emplace_back(rest.substr(0, star));
    rest.remove_prefix(star + 1);
  }
  pieces_.emplace_back(rest);
}

bool LabelGlob::matches(std::string_view label) const {
  if (!has_star_) return label == pieces_.front();
  // Anchored first and last pieces; the middle ones are taken leftmost, which is enough for
  // stars that match any run.
  const std::string& first = pieces_.front();
  const std::string& last = pieces_.back();
  if (label.size() < first.size() + last.size()) return false;
  if (!label.starts_with(first) || !label.ends_with(last)) return false;
  std::string_view middle = label.substr(first.size(), label.size() - first.size() - last.size());
  for (std::size_t i = 1; i + 1 < pieces_.size(); ++i) {
    auto at = middle.find(pieces_[i]);
    if (at == std::string_view::npos) return false;
    middle.remove_prefix(at + pieces_[i].size());
  }
  return true;
}

}  // namespace context

/*
 * Builds, checks, writes and reads the JSON text of the shared record. parse_record feeds the text
 * to RecordReader, which takes nlohmann's SAX events, settles shape and types and collects the
 * fields; is_valid_record then judges their content. make_record applies the same identifier and
 * token rules, so what it returns passes that check too. record_to_json checks nothing and writes
 * the record as given.
 */
#include "signin/shared_record.h"

#include <limits>
#include <nlohmann/json.hpp>

#include "signin/unix_time.h"

namespace signin {
namespace {

bool is_ascii_alnum(char c) {
  // Plain ranges rather than std::isalnum, whose answer depends on the locale and which is
  // undefined for negative char values.
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool is_user_id(std::string_view id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

bool is_refresh_token(std::string_view token) {
  // The lower bound is needed beside is_token_text, which accepts the empty text.
  return token.size() >= 16 && token.size() <= 4096 && is_token_text(token);
}

// SAX reader of the two accepted shapes. nlohmann's DOM parser keeps the last of two equal
// keys and turns 1.0 into a number like 1; the SAX events show both.
class RecordReader : public nlohmann::json_sax<nlohmann::json> {
 public:
  using json = nlohmann::json;

  std::optional<SharedRecord> result() const {
    if (failed_ || !done_) return std::nullopt;
    // updated_at is not asked for; when absent it stays 0.
    if (!seen_[kV] || !seen_[kUserId] || !seen_[kToken]) return std::nullopt;
    return record_;
  }

  bool null() override { return scalar(Kind::Other, {}); }
  bool boolean(bool) override { return scalar(Kind::Other, {}); }
  bool number_integer(number_integer_t n) override { return scalar(Kind::Integer, Number{n, false}); }
  bool number_unsigned(number_unsigned_t n) override {
    // The parser reports integers without a minus sign here, so a usual "v" or "updated_at" takes
    // this path. 9223372036854775808 is one past the signed range and becomes Other: a failure in
    // those two fields, harmless in a skipped member.
    if (n > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar(Kind::Other, {});
    }
    return scalar(Kind::Integer, Number{static_cast<std::int64_t>(n), true});
  }
  // 1.0 arrives here, and so does an integer too large for 64 bits; as Other, neither can fill a
  // field.
  bool number_float(number_float_t, const string_t&) override { return scalar(Kind::Other, {}); }
  bool string(string_t& s) override { return scalar(Kind::String, {}, &s); }
  bool binary(binary_t&) override { return fail(); }

  bool start_object(std::size_t) override { return open(Shape::Object); }
  bool key(string_t& k) override {
    // A key further down belongs to a skipped member and must not change field_: in
    // {"x":{"v":2},"v":1} the inner "v" counts for nothing.
    if (depth_ != 1) return true;
    field_ = field_of(k);
    // Must come before the lookup: kSkip is 4, one past the end of seen_. Unknown members may
    // therefore repeat.
    if (field_ == kSkip) return true;
    if (seen_[field_]) return fail();  // a repeated member
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Shape::Array); }
  bool end_array() override {
    // Checked while depth_ is still 1, before close() lowers it. Arrays inside a skipped member
    // have a greater depth and may have any length.
    if (depth_ == 1 && shape_ == Shape::Array && (elements_ < 3 || elements_ > 4)) return fail();
    return close();
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return fail();
  }

 private:
  // The order is part of the format: scalar() casts an array position straight to a Field, and the
  // first four values index seen_. kSkip must stay last.
  enum Field { kV, kUserId, kToken, kUpdatedAt, kSkip };
  enum class Kind { Integer, String, Other };
  enum class Shape { None, Object, Array };
  struct Number {
    std::int64_t value = 0;
    bool non_negative = false;
  };

  static Field field_of(const std::string& k) {
    if (k == "v") return kV;
    if (k == "user_id") return kUserId;
    if (k == "refresh_token") return kToken;
    if (k == "updated_at") return kUpdatedAt;
    return kSkip;
  }

  // Only inside a skipped member may values nest.
  bool nested_allowed() const { return depth_ > 1 || (shape_ == Shape::Object && field_ == kSkip); }

  // An object or array opens: at the top it sets the record's shape.
  bool open(Shape shape) {
    if (depth_ == 0) {
      shape_ = shape;
    } else if (!nested_allowed()) {
      // Refuses a nested value where a field is expected, such as {"v":[1]}, and any nesting
      // inside the array shape.
      return fail();
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 0) done_ = true;
    if (depth_ == 1 && shape_ == Shape::Object) field_ = kSkip;
    return true;
  }

  // All scalar events but binary end here. In an object field_ names the target, set by the key
  // before; in an array the position does. `s` is set only for Kind::String, so the kind is
  // checked before it is dereferenced.
  bool scalar(Kind kind, Number n, std::string* s = nullptr) {
    if (depth_ == 0) return fail();  // a bare scalar is neither shape
    if (depth_ > 1) return true;     // inside a skipped member
    Field field = field_;
    if (shape_ == Shape::Array) {
      if (elements_ >= 4) return fail();
      // Position 0 is v, 1 user_id, 2 refresh_token and 3 updated_at.
      field = static_cast<Field>(elements_++);
    }
    if (field == kSkip) return true;
    seen_[field] = true;
    switch (field) {
      case kV:
        // The range is checked before the narrowing below: 257 would otherwise become 1 and pass
        // as a valid version.
        if (kind != Kind::Integer || n.value < 0 || n.value > 255) return fail();
        record_.v = static_cast<std::uint8_t>(n.value);
        break;
      case kUserId:
        if (kind != Kind::String) return fail();
        record_.user_id = std::move(*s);
        break;
      case kToken:
        if (kind != Kind::String) return fail();
        record_.refresh_token = std::move(*s);
        break;
      case kUpdatedAt:
        if (kind != Kind::Integer) return fail();
        record_.updated_at = n.value;
        break;
      case kSkip:
        break;
    }
    if (shape_ == Shape::Object) field_ = kSkip;
    return true;
  }

  bool fail() {
    failed_ = true;
    // A false return makes nlohmann stop parsing, and sax_parse then returns false as well.
    return false;
  }

  SharedRecord record_{0, {}, {}, 0};
  bool seen_[4] = {false, false, false, false};
  Shape shape_ = Shape::None;
  Field field_ = kSkip;
  int depth_ = 0;
  int elements_ = 0;
  bool failed_ = false;
  bool done_ = false;
};

}  // namespace

bool is_token_text(std::string_view text) {
  for (char c : text) {
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.' && c != '/' && c != '=' && c != '_' &&
        c != '~') {
      return false;
    }
  }
  return true;
}

bool is_valid_record(const SharedRecord& record) {
  // The reader lets any v from 0 to 255 through; a 2 is refused only here.
  return record.v == 1 && is_user_id(record.user_id) && is_refresh_token(record.refresh_token);
}

std::optional<SharedRecord> make_record(std::string_view user_id, std::string_view refresh_token) {
  if (!is_user_id(user_id) || !is_refresh_token(refresh_token)) return std::nullopt;
  return SharedRecord{1, std::string(user_id), std::string(refresh_token), now_unix_ms()};
}

std::string record_to_json(const SharedRecord& record) {
  using nlohmann::json;
  const auto text = [](const std::string& s) {
    // dump() adds the quotes and escapes. With the replace handler, invalid UTF-8 becomes U+FFFD
    // instead of throwing.
    return json(s).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  // Joined by hand because nlohmann's default object sorts its keys, which would put refresh_token
  // first and v last.
  return "{\"v\":" + std::to_string(record.v) + ",\"user_id\":" + text(record.user_id) +
         ",\"refresh_token\":" + text(record.refresh_token) +
         ",\"updated_at\":" + std::to_string(record.updated_at) + "}";
}

std::optional<SharedRecord> parse_record(std::string_view text) {
  // nlohmann skips a leading byte order mark; JSON white space is all a stored text may carry.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  // nlohmann's lexer takes a NUL byte for the end of the input, so "{...}\0anything" would pass;
  // a JSON text never holds a raw NUL (in a string it must be escaped).
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  RecordReader reader;
  // The final true is strict mode: anything but white space after the value is a failure.
  bool ok = nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
  if (!ok) return std::nullopt;
  auto record = reader.result();
  if (!record || !is_valid_record(*record)) return std::nullopt;
  return record;
}

}  // namespace signin

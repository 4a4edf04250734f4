// A stored text that reads as a shared record is JSON holding exactly that record, the record
// is valid, and writing it out and reading it back gives it again.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

#include "check.h"
#include "signin/shared_record.h"

namespace {

using nlohmann::json;

void check_same(const json& value, const signin::SharedRecord& record) {
  FUZZ_CHECK(value.is_number_integer());
  if (value.is_number_unsigned()) {
    FUZZ_CHECK(value.get<std::uint64_t>() == record.v);
  } else {
    FUZZ_CHECK(value.get<std::int64_t>() == record.v);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto record = signin::parse_record(text);
  if (!record) return 0;
  FUZZ_CHECK(signin::is_valid_record(*record));
  // A JSON text holds no raw NUL; nlohmann's DOM below would stop at one as at the end.
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);

  const json dom = json::parse(text, nullptr, false);
  FUZZ_CHECK(!dom.is_discarded());
  if (dom.is_object()) {
    check_same(dom.at("v"), *record);
    FUZZ_CHECK(dom.at("user_id") == record->user_id);
    FUZZ_CHECK(dom.at("refresh_token") == record->refresh_token);
    if (dom.contains("updated_at")) FUZZ_CHECK(dom.at("updated_at").get<std::int64_t>() == record->updated_at);
  } else {
    FUZZ_CHECK(dom.is_array() && (dom.size() == 3 || dom.size() == 4));
    check_same(dom[0], *record);
    FUZZ_CHECK(dom[1] == record->user_id);
    FUZZ_CHECK(dom[2] == record->refresh_token);
    if (dom.size() == 4) FUZZ_CHECK(dom[3].get<std::int64_t>() == record->updated_at);
  }

  const std::string written = signin::record_to_json(*record);
  const auto written_dom = nlohmann::ordered_json::parse(written, nullptr, false);
  FUZZ_CHECK(!written_dom.is_discarded() && written_dom.dump() == written);
  auto again = signin::parse_record(written);
  FUZZ_CHECK(again.has_value());
  FUZZ_CHECK(again->v == record->v && again->user_id == record->user_id &&
             again->refresh_token == record->refresh_token && again->updated_at == record->updated_at);
  return 0;
}

// Every entry of the Web Platform Tests URL vectors. An entry may only fail when it is listed in
// kKnownFailures with its reason.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "url/url.h"

namespace {

using nlohmann::json;

// Key: the input (urltestdata: input, a space, then the base or "(no base)") -> why it fails.
const std::map<std::string, std::string> kKnownFailures = {
    {"1.\u064A",
     "ICU 72 holds every label of a Bidi domain name to the Bidi Rule, so the all-digit label \"1\" fails its "
     "first condition; the vector expects the allowance for such labels before a right-to-left label. WebKitGTK "
     "with the same ICU rejects this host too, and agreeing with the engine is the point of this parser."},
};

bool is_surrogate_escape(const std::string& text, std::size_t i, char first_low, char first_high) {
  if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return false;
  const char d = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 2])));
  const char e = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i + 3])));
  return d == 'D' && e >= first_low && e <= first_high;
}

// The vectors hold lone surrogates, which a browser turns into U+FFFD before the URL parser
// sees them (USVString); JSON libraries refuse them, so they become \uFFFD here.
std::string replace_lone_surrogates(std::string text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') {
      ++i;  // an escaped backslash, not the start of an escape
      continue;
    }
    if (is_surrogate_escape(text, i, '8', 'B')) {
      if (is_surrogate_escape(text, i + 6, 'C', 'F')) {
        i += 11;
        continue;
      }
      text.replace(i, 6, "\\uFFFD");
    } else if (is_surrogate_escape(text, i, 'C', 'F')) {
      text.replace(i, 6, "\\uFFFD");
    }
  }
  return text;
}

json load(const std::string& name) {
  std::ifstream in(std::string(TESSEL_TESTDATA_DIR) + "/wpt-url/" + name);
  EXPECT_TRUE(in.good()) << name;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return json::parse(replace_lone_surrogates(text), nullptr, false);
}

std::string field(const json& entry, const char* key) { return entry.value(key, std::string()); }

// The URL API's view of a parsed address, compared field by field.
std::vector<std::string> mismatches(const url::Url& u, const json& entry) {
  std::vector<std::string> out;
  auto check = [&](const char* key, const std::string& actual) {
    if (!entry.contains(key)) return;
    const std::string expected = entry[key].get<std::string>();
    if (expected != actual) out.push_back(std::string(key) + ": got \"" + actual + "\" want \"" + expected + "\"");
  };
  const std::string port = u.port() ? std::to_string(*u.port()) : std::string();
  check("href", u.href());
  check("origin", u.origin());
  check("protocol", u.scheme() + ":");
  check("username", u.username());
  check("password", u.password());
  check("hostname", u.host());
  check("host", port.empty() ? u.host() : u.host() + ":" + port);
  check("port", port);
  check("pathname", u.path());
  check("search", (u.query() && !u.query()->empty()) ? "?" + *u.query() : std::string());
  check("hash", (u.fragment() && !u.fragment()->empty()) ? "#" + *u.fragment() : std::string());
  return out;
}

struct Tally {
  int passed = 0;
  int total = 0;
  std::vector<std::string> unexpected;  // failures not in the table, and listed entries that pass
};

void record(Tally& tally, const std::string& key, const std::vector<std::string>& problems) {
  ++tally.total;
  const bool listed = kKnownFailures.count(key) != 0;
  if (problems.empty()) {
    ++tally.passed;
    if (listed) tally.unexpected.push_back("listed as failing but passes: " + key);
    return;
  }
  if (listed) {
    std::printf("known failure: %s (%s)\n", key.c_str(), kKnownFailures.at(key).c_str());
    return;
  }
  std::string line = key + " ->";
  for (const auto& p : problems) line += " [" + p + "]";
  tally.unexpected.push_back(line);
}

TEST(WptVectors, UrlTestData) {
  const json data = load("urltestdata.json");
  ASSERT_TRUE(data.is_array());
  Tally tally;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;  // comment strings
    const std::string input = field(entry, "input");
    const bool has_base = entry.contains("base") && entry["base"].is_string();
    const std::string base_text = has_base ? entry["base"].get<std::string>() : std::string();
    const std::string key = input + " " + (has_base ? base_text : "(no base)");
    std::vector<std::string> problems;
    std::optional<url::Url> base;
    if (has_base) {
      auto parsed_base = url::parse(base_text);
      if (!parsed_base) {
        problems.push_back("base failed to parse");
      } else {
        base = std::move(*parsed_base);
      }
    }
    if (problems.empty()) {
      const auto parsed = url::parse(input, base ? &*base : nullptr);
      const bool expect_failure = entry.value("failure", false);
      if (expect_failure) {
        if (parsed) problems.push_back("parsed as \"" + parsed->href() + "\" but must fail");
      } else if (!parsed) {
        problems.push_back("failed to parse");
      } else {
        problems = mismatches(*parsed, entry);
      }
    }
    record(tally, key, problems);
  }
  std::printf("urltestdata: %d/%d passed\n", tally.passed, tally.total);
  for (const auto& line : tally.unexpected) ADD_FAILURE() << line;
}

TEST(WptVectors, ToAscii) {
  const json data = load("toascii.json");
  ASSERT_TRUE(data.is_array());
  Tally tally;
  for (const auto& entry : data) {
    if (!entry.is_object()) continue;
    const std::string input = field(entry, "input");
    std::vector<std::string> problems;
    // Held through the URL parser, the way the vectors are meant to be run.
    const auto parsed = url::parse("https://" + input + "/x");
    if (entry["output"].is_null()) {
      if (parsed) problems.push_back("host \"" + parsed->host() + "\" but must fail");
    } else if (!parsed) {
      problems.push_back("failed to parse");
    } else {
      const std::string expected = entry["output"].get<std::string>();
      if (parsed->host() != expected) problems.push_back("host \"" + parsed->host() + "\" want \"" + expected + "\"");
      if (parsed->path() != "/x") problems.push_back("path \"" + parsed->path() + "\"");
    }
    record(tally, input, problems);
  }
  std::printf("toascii: %d/%d passed\n", tally.passed, tally.total);
  for (const auto& line : tally.unexpected) ADD_FAILURE() << line;
}

}  // namespace

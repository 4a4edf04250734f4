// UTS #46 ToASCII with the URL Standard's options: CheckHyphens, UseSTD3ASCIIRules and
// VerifyDnsLength false; CheckBidi, CheckJoiners true; non-transitional processing.
#include <unicode/uidna.h>

#include <memory>
#include <string>

#include "url/ascii.h"
#include "url/url.h"
#include "url/utf8.h"

namespace url {
namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

const UIDNA* uts46() {
  // Built once; ICU allows concurrent use of one UTS #46 instance.
  static const std::unique_ptr<UIDNA, IdnaCloser> instance = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* idna = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? idna : nullptr);
  }();
  return instance.get();
}

// ICU checks hyphens and DNS lengths always; with CheckHyphens and VerifyDnsLength false these
// findings are not errors.
constexpr uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                    UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                    UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// ASCII input with no "xn--" label maps to its lower-case form; this skips ICU for most hosts.
bool is_plain_ascii_domain(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return false;
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && detail::to_ascii_lower(label[0]) == 'x' && detail::to_ascii_lower(label[1]) == 'n' &&
          label[2] == '-' && label[3] == '-') {
        return false;
      }
      label_start = i + 1;
    }
  }
  return true;
}

}  // namespace

std::expected<std::string, ParseError> domain_to_ascii(std::string_view input) {
  const std::string domain = detail::to_well_formed_utf8(input);
  std::string result;
  if (is_plain_ascii_domain(domain)) {
    result.resize(domain.size());
    for (std::size_t i = 0; i < domain.size(); ++i) result[i] = detail::to_ascii_lower(domain[i]);
  } else {
    const UIDNA* idna = uts46();
    if (idna == nullptr) return std::unexpected(ParseError::Failure);
    result.resize(domain.size() * 4 + 64);
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      UIDNAInfo info = UIDNA_INFO_INITIALIZER;
      const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()),
                                                    result.data(), static_cast<int32_t>(result.size()), &info, &status);
      if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
        result.resize(static_cast<std::size_t>(length));
        continue;
      }
      if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::unexpected(ParseError::Failure);
      result.resize(static_cast<std::size_t>(length));
      break;
    }
  }
  if (result.empty()) return std::unexpected(ParseError::Failure);
  return result;
}

}  // namespace url

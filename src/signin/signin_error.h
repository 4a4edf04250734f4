// The closed set of words in which the sign-in operations fail. The words reach pages, log
// lines and the command line unchanged.
#pragma once

#include <string>

namespace signin {

struct SigninError {
  enum class Kind {
    Busy,     // "busy": the device lock was not obtained
    Refused,  // "refused": the platform's API answered 401 or 403
    NoVault,  // "no-vault": the vault could not be read, written or cleared, or a record
              // built from the server's answer was not valid
    Other,    // `text`: "bad-token", "bad-ticket", "unavailable" or "bad-reply"
  };
  Kind kind;
  std::string text;  // used by Other only
  // Why, for the app side's log: the device lock's I/O failure (a refused shared folder, say).
  // Not part of the word; empty when the wait simply ran out.
  std::string detail;

  static SigninError busy(std::string detail = {}) { return {Kind::Busy, {}, std::move(detail)}; }
  static SigninError refused() { return {Kind::Refused, {}, {}}; }
  static SigninError no_vault() { return {Kind::NoVault, {}, {}}; }
  static SigninError other(std::string text) { return {Kind::Other, std::move(text), {}}; }

  // The word: "busy", "refused", "no-vault" or the carried text.
  std::string word() const;

  friend bool operator==(const SigninError& a, const SigninError& b) { return a.kind == b.kind && a.text == b.text; }
};

}  // namespace signin

#include "signin/signin_error.h"

namespace signin {

std::string SigninError::word() const {
  switch (kind) {
    case Kind::Busy:
      return "busy";
    case Kind::Refused:
      return "refused";
    case Kind::NoVault:
      return "no-vault";
    case Kind::Other:
      break;
  }
  return text;
}

}  // namespace signin

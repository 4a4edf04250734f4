// The switch every window-side sign-in path consults. The one-shot command-line modes do not.
#pragma once

namespace signin {

// Off only when PILMO_SHARED_SIGNIN, trimmed of Unicode white space, is exactly "0". Unset, not
// valid UTF-8, empty or anything else: on. Read afresh at every call.
bool shared_signin_enabled();

}  // namespace signin

# Build-time script: a fresh throw-away Ed25519 key for the e2e test build of the program.
# In: TOOL (sign-installer), KEY_FILE (private key, for the scenarios to sign with), HEADER.
file(REMOVE ${KEY_FILE})
execute_process(COMMAND ${TOOL} keygen ${KEY_FILE} OUTPUT_VARIABLE public_key RESULT_VARIABLE rc
                OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT rc EQUAL 0 OR NOT public_key MATCHES "^[0-9a-f]+$")
  message(FATAL_ERROR "sign-installer keygen failed (${rc}): ${public_key}")
endif()
file(WRITE ${HEADER}.tmp
  "// Generated at build time for the e2e test build only: do not edit.\n"
  "#pragma once\n#include <string_view>\n"
  "namespace tessel_test {\n"
  "inline constexpr std::string_view kUpdatePublicKeyHex = \"${public_key}\";\n"
  "}\n")
file(RENAME ${HEADER}.tmp ${HEADER})

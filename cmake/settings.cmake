# Build settings: every host, name and key the program is tied to. They land in one generated
# header (build_settings.h); nothing else in the tree hard-codes them.
set(PILMO_DOMAIN        "pilmo.example"                 CACHE STRING "Platform domain (parent of both hosts)")
set(PILMO_WEB_HOST      "app.pilmo.example"             CACHE STRING "Platform web host (panel and auth API)")
set(PILMO_SECOND_HOST   "play.pilmo.example"            CACHE STRING "Second platform host")
set(PILMO_IDENTIFIER    "example.pilmo.desktop.tessel"  CACHE STRING "Application identifier (four labels)")
set(PILMO_UPDATE_PUBLIC_KEY "" CACHE STRING
    "Ed25519 public key (64 hex digits) that signs installers; empty: every install is refused")
set(PILMO_ICON_DIR "${CMAKE_CURRENT_SOURCE_DIR}/icons" CACHE PATH "Folder of the bundle icons")

include(${CMAKE_CURRENT_LIST_DIR}/vault_service.cmake)
pilmo_vault_service("${PILMO_DOMAIN}" pilmo_vault_service)
if(pilmo_vault_service STREQUAL "")
  message(FATAL_ERROR "PILMO_DOMAIN (${PILMO_DOMAIN}) must be lower-case DNS labels joined by dots")
endif()
# The service used to be a setting of its own; a build dir that still holds one that the domain
# does not give would silently leave the platform's shared entry.
if(DEFINED CACHE{PILMO_VAULT_SERVICE})
  if(NOT "$CACHE{PILMO_VAULT_SERVICE}" STREQUAL pilmo_vault_service)
    message(FATAL_ERROR "PILMO_VAULT_SERVICE is no setting: the vault service follows PILMO_DOMAIN "
                        "(${pilmo_vault_service}); drop it from the configure command or the cache")
  endif()
  unset(PILMO_VAULT_SERVICE CACHE)
endif()

foreach(host PILMO_WEB_HOST PILMO_SECOND_HOST)
  string(FIND "${${host}}" ".${PILMO_DOMAIN}" pos REVERSE)
  string(LENGTH "${${host}}" hl)
  string(LENGTH ".${PILMO_DOMAIN}" dl)
  math(EXPR want "${hl} - ${dl}")
  if(pos LESS 1 OR NOT pos EQUAL want)
    message(FATAL_ERROR "${host} (${${host}}) must lie under PILMO_DOMAIN (${PILMO_DOMAIN})")
  endif()
endforeach()
if(NOT PILMO_UPDATE_PUBLIC_KEY STREQUAL "" AND NOT PILMO_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "PILMO_UPDATE_PUBLIC_KEY must be hexadecimal")
endif()
string(LENGTH "${PILMO_UPDATE_PUBLIC_KEY}" key_length)
if(NOT key_length EQUAL 0 AND NOT key_length EQUAL 64)
  message(FATAL_ERROR "PILMO_UPDATE_PUBLIC_KEY must be 64 hex digits (a raw Ed25519 public key)")
endif()

configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/build_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(build_settings INTERFACE)
target_include_directories(build_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)

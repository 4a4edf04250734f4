# cmake -P: the vault service name follows the platform domain, whatever the domain.
include(${CMAKE_CURRENT_LIST_DIR}/../../../cmake/vault_service.cmake)
set(cases
  "pilmo.example=example.pilmo.desktop.signin"
  "pilmo.ir=ir.pilmo.desktop.signin"
  "id.pilmo.co.uk=uk.co.pilmo.id.desktop.signin"
  "localhost=localhost.desktop.signin"
  "=" "pilmo..example=" ".pilmo.example=" "pilmo.example.=" "Pilmo.Example=" "pilmo example=")
set(failed 0)
foreach(case IN LISTS cases)
  string(FIND "${case}" "=" at REVERSE)
  string(SUBSTRING "${case}" 0 ${at} domain)
  math(EXPR from "${at} + 1")
  string(SUBSTRING "${case}" ${from} -1 want)
  pilmo_vault_service("${domain}" got)
  if(NOT got STREQUAL want)
    message(SEND_ERROR "domain \"${domain}\": got \"${got}\", want \"${want}\"")
    set(failed 1)
  endif()
endforeach()
if(failed)
  message(FATAL_ERROR "vault service derivation failed")
endif()

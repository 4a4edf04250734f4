# The shared sign-in's credential store service: the platform domain's labels in reverse order
# followed by ".desktop.signin" (pilmo.example -> example.pilmo.desktop.signin). Every desktop app
# of the platform finds the shared entry under that name, so it follows the domain and is no
# setting of its own. Sets `out` to "" when `domain` is not lower-case DNS labels.
function(pilmo_vault_service domain out)
  if(NOT domain MATCHES "^[a-z0-9-]+(\\.[a-z0-9-]+)*$")
    set(${out} "" PARENT_SCOPE)
    return()
  endif()
  string(REPLACE "." ";" labels "${domain}")
  list(REVERSE labels)
  list(JOIN labels "." reversed)
  set(${out} "${reversed}.desktop.signin" PARENT_SCOPE)
endfunction()

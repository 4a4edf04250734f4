# embed_text_files(<target> <namespace> <file>...)
# Compiles each file's bytes into <target> as `extern const std::string_view <name>;` in
# <namespace>, <name> being the file name with every non-identifier character turned into "_"
# (bridge.js -> bridge_js). Declarations land in <binary>/generated/embedded/<target>.h.
set(_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/embed_one.cmake")
function(embed_text_files target ns)
  set(out_dir "${CMAKE_BINARY_DIR}/generated/embedded")
  set(header "${out_dir}/${target}.h")
  set(decls "")
  foreach(file IN LISTS ARGN)
    get_filename_component(abs "${file}" ABSOLUTE)
    get_filename_component(base "${abs}" NAME)
    string(MAKE_C_IDENTIFIER "${base}" ident)
    set(cc "${out_dir}/${target}_${ident}.cc")
    add_custom_command(OUTPUT "${cc}"
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${cc} -DNS=${ns} -DNAME=${ident} -P ${_EMBED_SCRIPT}
      DEPENDS "${abs}" "${_EMBED_SCRIPT}" VERBATIM)
    target_sources(${target} PRIVATE "${cc}")
    string(APPEND decls "extern const std::string_view ${ident};\n")
  endforeach()
  file(GENERATE OUTPUT "${header}" CONTENT
    "// Generated: files compiled into ${target}.\n#pragma once\n#include <string_view>\nnamespace ${ns} {\n${decls}}\n")
  target_include_directories(${target} PUBLIC "${CMAKE_BINARY_DIR}/generated")
endfunction()

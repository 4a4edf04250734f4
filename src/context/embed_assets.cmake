# Compresses every file of a frontend directory with Brotli and writes them as an asset table:
#   cmake -DDIR=<frontend dir> -DOUT=<file.cc> -DBROTLI=<brotli program> -P embed_assets.cmake
# Each file is keyed by "/" and its path below DIR; entries stand in byte order of their keys.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${DIR}" "${DIR}/*")
list(SORT files)
set(arrays "")
set(entries "")
set(n 0)
foreach(rel IN LISTS files)
  set(compressed "${OUT}.${n}.br")
  execute_process(COMMAND "${BROTLI}" --quality=11 --stdout --no-copy-stat "${DIR}/${rel}"
                  OUTPUT_FILE "${compressed}" RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "brotli failed on ${DIR}/${rel}")
  endif()
  file(READ "${compressed}" hex HEX)
  file(REMOVE "${compressed}")
  string(LENGTH "${hex}" len)
  math(EXPR bytes "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," body "${hex}")
  string(APPEND arrays "// /${rel}\nconstexpr std::uint8_t kAsset${n}[${bytes}] = {\n    ${body}};\n")
  string(APPEND entries "    {\"/${rel}\", kAsset${n}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(n EQUAL 0)
  set(table "const std::span<const AssetEntry> kEmbeddedAssets;\n")
else()
  set(table "constexpr AssetEntry kEntries[] = {\n${entries}};\n}  // namespace\n\nconst std::span<const AssetEntry> kEmbeddedAssets(kEntries);\n")
  set(arrays "namespace {\n${arrays}")
endif()
file(WRITE "${OUT}.tmp" "// Generated from the frontend directory at build time: do not edit.
#include \"context/asset_table.h\"

namespace context::detail {
${arrays}${table}
}  // namespace context::detail
")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

# Writes the first image of an .ico file (a 32-bit bitmap) as top-down RGBA C++ data:
#   cmake -DICO=<icon.ico> -DOUT=<file.cc> -P window_icon_from_ico.cmake
# Fails the build for anything but a 32-bit uncompressed bitmap as the first image.
file(READ "${ICO}" hex HEX)

# Little-endian unsigned value of `bytes` bytes at byte `offset`.
function(read_le out offset bytes)
  math(EXPR start "(${offset}) * 2")
  math(EXPR len "${bytes} * 2")
  string(SUBSTRING "${hex}" ${start} ${len} field)
  set(value 0)
  math(EXPR i "${bytes} - 1")
  while(i GREATER_EQUAL 0)
    math(EXPR p "${i} * 2")
    string(SUBSTRING "${field}" ${p} 2 byte)
    math(EXPR value "(${value} << 8) + 0x${byte}")
    math(EXPR i "${i} - 1")
  endwhile()
  set(${out} ${value} PARENT_SCOPE)
endfunction()

string(LENGTH "${hex}" hex_len)
math(EXPR file_len "${hex_len} / 2")
if(file_len LESS 22)
  message(FATAL_ERROR "${ICO}: too short for an icon file")
endif()
read_le(reserved 0 2)
read_le(type 2 2)
read_le(count 4 2)
if(NOT reserved EQUAL 0 OR NOT type EQUAL 1 OR count LESS 1)
  message(FATAL_ERROR "${ICO}: not an icon file")
endif()
read_le(width 6 1)
read_le(height 7 1)
read_le(offset 18 4)
if(width EQUAL 0)
  set(width 256)
endif()
if(height EQUAL 0)
  set(height 256)
endif()
math(EXPR pixels_len "${width} * ${height} * 4")
math(EXPR needed "${offset} + 40 + ${pixels_len}")
if(needed GREATER file_len)
  message(FATAL_ERROR "${ICO}: first image runs past the end of the file")
endif()
read_le(header_size ${offset} 4)
read_le(bmp_width "${offset} + 4" 4)
read_le(bmp_height "${offset} + 8" 4)
read_le(bit_count "${offset} + 14" 2)
read_le(compression "${offset} + 16" 4)
math(EXPR double_height "${height} * 2")
if(NOT header_size EQUAL 40 OR NOT bmp_width EQUAL width OR NOT bmp_height EQUAL double_height
   OR NOT bit_count EQUAL 32 OR NOT compression EQUAL 0)
  message(FATAL_ERROR "${ICO}: the first image is not a ${width}x${height} 32-bit uncompressed bitmap")
endif()

# Rows are stored bottom-up as blue, green, red, alpha.
math(EXPR row_hex "${width} * 8")
math(EXPR data_start "(${offset} + 40) * 2")
set(body "")
math(EXPR y "${height} - 1")
while(y GREATER_EQUAL 0)
  math(EXPR at "${data_start} + ${y} * ${row_hex}")
  string(SUBSTRING "${hex}" ${at} ${row_hex} row)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])([0-9a-f][0-9a-f])"
         "0x\\3,0x\\2,0x\\1,0x\\4," row "${row}")
  string(APPEND body "    ${row}\n")
  math(EXPR y "${y} - 1")
endwhile()

file(WRITE "${OUT}" "// Generated from the first image of icon.ico at build time: do not edit.
#include \"context/icon_image.h\"

namespace context::detail {

const std::uint32_t kWindowIconWidth = ${width};
const std::uint32_t kWindowIconHeight = ${height};
alignas(4) const std::uint8_t kWindowIconRgba[${pixels_len}] = {
${body}};

}  // namespace context::detail
")

# Installs the build into a scratch prefix and checks that a Linux desktop would find the
# program's entry and icons: cmake -DBUILD=<dir> -DPREFIX=<scratch> -DID=<identifier> -P ...
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD}" --prefix "${PREFIX}" RESULT_VARIABLE failed
                OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "cmake --install failed")
endif()

set(entry "${PREFIX}/share/applications/${ID}.desktop")
if(NOT EXISTS "${entry}")
  message(FATAL_ERROR "no desktop entry at ${entry}")
endif()
file(STRINGS "${entry}" lines)
foreach(want "[Desktop Entry]" "Type=Application" "Name=Pilmo-tessel" "Exec=pilmo-tessel" "Icon=${ID}")
  list(FIND lines "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "desktop entry lacks the line \"${want}\"")
  endif()
endforeach()

foreach(size 32 128 256 512)
  set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/${ID}.png")
  if(NOT EXISTS "${icon}")
    message(FATAL_ERROR "no icon at ${icon}")
  endif()
  # The PNG's width, big-endian at byte 16, must be the size of its folder.
  file(READ "${icon}" width HEX OFFSET 16 LIMIT 4)
  math(EXPR width "0x${width}")
  if(NOT width EQUAL size)
    message(FATAL_ERROR "${icon} is ${width} pixels wide")
  endif()
endforeach()
file(REMOVE_RECURSE "${PREFIX}")

# Install layout for a Linux desktop: the program in bin/, its desktop entry in
# share/applications/ and its icons in the hicolor theme, all named by the application identifier.
include(GNUInstallDirs)

if(TARGET pilmo-tessel)
  install(TARGETS pilmo-tessel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(_desktop_entry "${CMAKE_BINARY_DIR}/generated/${PILMO_IDENTIFIER}.desktop")
file(CONFIGURE OUTPUT "${_desktop_entry}" CONTENT "[Desktop Entry]
Type=Application
Version=1.5
Name=Pilmo-tessel
Comment=Pilmo desktop standalone — tessel
Exec=pilmo-tessel
Icon=${PILMO_IDENTIFIER}
Terminal=false
Categories=Network;
StartupWMClass=pilmo-tessel
")
install(FILES "${_desktop_entry}" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# Bundle icon file -> the hicolor size folder its pixels belong in.
foreach(_icon IN ITEMS "32x32.png|32x32" "128x128.png|128x128" "128x128@2x.png|256x256" "icon.png|512x512")
  string(REPLACE "|" ";" _icon "${_icon}")
  list(GET _icon 0 _file)
  list(GET _icon 1 _size)
  install(FILES "${PILMO_ICON_DIR}/${_file}" DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}/apps
          RENAME "${PILMO_IDENTIFIER}.png")
endforeach()

# Installing under a prefix P (`cmake --install build --prefix P`): P/bin the program
# and the file tools, P/lib/lumo the engine and every library of ours that they load,
# found through runpaths relative to each file, so that the tree works under any
# prefix and wherever it is moved; P/share/lumo and the desktop files come from
# player/CMakeLists.txt. `cpack -G DEB` (in the build folder) packages the same tree
# for /usr, with the dependencies on the system's libraries found by dpkg-shlibdeps.
set(LUMO_INSTALL_LIBRARY_DIR lib/lumo)
set(LUMO_INSTALLED_LIBRARIES lumo_platform avfile asf hw265 vanlink lumo_decode)
if(LUMO_BUILD_PLAYER)
  list(APPEND LUMO_INSTALLED_LIBRARIES vancfg)
endif()
# Every tool the README lists.
set(LUMO_INSTALLED_PROGRAMS avfile_make avfile_info asf_make lumo_engine_probe lumo_export lumo_merge lumo_unit_sim)
if(LUMO_BUILD_PLAYER)
  list(APPEND LUMO_INSTALLED_PROGRAMS lumo_player)
endif()

set_target_properties(${LUMO_INSTALLED_LIBRARIES} PROPERTIES INSTALL_RPATH "$ORIGIN")
set_target_properties(${LUMO_INSTALLED_PROGRAMS} PROPERTIES INSTALL_RPATH "$ORIGIN/../${LUMO_INSTALL_LIBRARY_DIR}")
install(TARGETS ${LUMO_INSTALLED_LIBRARIES} LIBRARY DESTINATION ${LUMO_INSTALL_LIBRARY_DIR})
install(TARGETS ${LUMO_INSTALLED_PROGRAMS} RUNTIME DESTINATION bin)

set(CPACK_PACKAGE_NAME lumo)
set(CPACK_PACKAGE_VENDOR "The Lumo developers")
set(CPACK_PACKAGE_CONTACT "The Lumo developers <lumo@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Player for the recordings and live channels of mobile video recorders")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumo Player plays the recorded files of mobile video recorders (.264, .cv1),\n"
    "watches their live channels and downloads their recordings.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION video)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Our own libraries are in the package: dpkg-shlibdeps finds them in the build.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
# The engine is loaded at run time, so nothing links the platform's Qt plug-ins or
# fonts: the window needs an X or Wayland plug-in and a CJK font for Chinese texts.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins, fonts-wqy-zenhei | fonts-noto-cjk")
include(CPack)

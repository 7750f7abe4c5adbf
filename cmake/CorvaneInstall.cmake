# SPDX-License-Identifier: GPL-3.0-or-later
# Installed layout: the program folder under lib/ (the program finds data/,
# corvanebat/, the service and the module beside its executable), a launcher
# in bin/, the desktop entry, icons and AppStream metainfo.
set(CORVANE_INSTALL_DIR lib/corvane-proxy-chain)
# Packaging builds what it installs, not every test and benchmark.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CORVANE_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/tools/package)

install(TARGETS corvane-proxy-chain corvanesvr RUNTIME DESTINATION ${CORVANE_INSTALL_DIR})
install(TARGETS corvane-redirect LIBRARY DESTINATION ${CORVANE_INSTALL_DIR} NAMELINK_SKIP)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION ${CORVANE_INSTALL_DIR}/data
  PATTERN CMakeLists.txt EXCLUDE PATTERN src EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/redirect/corvanebat/ DESTINATION ${CORVANE_INSTALL_DIR}/corvanebat
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.sh DESTINATION bin RENAME corvane-proxy-chain)
install(FILES ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.desktop DESTINATION share/applications)
install(FILES ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/images/src/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME corvane-proxy-chain.svg)
foreach(size 48 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/package/icons/${size}/corvane-proxy-chain.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-proxy-chain)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvane developers <support@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Send chosen programs through a three-relay Tor chain")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tor, geoip-database")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CORVANE_PACKAGE_DIR}/postinst ${CORVANE_PACKAGE_DIR}/prerm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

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
# Stripping as Debian does: the compiler's notes go too.
install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  foreach(f corvane-proxy-chain corvanesvr libcorvane-redirect.so)
    execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVANE_INSTALL_DIR}/\${f}\")
  endforeach()
endif()")
# The shipped data does not depend on the machine: it lives in share/, and the
# program folder reaches it through a link.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/data/ DESTINATION share/corvane-proxy-chain/data
  PATTERN CMakeLists.txt EXCLUDE PATTERN src EXCLUDE)
install(CODE "file(CREATE_LINK ../../share/corvane-proxy-chain/data
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVANE_INSTALL_DIR}/data\" SYMBOLIC)")
# Translations too, reached from the program folder the same way.
install(FILES ${CORVANE_QM_FILES} DESTINATION share/corvane-proxy-chain/translations)
install(CODE "file(CREATE_LINK ../../share/corvane-proxy-chain/translations
  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CORVANE_INSTALL_DIR}/translations\" SYMBOLIC)")
install(DIRECTORY ${CMAKE_SOURCE_DIR}/redirect/corvanebat/ DESTINATION ${CORVANE_INSTALL_DIR}/corvanebat
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.sh DESTINATION bin RENAME corvane-proxy-chain)
install(FILES ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.desktop DESTINATION share/applications)
install(FILES ${CORVANE_PACKAGE_DIR}/example.corvane.proxychain.metainfo.xml DESTINATION share/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/data/images/src/icon.svg DESTINATION share/icons/hicolor/scalable/apps
  RENAME corvane-proxy-chain.svg)
foreach(size 48 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/tools/package/icons/${size}/corvane-proxy-chain.png
    DESTINATION share/icons/hicolor/${size}x${size}/apps)
endforeach()

# Documentation as Debian wants it: the copyright file, and the changelog and
# the manual page compressed reproducibly.
set(CORVANE_DOC_DIR ${CMAKE_BINARY_DIR}/package-docs)
add_custom_command(OUTPUT ${CORVANE_DOC_DIR}/changelog.gz ${CORVANE_DOC_DIR}/corvane-proxy-chain.1.gz
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CORVANE_DOC_DIR}
  COMMAND gzip -9n -c ${CORVANE_PACKAGE_DIR}/changelog > ${CORVANE_DOC_DIR}/changelog.gz
  COMMAND gzip -9n -c ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.1 > ${CORVANE_DOC_DIR}/corvane-proxy-chain.1.gz
  DEPENDS ${CORVANE_PACKAGE_DIR}/changelog ${CORVANE_PACKAGE_DIR}/corvane-proxy-chain.1
  VERBATIM)
add_custom_target(corvane_package_docs ALL
  DEPENDS ${CORVANE_DOC_DIR}/changelog.gz ${CORVANE_DOC_DIR}/corvane-proxy-chain.1.gz)
install(FILES ${CORVANE_PACKAGE_DIR}/copyright ${CORVANE_DOC_DIR}/changelog.gz
  DESTINATION share/doc/corvane-proxy-chain)
install(FILES ${CORVANE_DOC_DIR}/corvane-proxy-chain.1.gz DESTINATION share/man/man1)
install(FILES ${CORVANE_PACKAGE_DIR}/lintian-overrides DESTINATION share/lintian/overrides
  RENAME corvane-proxy-chain)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME corvane-proxy-chain)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_CONTACT "Corvane developers <support@corvane.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Send chosen programs through a three-relay Tor chain")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Corvane Proxy Chain hides the user's address and location. Press Start and
it launches its own Tor daemon, follows its bootstrap over the control port
and sends the connections of the programs on its list (the web browsers by
default) through a chain of three Tor relays.

The window shows the bootstrap progress, the current chain with the country
and address of each relay, and the traffic of every redirected program. A
new chain can be asked for at any time; exit countries can be chosen or
excluded, slow relays left out, and Tor reached through an upstream proxy.

Programs are redirected by a small module in the dynamic loader's preload
list, which the package registers on installation and removes again on
removal.")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.corvane.example/")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Qt's own texts (the message boxes' buttons) in the user's language.
if(CORVANE_QT_VERSION_MAJOR EQUAL 6)
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, qt6-translations-l10n")
else()
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pkexec, qttranslations5-l10n")
endif()
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "tor, geoip-database")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CORVANE_PACKAGE_DIR}/postinst ${CORVANE_PACKAGE_DIR}/prerm
  ${CORVANE_PACKAGE_DIR}/postrm)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
include(CPack)

# The Debian package of the Linux program (cpack -G DEB, run by scripts/package): what
# `cmake --install` puts under /usr, its Depends computed from the program's libraries
# (dpkg-shlibdeps), named lumivex_<version>-1_<arch>.deb.
include(GNUInstallDirs)

set(lumivex_doc_dir ${CMAKE_INSTALL_DATADIR}/doc/lumivex)
set(LUMIVEX_DEBIAN_MAINTAINER "Lumivex developers <lumivex@example.org>")
install(FILES ${PROJECT_SOURCE_DIR}/resources/debian/copyright DESTINATION ${lumivex_doc_dir})
# Debian wants the changelog compressed without a name or time in its header.
configure_file(${PROJECT_SOURCE_DIR}/resources/debian/changelog.in ${CMAKE_BINARY_DIR}/debian/changelog.Debian @ONLY)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz
  COMMAND gzip -9nfk ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian
  VERBATIM)
add_custom_target(lumivex_debian_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/changelog.Debian.gz DESTINATION ${lumivex_doc_dir})
# The manual page, compressed the same way.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/debian/lumivex.1.gz
  COMMAND gzip -9n -c ${PROJECT_SOURCE_DIR}/resources/lumivex.1 > ${CMAKE_BINARY_DIR}/debian/lumivex.1.gz
  DEPENDS ${PROJECT_SOURCE_DIR}/resources/lumivex.1)
add_custom_target(lumivex_manual_page ALL DEPENDS ${CMAKE_BINARY_DIR}/debian/lumivex.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/debian/lumivex.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumivex)
set(CPACK_PACKAGE_VERSION ${LUMIVEX_PACKAGE_VERSION})
set(CPACK_PACKAGE_VENDOR "Lumivex developers")
set(CPACK_PACKAGE_CONTACT ${LUMIVEX_DEBIAN_MAINTAINER})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Folders 0755 whatever the umask of the machine that packs.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Qt's Wayland platform for a native Wayland session (without it the program runs through
# XWayland); a Japanese face for the texts, which are all Japanese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-wayland, fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "shows the mouse position and measures distances on screen
Lumivex freezes the whole desktop (every monitor) under a snapshot while a
small overlay follows the mouse with its screen coordinates. Holding the left
button also shows the distance from where it went down and draws a rubber band
on the frozen picture. Esc ends it. Works on X11 and natively on Wayland
(wlroots compositors, and GNOME and KDE Plasma through the desktop portal).
The interface is Japanese.")
include(CPack)

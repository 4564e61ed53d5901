# Installation and the Debian package (`make package`, or
# `cmake --build build --target package`): the brevix binary, a desktop entry
# and its icon, as brevix_VERSION_amd64.deb with library dependencies found by
# dpkg-shlibdeps.
include(GNUInstallDirs)

install(TARGETS brevix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The programs `brevix` starts for `brevix serve`, `brevix lsp` and `brevix app`, found in
# ../lib/brevix beside its own folder.
install(TARGETS brevix-serve brevix-lsp RUNTIME DESTINATION lib/brevix)
if(TARGET brevix-window)
  install(TARGETS brevix-window RUNTIME DESTINATION lib/brevix)
endif()
# The manual page and the Debian changelog, with the project's version, and
# compressed as Debian wants them (gzip -9n: no name or time stamp, so the
# package is reproducible).
set(pkg_dir ${PROJECT_BINARY_DIR}/packaging)
set(VERSION ${PROJECT_VERSION})
configure_file(${CMAKE_CURRENT_LIST_DIR}/brevix.1 ${pkg_dir}/brevix.1 @ONLY)
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog ${pkg_dir}/changelog @ONLY)
find_program(GZIP gzip REQUIRED)
add_custom_command(
  OUTPUT ${pkg_dir}/brevix.1.gz ${pkg_dir}/changelog.gz
  COMMAND ${GZIP} -9nkf ${pkg_dir}/brevix.1 ${pkg_dir}/changelog
  DEPENDS ${pkg_dir}/brevix.1 ${pkg_dir}/changelog
  COMMENT "Compressing the manual page and the changelog"
  VERBATIM)
add_custom_target(brevix_docs ALL DEPENDS ${pkg_dir}/brevix.1.gz ${pkg_dir}/changelog.gz)
install(FILES ${pkg_dir}/brevix.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${pkg_dir}/changelog.gz ${CMAKE_CURRENT_LIST_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brevix.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/brevix.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME brevix)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "brevix")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "offline prose linter for legal drafting")
set(CPACK_PACKAGE_DESCRIPTION
    "brevix flags the habits that make writing read as generated or padded: stock\n"
    "phrases, hedges, hype, legalese, formulaic openers and uniform sentence rhythm,\n"
    "and rates the text with a 0-100 human-likeness score. It reads plain text,\n"
    "Markdown and Word documents, writes fixes into Word documents as tracked\n"
    "changes, and works entirely offline: a desktop window and a command line.")
string(REPLACE ";" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "brevix developers <maintainers@brevix.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)

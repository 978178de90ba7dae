# The Debian package: `cpack -G DEB` in a build directory (scripts/package
# makes a Release build first) writes quorvane_<version>_<arch>.deb with both
# programs, quorvane-cli's preview helper (in /usr/libexec/quorvane), the
# desktop entry, the icon, a man page for each program, the
# machine-readable copyright file and the Debian changelog. The
# shared libraries the programs link decide most dependencies
# (dpkg-shlibdeps); the fonts the windows draw with are added by hand, the
# browser for pre-processing and Qt's own translations are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "saves one web page with every material it uses")
# One string, its lines apart by "\n": a list of strings would be joined
# with ";" into the text.
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane saves one web page, with every image, script and style sheet it\n\
uses, into a local folder tree that mirrors the site, logging every step.\n\
It has a desktop program (quorvane) and a command line (quorvane-cli).")
set(CPACK_PACKAGE_CONTACT "Quorvane <quorvane@quorvane.example>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "http://www.quorvane.example/")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened when the first transfer starts, not linked, so the
# library scan cannot see it; Boost.Regex is linked in statically.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-noto-cjk, libcurl4")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "chromium, qt6-translations-l10n")
set(CPACK_STRIP_FILES ON)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE quorvane_deb_arch
                OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT quorvane_deb_arch)
  set(quorvane_deb_arch amd64)
endif()
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${quorvane_deb_arch})
# Revision 1 of the program's version: a package made from the program's
# sources, so its changelog is changelog.Debian.gz (a native package's would
# be changelog.gz).
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(quorvane_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_FILE_NAME "quorvane_${quorvane_deb_version}_${quorvane_deb_arch}.deb")
# The package's documents, as Debian places them.
set(quorvane_changelog ${PROJECT_BINARY_DIR}/changelog.Debian.gz)
add_custom_command(OUTPUT ${quorvane_changelog}
  COMMAND gzip -9nc ${PROJECT_SOURCE_DIR}/packaging/changelog > ${quorvane_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/packaging/changelog)
add_custom_target(quorvane_changelog ALL DEPENDS ${quorvane_changelog})
install(FILES packaging/copyright ${quorvane_changelog} DESTINATION share/doc/quorvane)
include(CPack)

# The Debian package: `cpack -G DEB` in a build directory (scripts/package
# makes a Release build first) writes quorvane_<version>_<arch>.deb with both
# programs, quorvane-cli's preview helper (in /usr/libexec/quorvane), the
# desktop entry, the icon and quorvane-cli's man page. The shared libraries
# the programs link decide most dependencies (dpkg-shlibdeps); the fonts the
# windows draw with are added by hand, the browser for pre-processing and
# Qt's own translations are recommended.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quorvane)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvane")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "saves one web page with every material it uses")
set(CPACK_PACKAGE_DESCRIPTION
    "Quorvane saves one web page, with every image, script and style sheet it\n"
    "uses, into a local folder tree that mirrors the site, logging every step.\n"
    "It has a desktop program (quorvane) and a command line (quorvane-cli).")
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
set(CPACK_DEBIAN_FILE_NAME "quorvane_${PROJECT_VERSION}_${quorvane_deb_arch}.deb")
include(CPack)

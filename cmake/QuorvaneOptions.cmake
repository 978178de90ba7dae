# One INTERFACE target carries the language level, warnings and defines;
# every target of the project links it instead of touching global flags.
add_library(quorvane_options INTERFACE)
target_compile_features(quorvane_options INTERFACE cxx_std_20)
target_compile_options(quorvane_options INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor)
target_compile_definitions(quorvane_options INTERFACE $<$<CONFIG:Debug>:_GLIBCXX_ASSERTIONS>)
if(QUORVANE_WERROR)
  target_compile_options(quorvane_options INTERFACE -Werror)
endif()
if(QUORVANE_SANITIZE)
  target_compile_options(quorvane_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
endif()
if(QUORVANE_FUZZ)
  # Coverage for libFuzzer in every target; only the fuzz targets themselves
  # link the fuzzer's main (tests/fuzz).
  target_compile_options(quorvane_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(quorvane_options INTERFACE -fsanitize=address,undefined)
endif()
# Debian's hardening flags (fortify, stack protector, relro and now, PIE,
# ...) as dpkg-buildflags gives them for a package build; scripts/package
# sets it. Only for optimised builds: fortification needs the optimiser.
option(QUORVANE_HARDENING "Compile and link with dpkg-buildflags' hardening flags" OFF)
if(QUORVANE_HARDENING)
  find_program(DPKG_BUILDFLAGS dpkg-buildflags REQUIRED)
  set(quorvane_hardening_flags)
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
              ${DPKG_BUILDFLAGS} --get ${kind}
      WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}  # its file-prefix-map names this folder
      OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    # The build type chooses optimisation and debug information.
    list(FILTER flags EXCLUDE REGEX "^-(O[0-9s]?|g)$")
    set(quorvane_hardening_${kind} ${flags})
  endforeach()
  target_compile_options(quorvane_options INTERFACE ${quorvane_hardening_CPPFLAGS}
                                                    ${quorvane_hardening_CXXFLAGS})
  target_link_options(quorvane_options INTERFACE ${quorvane_hardening_LDFLAGS})
  message(STATUS "Quorvane: hardening flags ${quorvane_hardening_CPPFLAGS} "
                 "${quorvane_hardening_CXXFLAGS} ${quorvane_hardening_LDFLAGS}")
endif()

# quorvane_man_page(TARGET SUMMARY): the program's man page, made by
# help2man from its own --help and --version (so the two never differ; run
# without a display, as a package build runs), gzipped and installed with
# the program. Its target is <TARGET as identifier>_man. Without help2man
# the program gets none and the configure step says so.
find_program(HELP2MAN help2man)
function(quorvane_man_page target summary)
  if(NOT HELP2MAN)
    message(STATUS "Quorvane: help2man not found, ${target} gets no man page")
    return()
  endif()
  set(page ${CMAKE_CURRENT_BINARY_DIR}/${target}.1)
  string(MAKE_C_IDENTIFIER ${target} name)
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY
            ${HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
            "--name=${summary}" --output=${page} $<TARGET_FILE:${target}>
    COMMAND gzip -9nf ${page}
    DEPENDS ${target}
    COMMENT "Writing the man page of ${target}")
  add_custom_target(${name}_man ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION share/man/man1)
endfunction()

# Where an installation puts things, relative to its prefix. The build tree
# mirrors this layout (build/bin, build/share/quenzary/examples, ...), so the
# host finds its example sheets the same way in both: relative to its own
# executable, never through a path of the build machine.
set(QUENZARY_INSTALL_BINDIR bin)
set(QUENZARY_INSTALL_LIBDIR lib/quenzary)
set(QUENZARY_INSTALL_EXAMPLESDIR share/quenzary/examples)
# The web page that `quenzary serve` serves (its build step puts it in the
# build tree's copy of this directory).
set(QUENZARY_INSTALL_WEBDIR share/quenzary/web)
set(QUENZARY_INSTALL_DOCDIR share/doc/quenzary)
set(QUENZARY_INSTALL_MANDIR share/man/man1)
file(RELATIVE_PATH QUENZARY_EXAMPLES_FROM_BIN
     /prefix/${QUENZARY_INSTALL_BINDIR} /prefix/${QUENZARY_INSTALL_EXAMPLESDIR})
file(RELATIVE_PATH QUENZARY_WEB_FROM_BIN /prefix/${QUENZARY_INSTALL_BINDIR} /prefix/${QUENZARY_INSTALL_WEBDIR})

# quenzary_add_examples(<sheet>...)
#
# Example parameter sheets the host runs by default: copied into the build
# tree's examples directory and installed beside the host.
function(quenzary_add_examples)
  foreach(sheet IN LISTS ARGN)
    get_filename_component(name ${sheet} NAME)
    configure_file(${sheet} ${CMAKE_BINARY_DIR}/${QUENZARY_INSTALL_EXAMPLESDIR}/${name} COPYONLY)
  endforeach()
  install(FILES ${ARGN} DESTINATION ${QUENZARY_INSTALL_EXAMPLESDIR})
endfunction()

# quenzary_install(): call once every module is added. Installs every module
# library registered by quenzary_add_module, the README, and where the host
# is built the host and its manual page; and tests an installation.
function(quenzary_install)
  get_property(modules GLOBAL PROPERTY QUENZARY_MODULES)
  # A DLL is a runtime file: beside the programs that load it.
  install(TARGETS ${modules} LIBRARY DESTINATION ${QUENZARY_INSTALL_LIBDIR}
                             RUNTIME DESTINATION ${QUENZARY_INSTALL_BINDIR})
  install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${QUENZARY_INSTALL_DOCDIR})
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${QUENZARY_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
  # quenzary-sheets(5): the sheets, files and refusals of docs/sheets.md as a
  # manual page, for anyone calling the libraries.
  set(man5 ${CMAKE_BINARY_DIR}/share/man/man5/quenzary-sheets.5)
  add_custom_command(
    OUTPUT ${man5}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/share/man/man5
    COMMAND python3 ${CMAKE_SOURCE_DIR}/tools/md2man.py ${CMAKE_SOURCE_DIR}/docs/sheets.md quenzary-sheets 5
            ${PROJECT_VERSION} ${man5}
    COMMAND gzip -9nf ${man5}
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/sheets.md ${CMAKE_SOURCE_DIR}/tools/md2man.py
    COMMENT "Manual page quenzary-sheets.5"
    VERBATIM)
  add_custom_target(quenzary_sheets_man ALL DEPENDS ${man5}.gz)
  install(FILES ${man5}.gz DESTINATION share/man/man5)
  if(NOT TARGET quenzary)
    return()
  endif()
  install(TARGETS quenzary RUNTIME DESTINATION ${QUENZARY_INSTALL_BINDIR})
  install(DIRECTORY ${CMAKE_BINARY_DIR}/${QUENZARY_INSTALL_WEBDIR}/ DESTINATION ${QUENZARY_INSTALL_WEBDIR} OPTIONAL)
  # What follows runs the host, which a cross build cannot.
  if(CMAKE_CROSSCOMPILING)
    return()
  endif()

  # The manual page is the host's --help, by help2man (tools/setup.sh
  # installs it).
  find_program(QUENZARY_HELP2MAN help2man)
  if(QUENZARY_HELP2MAN)
    set(man ${CMAKE_BINARY_DIR}/${QUENZARY_INSTALL_MANDIR}/quenzary.1)
    set(extra ${CMAKE_SOURCE_DIR}/host/quenzary.h2m)
    add_custom_command(
      OUTPUT ${man}.gz
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/${QUENZARY_INSTALL_MANDIR}
      COMMAND ${QUENZARY_HELP2MAN} --no-info --section=1 --version-string=${PROJECT_VERSION}
              "--name=run exposure-equipment simulation modules on parameter sheets"
              --include=${extra} --output=${man} $<TARGET_FILE:quenzary>
      COMMAND gzip -9nf ${man}
      DEPENDS quenzary ${extra}
      COMMENT "Manual page quenzary.1"
      VERBATIM)
    add_custom_target(quenzary_man ALL DEPENDS ${man}.gz)
    install(FILES ${man}.gz DESTINATION ${QUENZARY_INSTALL_MANDIR})
  endif()

  add_test(NAME install_copied_prefix_runs
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-install.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} $<CONFIG>)
endfunction()

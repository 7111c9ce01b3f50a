# quenzary_add_module(NAME <module> ENTRY <symbol> CORE <core target> SOURCES <entry sources>)
#
# Builds lib<module>.so from the entry sources and the module's core library.
# A linker version script keeps exactly one dynamic symbol, the entry:
# visibility attributes alone would still let template instantiations and the
# symbols of linked static libraries leak into the dynamic table.
# On Windows the DLL <module>.dll exports the entry through a .def file
# (quenzary_windows_exports).
function(quenzary_add_module)
  cmake_parse_arguments(M "" "NAME;ENTRY;CORE" "SOURCES" ${ARGN})
  add_library(${M_NAME} SHARED ${M_SOURCES})
  target_link_libraries(${M_NAME} PRIVATE ${M_CORE} quenzary_common)
  if(WIN32)
    quenzary_windows_exports(${M_NAME} ${M_ENTRY})
  else()
    set(script ${CMAKE_BINARY_DIR}/exports/${M_NAME}.map)
    file(WRITE ${script} "{\n  global:\n    ${M_ENTRY};\n  local:\n    *;\n};\n")
    set_target_properties(${M_NAME} PROPERTIES
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      LINK_DEPENDS ${script})
    target_link_options(${M_NAME} PRIVATE
      -Wl,--version-script=${script} -Wl,--no-undefined)
  endif()
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULES ${M_NAME})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_CORES ${M_CORE})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_ENTRIES ${M_ENTRY})
endfunction()

# <module>.dll (no "lib" prefix) exporting ENTRY alone, undecorated, at
# ordinal 1. An entry that takes arguments is stdcall on 32-bit Windows,
# where the compiler names it main5@4: the linker's stdcall fixup binds the
# plain name of the .def file to it, so the export stays undecorated.
function(quenzary_windows_exports target entry)
  set(def ${CMAKE_BINARY_DIR}/exports/${target}.def)
  file(WRITE ${def} "LIBRARY ${target}.dll\nEXPORTS\n  ${entry} @1\n")
  target_sources(${target} PRIVATE ${def})
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup)
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
endfunction()

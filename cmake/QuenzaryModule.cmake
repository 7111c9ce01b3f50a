# quenzary_add_module(NAME <module> ENTRY <symbol> CORE <core target> SOURCES <entry sources>)
#
# Builds lib<module>.so from the entry sources and the module's core library.
# A linker version script keeps exactly one dynamic symbol, the entry:
# visibility attributes alone would still let template instantiations and the
# symbols of linked static libraries leak into the dynamic table.
function(quenzary_add_module)
  cmake_parse_arguments(M "" "NAME;ENTRY;CORE" "SOURCES" ${ARGN})
  set(script ${CMAKE_BINARY_DIR}/exports/${M_NAME}.map)
  file(WRITE ${script} "{\n  global:\n    ${M_ENTRY};\n  local:\n    *;\n};\n")
  add_library(${M_NAME} SHARED ${M_SOURCES})
  target_link_libraries(${M_NAME} PRIVATE ${M_CORE} quenzary_common)
  set_target_properties(${M_NAME} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${M_NAME} PRIVATE
    -Wl,--version-script=${script} -Wl,--no-undefined)
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULES ${M_NAME})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_CORES ${M_CORE})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_ENTRIES ${M_ENTRY})
endfunction()

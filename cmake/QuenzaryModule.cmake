# quenzary_add_module: one call builds everything about one module.
#
#   quenzary_add_module(NAME <module> ENTRY <symbol>
#     CORE <sources of the module's C++ API>      -> <module>_core (static)
#     LIBRARY <sources of the exported entry>     -> lib<module>.so, one dynamic symbol
#     REPORT <sources of its host description>    -> <module>_report (objects the host links)
#     [LINK <libraries of the core>] [REPORT_LINK <libraries of the report>]
#     [TESTS <x_test.cc ...>] [TEST_LINK <more libraries for the tests>]
#     [BENCH <benchmark sources>] [FUZZ <libFuzzer harness>]
#     EXAMPLES <example sheets>                   -> share/quenzary/examples/ of the build and installation
#     FILES fixed|cwd                             -> where the entry reads and writes its sheets
#     [MODE <mode passed to the entry by the library checks>]
#     [PROCESS_PARAM <name> <value>])             -> a second sheet for the two-process check
#
# A linker version script keeps exactly one dynamic symbol, the entry:
# visibility attributes alone would still let template instantiations and the
# symbols of linked static libraries leak into the dynamic table. On
# Windows the DLL <module>.dll exports the entry through a .def file
# (quenzary_windows_exports), and only the library is built. Every
# library is checked for its exports, the faults of a real installation
# (tools/check-faults.sh) and, with PROCESS_PARAM, two processes at once.
#
# The module is recorded in global properties for the host, the
# benchmarks, the fuzzing harnesses and the installation:
# QUENZARY_MODULES, QUENZARY_MODULE_ENTRIES, QUENZARY_MODULE_CORES,
# QUENZARY_MODULE_REPORTS, QUENZARY_MODULE_EXAMPLES (absolute paths),
# QUENZARY_BENCH_SOURCES, QUENZARY_FUZZ_SOURCES.
set(QUENZARY_EXAMPLES_BUILD_DIR ${CMAKE_BINARY_DIR}/share/quenzary/examples)

function(quenzary_add_module)
  cmake_parse_arguments(M "" "NAME;ENTRY;FILES;MODE"
                        "CORE;LIBRARY;REPORT;LINK;REPORT_LINK;TESTS;TEST_LINK;BENCH;FUZZ;EXAMPLES;PROCESS_PARAM" ${ARGN})
  foreach(required NAME ENTRY CORE LIBRARY REPORT EXAMPLES FILES)
    if(NOT M_${required})
      message(FATAL_ERROR "quenzary_add_module(${M_NAME}): ${required} is missing")
    endif()
  endforeach()
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})

  add_library(${M_NAME}_core STATIC ${M_CORE})
  target_link_libraries(${M_NAME}_core PUBLIC quenzary_common ${M_LINK})
  target_include_directories(${M_NAME}_core PUBLIC ${dir})

  add_library(${M_NAME} SHARED ${M_LIBRARY})
  target_link_libraries(${M_NAME} PRIVATE ${M_NAME}_core)
  if(WIN32)
    # Only the library is built for Windows; tools/test-windows.sh tests it
    # under Wine.
    quenzary_windows_exports(${M_NAME} ${M_ENTRY})
    set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULES ${M_NAME})
    set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_ENTRIES ${M_ENTRY})
    return()
  endif()
  set(script ${CMAKE_BINARY_DIR}/exports/${M_NAME}.map)
  # Written only when it changes, so that a new configure relinks nothing.
  file(CONFIGURE OUTPUT ${script} CONTENT "{\n  global:\n    ${M_ENTRY};\n  local:\n    *;\n};\n" @ONLY)
  set_target_properties(${M_NAME} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${script})
  target_link_options(${M_NAME} PRIVATE
    -Wl,--version-script=${script} -Wl,--no-undefined)

  # An object library: the static registration of the module stays linked.
  add_library(${M_NAME}_report OBJECT ${M_REPORT})
  target_link_libraries(${M_NAME}_report PUBLIC ${M_NAME}_core quenzary_host_support ${M_REPORT_LINK})

  if(M_TESTS)
    add_executable(${M_NAME}_test ${M_TESTS})
    target_link_libraries(${M_NAME}_test PRIVATE ${M_NAME}_report ${M_TEST_LINK} GTest::gtest_main
                          quenzary_test_support)
    gtest_discover_tests(${M_NAME}_test)
  endif()

  set(examples "")
  foreach(example ${M_EXAMPLES})
    list(APPEND examples ${dir}/${example})
  endforeach()
  quenzary_add_examples(${examples})

  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULES ${M_NAME})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_ENTRIES ${M_ENTRY})
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_CORES ${M_NAME}_core)
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_REPORTS ${M_NAME}_report)
  set_property(GLOBAL APPEND PROPERTY QUENZARY_MODULE_EXAMPLES ${examples})
  foreach(source ${M_BENCH})
    set_property(GLOBAL APPEND PROPERTY QUENZARY_BENCH_SOURCES ${dir}/${source})
  endforeach()
  foreach(source ${M_FUZZ})
    set_property(GLOBAL APPEND PROPERTY QUENZARY_FUZZ_SOURCES ${dir}/${source})
  endforeach()

  # The library as another host meets it.
  add_test(NAME exports_only_entry_${M_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-exports.sh $<TARGET_FILE:${M_NAME}> ${M_ENTRY})
  list(GET examples 0 example)
  add_test(NAME faults_${M_NAME}
           COMMAND ${CMAKE_SOURCE_DIR}/tools/check-faults.sh $<TARGET_FILE:quenzary_entry_driver>
                   $<TARGET_FILE:${M_NAME}> ${M_ENTRY} ${M_FILES} ${example} ${M_MODE})
  if(M_PROCESS_PARAM)
    list(GET M_PROCESS_PARAM 0 name)
    list(GET M_PROCESS_PARAM 1 value)
    add_test(NAME processes_${M_NAME}
             COMMAND ${CMAKE_SOURCE_DIR}/tools/check-processes.sh $<TARGET_FILE:quenzary_entry_driver>
                     $<TARGET_FILE:${M_NAME}> ${M_ENTRY} ${example} ${name} ${value} ${M_MODE})
  endif()
endfunction()

# <module>.dll (no "lib" prefix) exporting ENTRY alone, undecorated, at
# ordinal 1. An entry that takes arguments is stdcall on 32-bit Windows,
# where the compiler names it main5@4: the linker's stdcall fixup binds the
# plain name of the .def file to it, so the export stays undecorated.
function(quenzary_windows_exports target entry)
  set(def ${CMAKE_BINARY_DIR}/exports/${target}.def)
  file(CONFIGURE OUTPUT ${def} CONTENT "LIBRARY ${target}.dll\nEXPORTS\n  ${entry} @1\n" @ONLY)
  target_sources(${target} PRIVATE ${def})
  # The link map tells which object each piece of the stripped DLL came
  # from: tools/test-windows.sh names the C runtime functions behind any
  # x87 arithmetic by it.
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/maps)
  target_link_options(${target} PRIVATE -Wl,--enable-stdcall-fixup -Wl,-Map=${CMAKE_BINARY_DIR}/maps/${target}.map)
  set_target_properties(${target} PROPERTIES PREFIX "" LINK_DEPENDS ${def})
endfunction()

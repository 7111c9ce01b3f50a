# The Windows build (mingw-w64 toolchain files in this folder): the seven
# module libraries as drop-in DLLs. The tests, benchmarks and the host stay
# with the Linux build; the DLLs are tested under Wine by tools/test-windows.sh.

# 32-bit: SSE2 arithmetic, as on x86-64. The x87 default keeps 80-bit
# intermediates and prints other digits.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_options(-msse2 -mfpmath=sse)
endif()
# A square root is sqrtsd alone: without this, a negative argument also
# calls the C runtime's sqrt to set errno, which nothing reads, and the
# 32-bit one computes on the x87 unit. (The value is the same: IEEE square
# roots are correctly rounded.)
add_compile_options(-fno-math-errno)

# No runtime DLLs to ship: libgcc, libstdc++ and winpthread go inside each
# DLL, which then imports only KERNEL32 and the C runtime. Stripped: the
# DLLs are deliverables.
add_link_options(-static -static-libgcc -static-libstdc++ -s)

# The module folders also declare their unit tests; GoogleTest is not built
# for Windows, so the tests get empty stand-ins here and are left out of the
# default target (quenzary_exclude_executables below).
add_library(quenzary_no_gtest INTERFACE)
add_library(GTest::gtest ALIAS quenzary_no_gtest)
add_library(GTest::gtest_main ALIAS quenzary_no_gtest)
add_library(GTest::gmock ALIAS quenzary_no_gtest)
function(gtest_discover_tests)
endfunction()

# Leaves every executable declared under DIR out of the default build.
function(quenzary_exclude_executables dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    quenzary_exclude_executables(${sub})
  endforeach()
endfunction()

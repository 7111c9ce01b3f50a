# Cross build for 32-bit Windows with Debian's mingw-w64 (posix thread model:
# std::mutex needs it).  cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
set(QUENZARY_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)

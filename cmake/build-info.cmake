# cmake -DSOURCE_DIR=... -DOUTPUT=... -DVERSION=... [-DCOMMIT=...] -P build-info.cmake
#
# Writes OUTPUT, a C++ source defining the version, the commit SOURCE_DIR is
# checked out at and whether tracked files differ from it. The commit is
# COMMIT when given, else git's, and empty when SOURCE_DIR is not the top of
# a git checkout (a tarball unpacked inside some other repository must not
# report that repository's commit). The file is rewritten only when its text
# changes, so a build at the same commit recompiles nothing.
set(commit "${COMMIT}")
set(modified false)
find_program(GIT git)
if(commit STREQUAL "" AND GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --show-toplevel
                  RESULT_VARIABLE status OUTPUT_VARIABLE top
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  file(REAL_PATH "${SOURCE_DIR}" source)
  if(status EQUAL 0)
    file(REAL_PATH "${top}" top)
  endif()
  if(status EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short=12 HEAD
                    RESULT_VARIABLE status OUTPUT_VARIABLE head
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(status EQUAL 0)
      set(commit "${head}")
      execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                      OUTPUT_VARIABLE changes ERROR_QUIET)
      if(NOT changes STREQUAL "")
        set(modified true)
      endif()
    endif()
  endif()
endif()

if(NOT commit MATCHES "^[0-9A-Za-z._+~-]*$")
  message(FATAL_ERROR "COMMIT '${commit}': letters, digits and ._+~- only")
endif()

set(text "// Written by the build: the version and the commit it was built from.
namespace quenzary::host {
extern const char kVersion[] = \"${VERSION}\";
extern const char kCommit[] = \"${commit}\";
extern const bool kModified = ${modified};
}  // namespace quenzary::host
")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUTPUT}" "${text}")
endif()

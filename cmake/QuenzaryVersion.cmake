# quenzary_version_source(<target>)
#
# Adds to <target> a source, written at every build, that holds the project
# version and the git commit the source tree is at (see build-info.cmake).
# A tree that is no git checkout of its own (an unpacked release tarball)
# reports the version alone, or the commit given as QUENZARY_COMMIT.
set(QUENZARY_COMMIT "" CACHE STRING "Commit to report when the source tree is not a git checkout")

function(quenzary_version_source target)
  set(out ${CMAKE_BINARY_DIR}/generated/build_info.cc)
  add_custom_target(${target}_build_info
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUTPUT=${out}
            -DVERSION=${PROJECT_VERSION} -DCOMMIT=${QUENZARY_COMMIT}
            -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/build-info.cmake
    BYPRODUCTS ${out}
    VERBATIM)
  target_sources(${target} PRIVATE ${out})
  add_dependencies(${target} ${target}_build_info)
endfunction()

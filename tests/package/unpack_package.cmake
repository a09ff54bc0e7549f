# Unpacks the release ZIP twice, into DIR/inspect and DIR/run, each emptied
# first, for the package tests. A ZIP older than one of the programs it
# should hold (BUILT, separated by "|") fails rather than letting the tests
# pass on a stale package: build the package target first.
#   cmake -DZIP=... -DDIR=... -DBUILT=a|b|c -P unpack_package.cmake
if(NOT EXISTS "${ZIP}")
  message(FATAL_ERROR "${ZIP} is missing: cmake --build <build> --target package makes it")
endif()
string(REPLACE "|" ";" BUILT "${BUILT}")
foreach(built IN LISTS BUILT)
  if("${built}" IS_NEWER_THAN "${ZIP}")
    message(FATAL_ERROR "${ZIP} is older than ${built}: cmake --build <build> --target package remakes it")
  endif()
endforeach()
foreach(copy inspect run)
  file(REMOVE_RECURSE "${DIR}/${copy}")
  file(MAKE_DIRECTORY "${DIR}/${copy}")
  file(ARCHIVE_EXTRACT INPUT "${ZIP}" DESTINATION "${DIR}/${copy}")
endforeach()

# Run by CPack on the staged package folder, before it is zipped: moves the
# DLL's debug information into a file beside the zip (the DLL keeps a link to
# it, by name and checksum), strips the programs, gives the documents CR LF
# line ends for Notepad, and writes SHA256SUMS over every other file.
set(staged ${CPACK_TEMPORARY_DIRECTORY})

function(run_tool)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "package: ${ARGN} failed: ${result}")
  endif()
endfunction()

if(CPACK_VELTRAP_OBJCOPY AND CPACK_VELTRAP_STRIP)
  set(debug_file ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.dll.debug)
  run_tool(${CPACK_VELTRAP_OBJCOPY} --only-keep-debug ${staged}/plugins/veltrap.dll ${debug_file})
  run_tool(${CPACK_VELTRAP_OBJCOPY} --strip-all --add-gnu-debuglink=${debug_file} ${staged}/plugins/veltrap.dll)
  run_tool(${CPACK_VELTRAP_STRIP} --strip-all ${staged}/veltrap-db.exe ${staged}/veltrap-manager.exe ${staged}/veltrap-host.exe)
endif()

foreach(document IN LISTS CPACK_VELTRAP_DOCUMENTS)
  file(READ ${staged}/${document} text)
  string(REPLACE "\r\n" "\n" text "${text}")
  string(REPLACE "\n" "\r\n" text "${text}")
  file(WRITE ${staged}/${document} "${text}")
endforeach()

file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${staged} ${staged}/*)
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
  if(NOT file STREQUAL "SHA256SUMS")
    file(SHA256 ${staged}/${file} sum)
    string(APPEND sums "${sum}  ${file}\n")
  endif()
endforeach()
file(WRITE ${staged}/SHA256SUMS "${sums}")

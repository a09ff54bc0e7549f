# Run by CPack on the staged package folder, before it is zipped: moves the
# DLL's debug information into a file beside the zip (the DLL keeps a link to
# it, by name and checksum), strips the programs, makes the help pages
# (veltrap-help/) and README.txt from the user pages' Markdown, gives the text
# documents CR LF line ends for Notepad, writes SHA256SUMS over every other
# file, and makes the setup program from the staged files, beside the zip.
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

run_tool(${CPACK_VELTRAP_PYTHON} ${CPACK_VELTRAP_HELP_SCRIPT} ${staged}/veltrap-help ${staged}/README.txt
         ${CPACK_VELTRAP_HELP_SOURCES})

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

run_tool(${CPACK_VELTRAP_MAKENSIS} -V2 -DVERSION=${CPACK_VELTRAP_VERSION} -DSTAGED=${staged}
         -DOUTFILE=${CPACK_VELTRAP_SETUP} ${CPACK_VELTRAP_SETUP_SCRIPT})

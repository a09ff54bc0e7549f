# The release for Windows users: cmake --build build --target package makes
# build/veltrap-<version>-win32.zip, laid out like the host's folder:
#
#   veltrap-<version>-win32/
#     plugins/veltrap.dll   stripped; its debug information goes into
#                           veltrap-<version>-win32.dll.debug beside the zip
#     veltrap-db.exe  veltrap-manager.exe  veltrap-host.exe
#     samples/mail/   INSTALL.txt  README.txt  LICENSE  SHA256SUMS
#     veltrap-help/   the user pages as HTML (index.html first), with their pictures
#
# so that the stand-in host runs from the unpacked folder as it is; beside
# it build/veltrap-<version>-setup.exe, which installs the plug-in, the tools
# and the help into the host's folder, and build/SHA256SUMS over the three.

install(FILES $<TARGET_FILE:veltrap> DESTINATION plugins)
install(PROGRAMS $<TARGET_FILE:veltrap-db> $<TARGET_FILE:veltrap-manager> $<TARGET_FILE:veltrap-host> DESTINATION .)
install(DIRECTORY samples/mail DESTINATION samples)
install(FILES docs/INSTALL.txt LICENSE DESTINATION .)

# The pages for Windows users (index.md, the entry page, is also the
# package's README.txt) and the pictures they show, made into HTML when the
# package is staged. Debian's python3-markdown serves Debian's own python3.
set(user_pages index.md plugin.md file-format.md database-tool.md stand-in-host.md concurrency.md manager.md)
set(user_pictures config_dialog.png manager.png manager_why.png)
find_program(VELTRAP_HELP_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(VELTRAP_MAKENSIS makensis)
if(NOT VELTRAP_HELP_PYTHON OR NOT VELTRAP_MAKENSIS)
  message(WARNING "package: /usr/bin/python3 or makensis is missing (scripts/setup.sh installs them)")
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME veltrap)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(VELTRAP_PACKAGE_NAME veltrap-${PROJECT_VERSION}-win32)  # include(CPack) changes the CPACK_ one
set(CPACK_PACKAGE_FILE_NAME ${VELTRAP_PACKAGE_NAME})
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})  # the ZIP and the debug file
# Strips the staged programs, writes the debug file, CR LF text and SHA256SUMS.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_staged.cmake)
set(CPACK_VELTRAP_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_VELTRAP_STRIP ${CMAKE_STRIP})
set(CPACK_VELTRAP_DOCUMENTS INSTALL.txt README.txt LICENSE)
set(CPACK_VELTRAP_HELP_SOURCES ${user_pages} ${user_pictures})
list(TRANSFORM CPACK_VELTRAP_HELP_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/docs/)
set(CPACK_VELTRAP_PYTHON ${VELTRAP_HELP_PYTHON})
set(CPACK_VELTRAP_HELP_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/help_pages.py)
set(CPACK_VELTRAP_MAKENSIS ${VELTRAP_MAKENSIS})
set(CPACK_VELTRAP_SETUP_SCRIPT ${CMAKE_SOURCE_DIR}/installer/setup.nsi)
set(CPACK_VELTRAP_SETUP ${CMAKE_BINARY_DIR}/veltrap-${PROJECT_VERSION}-setup.exe)
set(CPACK_VELTRAP_VERSION ${PROJECT_VERSION})
# Writes build/SHA256SUMS over the ZIP, the setup program and the debug file.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/package_sums.cmake)
include(CPack)

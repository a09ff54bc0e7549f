# The release for Windows users: cmake --build build --target package makes
# build/veltrap-<version>-win32.zip, laid out like the host's folder:
#
#   veltrap-<version>-win32/
#     plugins/veltrap.dll   stripped; its debug information goes into
#                           veltrap-<version>-win32.dll.debug beside the zip
#     veltrap-db.exe  veltrap-manager.exe  veltrap-host.exe
#     samples/mail/   INSTALL.txt  README.md  LICENSE  SHA256SUMS
#     docs/           the pages a Windows user reads
#
# so that the stand-in host runs from the unpacked folder as it is.

install(FILES $<TARGET_FILE:veltrap> DESTINATION plugins)
install(PROGRAMS $<TARGET_FILE:veltrap-db> $<TARGET_FILE:veltrap-manager> $<TARGET_FILE:veltrap-host> DESTINATION .)
install(DIRECTORY samples/mail DESTINATION samples)
install(FILES docs/INSTALL.txt README.md LICENSE DESTINATION .)
# The README's pages for Windows users, and the pictures they show.
set(user_pages docs/plugin.md docs/file-format.md docs/database-tool.md docs/stand-in-host.md
               docs/concurrency.md docs/manager.md)
install(FILES ${user_pages} docs/config_dialog.png docs/manager.png docs/manager_why.png DESTINATION docs)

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
set(CPACK_VELTRAP_DOCUMENTS INSTALL.txt README.md LICENSE ${user_pages})
include(CPack)

# Run by CPack once the zip is made: writes SHA256SUMS beside it over what a
# user downloads (the zip, the setup program, the DLL's debug file), in
# sha256sum's format.
get_filename_component(folder ${CPACK_VELTRAP_SETUP} DIRECTORY)
set(sums "")
foreach(file IN LISTS CPACK_PACKAGE_FILES ITEMS ${CPACK_VELTRAP_SETUP}
             ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}.dll.debug)
  get_filename_component(name ${file} NAME)
  file(SHA256 ${file} sum)
  string(APPEND sums "${sum}  ${name}\n")
endforeach()
file(WRITE ${folder}/SHA256SUMS "${sums}")

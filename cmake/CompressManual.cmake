# Run by CPack on the staged package tree before it is packed (see
# cmake/Package.cmake): compresses the manual page the way Debian keeps
# them, with gzip -9n so that the result does not depend on the build time.
file(GLOB_RECURSE _pages "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/share/man/man1/*.1")
foreach(_page IN LISTS _pages)
  execute_process(COMMAND gzip -9nf "${_page}" RESULT_VARIABLE _status)
  if(NOT _status EQUAL 0)
    message(FATAL_ERROR "gzip ${_page} failed")
  endif()
endforeach()

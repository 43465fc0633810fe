# Run by CPack on the staged package tree before it is packed (see
# cmake/Package.cmake): adds what Debian asks of every package besides the
# program's own files, under /usr/share: the copyright file (tovak's licence,
# the collection's own LICENSE template and the licences of the libraries
# linked into the executable), the changelog compressed with gzip -9n so that
# the result does not depend on the build time, the lintian overrides, and the
# marker that tells `update` that dpkg owns the executable
# (src/updater/lookup/package_owner.hpp).
set(_root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share")
set(_doc "${_root}/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${_doc}" "${_root}/lintian/overrides")

file(READ "${CPACK_TOVAK_COLLECTION_LICENCE}" _licence)
if(_licence STREQUAL "")
  message(FATAL_ERROR "The template collection has no LICENSE template, which the copyright file quotes")
endif()
# In a copyright file a licence text is indented by one space, and an empty
# line is written " .". (Text, not a CMake list: the licence holds ";".)
string(REGEX REPLACE "[ \t\r]+\n" "\n" _licence "${_licence}")
string(REGEX REPLACE "[ \t\r\n]+$" "" _licence "${_licence}")
string(REGEX REPLACE "^\n" ".\n" _licence "${_licence}")
while(_licence MATCHES "\n\n")
  string(REPLACE "\n\n" "\n.\n" _licence "${_licence}")
endwhile()
string(REPLACE "\n" "\n " TOVAK_COLLECTION_LICENCE " ${_licence}")

set(TOVAK_DEB_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(TOVAK_DEB_HOMEPAGE "${CPACK_DEBIAN_PACKAGE_HOMEPAGE}")
set(TOVAK_DEB_VERSION "${CPACK_PACKAGE_VERSION}")
set(TOVAK_VERSION "${CPACK_TOVAK_VERSION}")
set(TOVAK_COMMIT "${CPACK_TOVAK_COMMIT}")
# CMake takes the time from SOURCE_DATE_EPOCH when it is set.
string(TIMESTAMP TOVAK_DEB_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

configure_file("${CPACK_TOVAK_PACKAGING_DIR}/copyright.in" "${_doc}/copyright" @ONLY)
configure_file("${CPACK_TOVAK_PACKAGING_DIR}/changelog.in" "${_doc}/changelog" @ONLY)
execute_process(COMMAND gzip -9nf "${_doc}/changelog" RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  message(FATAL_ERROR "gzip ${_doc}/changelog failed")
endif()
configure_file("${CPACK_TOVAK_PACKAGING_DIR}/lintian-overrides"
  "${_root}/lintian/overrides/${CPACK_PACKAGE_NAME}" COPYONLY)
file(WRITE "${_root}/${CPACK_PACKAGE_NAME}/package-manager" "dpkg\n")
file(CHMOD "${_doc}/copyright" "${_doc}/changelog.gz" "${_root}/lintian/overrides/${CPACK_PACKAGE_NAME}"
  "${_root}/${CPACK_PACKAGE_NAME}/package-manager"
  PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

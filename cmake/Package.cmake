# The Debian package, built with `cpack -G DEB` from a configured build tree:
# tovak_<version>_<arch>.deb holding what cmake/Install.cmake installs under
# /usr.
#
# Dependencies come from two places. dpkg-shlibdeps reads the libraries the
# packaged executables are linked to (nothing for a static executable, and
# CPack then simply finds nothing to declare). The libraries that `update`
# opens with dlopen are invisible to it, and so is the C library of the update
# image carried inside the executable, so those are always declared here,
# with the minimums of cmake/Libraries.cmake.

# Debian orders "~" before anything, as semantic versioning orders a
# pre-release before its release: v1.0.0-rc.1 is 1.0.0~rc.1.
string(REPLACE "-" "~" TOVAK_DEB_VERSION "${TOVAK_VERSION_NUMBER}")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "tovak")
set(CPACK_PACKAGE_VERSION "${TOVAK_DEB_VERSION}")
set(CPACK_PACKAGE_VENDOR "${TOVAK_RELEASE_OWNER}")
set(TOVAK_DEB_MAINTAINER "tovak developers <tovak@${TOVAK_RELEASE_OWNER}.invalid>"
  CACHE STRING "The Debian package's Maintainer field: name <address>")
set(CPACK_PACKAGE_CONTACT "${TOVAK_DEB_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "keeps a project's .gitignore up to date from built-in templates")
# No line may begin with ".": Debian reads such a line as a control
# statement of the description.
set(CPACK_PACKAGE_DESCRIPTION
"tovak appends the entries of a project type's ignore template (Go, Java,
Rust, Unity, macOS and some 290 more, built in and available offline) to
the .gitignore of the current directory, leaving out every line the file
already holds and never rewriting what is there. It also adds hand-given
entries, lists, shows and searches the templates, and can update itself
from its latest release. Its messages are in Chinese.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY "tovak")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# CPack asks dpkg for the architecture, which names the building machine's;
# a cross build names its target's in Debian's terms.
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE "arm64")
  else()
    message(FATAL_ERROR "No Debian architecture known for a cross build to ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
endif()
set(CPACK_DEBIAN_PACKAGE_SECTION "vcs")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://github.com/${TOVAK_RELEASE_OWNER}/tovak")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(TOVAK_DEB_DEPENDS "${TOVAK_GLIBC_DEB} (>= ${TOVAK_GLIBC_FLOOR})")
foreach(library IN LISTS TOVAK_RUNTIME_LIBRARIES)
  list(APPEND TOVAK_DEB_DEPENDS "${TOVAK_${library}_DEB} (>= ${TOVAK_${library}_DEB_VERSION})")
endforeach()
list(JOIN TOVAK_DEB_DEPENDS ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
# Without it `update` cannot verify the release service's certificate.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
# Debian keeps manual pages compressed, and wants the copyright file, the
# changelog and the lintian overrides, which only the package has: done on
# the staged tree so that `cmake --install` installs just the program's files.
set(CPACK_TOVAK_PACKAGING_DIR "${CMAKE_SOURCE_DIR}/packaging/debian")
set(CPACK_TOVAK_COLLECTION_LICENCE "${TOVAK_COLLECTION_LICENCE}")
set(CPACK_TOVAK_VERSION "${TOVAK_VERSION}")
set(CPACK_TOVAK_COMMIT "${TOVAK_COMMIT}")
set(CPACK_PRE_BUILD_SCRIPTS
  "${CMAKE_CURRENT_LIST_DIR}/CompressManual.cmake"
  "${CMAKE_CURRENT_LIST_DIR}/DebianFiles.cmake")

include(CPack)

# The libraries that `tovak update` needs at run time, and the oldest
# version of each it runs with: the one list that the update image's code
# (through build_info.hpp), the Debian package's Depends (cmake/Package.cmake),
# the README's table of where tovak runs and the other packages' requirements
# are made from or checked against (tests/docs/test_architecture_map.py).
#
# The static executable needs no library at all. Its update image, which it
# carries and starts for `update` (src/updater/handover/update_image.hpp), is linked
# against the GNU C library only, and opens the others with dlopen by their
# sonames (src/updater/libraries/*_api.cpp), so no tool that reads the executable can
# see them: they are declared from here.
#
# The minimums are the versions of the oldest systems that `update` is made
# for: RHEL 8 (libcurl 7.61.1, libarchive 3.3.3, libsodium 1.0.18 from
# EPEL), Ubuntu 20.04 and Debian 11, which ship the same or newer. The code
# keeps to them: each function and option it uses carries, beside it in
# curl_api.hpp, archive_api.hpp, sodium_api.hpp and http.cpp, the version
# that brought it, all older than these; the one newer option
# (CURLOPT_PROTOCOLS_STR, 7.85) has a fallback with the same meaning, which
# tests/update/test_update_old_libcurl.py exercises. An older library may
# well work, but nothing shows that it does, so none is promised.

# The GNU C library from which on the update image runs, whichever one it is
# built with (cmake/OldGlibc.cmake makes the link prove it). It reaches the
# code (build_info::k_glibc_floor, in the text of `update` where the image
# cannot start), the package and the tests.
set(TOVAK_GLIBC_FLOOR "2.17")
set(TOVAK_GLIBC_SONAME "libc.so.6")
set(TOVAK_GLIBC_DEB "libc6")

# tovak_runtime_library(ID NAME name VERSION v SONAME file DEB package
#                       [DEB_VERSION v]): one library that the image opens.
# Sets TOVAK_<ID>_NAME, _VERSION, _SONAME, _DEB and _DEB_VERSION (the
# Debian form of the version, with an epoch where Debian's has one), and
# adds ID to TOVAK_RUNTIME_LIBRARIES.
macro(tovak_runtime_library id)
  cmake_parse_arguments(_lib "" "NAME;VERSION;SONAME;DEB;DEB_VERSION" "" ${ARGN})
  set(TOVAK_${id}_NAME "${_lib_NAME}")
  set(TOVAK_${id}_VERSION "${_lib_VERSION}")
  set(TOVAK_${id}_SONAME "${_lib_SONAME}")
  set(TOVAK_${id}_DEB "${_lib_DEB}")
  if(_lib_DEB_VERSION)
    set(TOVAK_${id}_DEB_VERSION "${_lib_DEB_VERSION}")
  else()
    set(TOVAK_${id}_DEB_VERSION "${_lib_VERSION}")
  endif()
  list(APPEND TOVAK_RUNTIME_LIBRARIES ${id})
endmacro()

set(TOVAK_RUNTIME_LIBRARIES "")
tovak_runtime_library(LIBCURL    NAME libcurl    VERSION 7.61   SONAME libcurl.so.4     DEB libcurl4)
tovak_runtime_library(LIBARCHIVE NAME libarchive VERSION 3.3    SONAME libarchive.so.13 DEB libarchive13)
tovak_runtime_library(LIBSODIUM  NAME libsodium  VERSION 1.0.18 SONAME libsodium.so.23  DEB libsodium23)
# zlib's CRC-32, for the gzip check that libarchive leaves out; every zlib
# has it, and libarchive itself is linked to zlib.
tovak_runtime_library(ZLIB       NAME zlib       VERSION 1.2.0  SONAME libz.so.1        DEB zlib1g
                      DEB_VERSION 1:1.2.0)

# The same list for the scripts (the release's other packages in
# scripts/release-channels.bash, the packages scripts/check-fresh installs):
# one line "SONAME VERSION DEB" each, the C library first.
set(_tovak_runtime_lines "${TOVAK_GLIBC_SONAME} ${TOVAK_GLIBC_FLOOR} ${TOVAK_GLIBC_DEB}\n")
foreach(_tovak_lib IN LISTS TOVAK_RUNTIME_LIBRARIES)
  string(APPEND _tovak_runtime_lines
    "${TOVAK_${_tovak_lib}_SONAME} ${TOVAK_${_tovak_lib}_VERSION} ${TOVAK_${_tovak_lib}_DEB}\n")
endforeach()
file(WRITE "${CMAKE_BINARY_DIR}/runtime-libraries.txt" "${_tovak_runtime_lines}")

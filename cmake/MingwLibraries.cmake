# The libraries of the Windows build (cmake/x86_64-w64-mingw32.cmake),
# which Debian ships for Linux only: built here for mingw-w64 from Debian's
# own source packages, at the versions Debian 12 ships, so that the Windows
# executable links the same code as the Linux one. Nothing comes from
# anywhere but Debian's archive.
#
# Each is fetched with `apt-get source` (which checks it against the
# archive's signed index; scripts/setup --target windows adds the deb-src
# entry it needs), unpacked with Debian's patches applied, built as a static
# library and installed into debian-libraries/ of the build tree, when the
# tree is configured. A stamp per version keeps a later configuration from
# doing it again; a change of version here builds the new one.
#
# The header-only libraries (fmt, RapidJSON, tl-expected) are the build
# machine's Debian packages: their directories are linked into
# debian-libraries/include, so that the cross compiler never searches
# /usr/include, whose C library headers are the machine's own.

set(TOVAK_MINGW_PREFIX "${CMAKE_BINARY_DIR}/debian-libraries")
set(_tovak_sources "${TOVAK_MINGW_PREFIX}/sources")
list(APPEND CMAKE_FIND_ROOT_PATH "${TOVAK_MINGW_PREFIX}")

# tovak_debian_library(PACKAGE VERSION DIRECTORY [PREPARE COMMAND...]
#                      [CMAKE_ARGS ARG...]): the source package PACKAGE at
# VERSION, which unpacks into DIRECTORY, built with its own CMake build;
# COMMAND runs in the unpacked tree first.
function(tovak_debian_library package version directory)
  cmake_parse_arguments(_lib "" "" "PREPARE;CMAKE_ARGS" ${ARGN})
  string(REPLACE ":" "%3a" stamp "${package}_${version}")
  set(stamp "${TOVAK_MINGW_PREFIX}/${stamp}.installed")
  if(EXISTS "${stamp}")
    return()
  endif()
  message(STATUS "Building ${package} ${version} for mingw-w64 from Debian's source package")
  file(MAKE_DIRECTORY "${_tovak_sources}")
  # The Debian revision is the file name's; an epoch is not.
  string(REGEX REPLACE "^[0-9]+:" "" file_version "${version}")
  set(dsc "${_tovak_sources}/${package}_${file_version}.dsc")
  if(NOT EXISTS "${dsc}")
    execute_process(COMMAND apt-get source --download-only -q "${package}=${version}"
      WORKING_DIRECTORY "${_tovak_sources}" RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "apt-get source ${package}=${version} failed (scripts/setup --target windows "
        "adds the deb-src entry it needs):\n${log}")
    endif()
  endif()
  set(tree "${_tovak_sources}/${directory}")
  file(REMOVE_RECURSE "${tree}" "${tree}-build")
  execute_process(COMMAND dpkg-source -x "${dsc}" "${tree}"
    RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "dpkg-source -x ${dsc} failed:\n${log}")
  endif()
  if(_lib_PREPARE)
    execute_process(COMMAND ${_lib_PREPARE} WORKING_DIRECTORY "${tree}"
      RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Preparing ${package} failed:\n${log}")
    endif()
  endif()
  foreach(step IN ITEMS configure build install)
    if(step STREQUAL configure)
      set(command "${CMAKE_COMMAND}" -S "${tree}" -B "${tree}-build" -G Ninja
        "-DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE}" -DCMAKE_BUILD_TYPE=Release
        -DBUILD_SHARED_LIBS=OFF "-DCMAKE_INSTALL_PREFIX=${TOVAK_MINGW_PREFIX}"
        # tovak's own flags: a release build's maps the build tree's path
        # out of the file names that RE2's log lines keep.
        "-DCMAKE_C_FLAGS=${CMAKE_C_FLAGS}" "-DCMAKE_CXX_FLAGS=${CMAKE_CXX_FLAGS}" ${_lib_CMAKE_ARGS})
    elseif(step STREQUAL build)
      set(command "${CMAKE_COMMAND}" --build "${tree}-build")
    else()
      set(command "${CMAKE_COMMAND}" --install "${tree}-build")
    endif()
    execute_process(COMMAND ${command} RESULT_VARIABLE status OUTPUT_VARIABLE log ERROR_VARIABLE log)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Building ${package} for mingw-w64 failed (${step}):\n${log}")
    endif()
  endforeach()
  file(REMOVE_RECURSE "${tree}-build")
  file(TOUCH "${stamp}")
endfunction()

tovak_debian_library(utf8proc 2.8.0-1 utf8proc
  CMAKE_ARGS -DUTF8PROC_ENABLE_TESTING=OFF)
# The source package leaves out RE2's generated tables; Debian's build makes
# them from its Unicode data (unicode-data), as here.
find_program(TOVAK_PERL perl REQUIRED)
find_program(TOVAK_PYTHON3 python3 REQUIRED)
tovak_debian_library(re2 20220601+dfsg-1 re2
  PREPARE sh -c "\"$0\" re2/make_perl_groups.pl > re2/perl_groups.cc \
    && \"$1\" re2/make_unicode_casefold.py > re2/unicode_casefold.cc \
    && \"$1\" re2/make_unicode_groups.py > re2/unicode_groups.cc" "${TOVAK_PERL}" "${TOVAK_PYTHON3}"
  CMAKE_ARGS -DRE2_BUILD_TESTING=OFF)

# The header-only libraries.
foreach(_tovak_headers IN ITEMS fmt rapidjson tl)
  if(NOT IS_DIRECTORY "/usr/include/${_tovak_headers}")
    message(FATAL_ERROR "/usr/include/${_tovak_headers} is missing (scripts/setup installs its package)")
  endif()
  file(MAKE_DIRECTORY "${TOVAK_MINGW_PREFIX}/include")
  file(CREATE_LINK "/usr/include/${_tovak_headers}" "${TOVAK_MINGW_PREFIX}/include/${_tovak_headers}" SYMBOLIC)
endforeach()
# utf8proc.h declares its functions as imported from a DLL unless told that
# the library is static.
add_compile_definitions(UTF8PROC_STATIC)
include_directories(SYSTEM "${TOVAK_MINGW_PREFIX}/include")

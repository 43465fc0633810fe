# The build-time programs of the Windows build, built for the machine that
# builds. The Windows executables run only under wine, whose Windows paths
# (Z:\work\...) the embed tool would write into the dependency file that
# ninja reads; so the cross build to Windows configures the same sources for
# this machine in host-tools/ of its tree and builds the tool there (ninja
# runs that build each time, which does nothing when nothing changed). The
# collection's table is the same bytes on every system.
#
# Included: defines the executable target tovak_embed, imported from
# host-tools/.
include(ExternalProject)

set(_tovak_host_dir "${CMAKE_BINARY_DIR}/host-tools")
set(_tovak_host_embed "${_tovak_host_dir}/tovak_embed")
ExternalProject_Add(tovak_host_tools
  SOURCE_DIR "${CMAKE_SOURCE_DIR}"
  BINARY_DIR "${_tovak_host_dir}"
  CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DTOVAK_TESTS=OFF "-DTOVAK_TEMPLATES:PATH=${TOVAK_TEMPLATES}"
             "-DCMAKE_COMPILE_WARNING_AS_ERROR=${CMAKE_COMPILE_WARNING_AS_ERROR}"
  BUILD_COMMAND "${CMAKE_COMMAND}" --build "${_tovak_host_dir}" --target tovak_embed
  BUILD_BYPRODUCTS "${_tovak_host_embed}"
  BUILD_ALWAYS ON
  INSTALL_COMMAND "")

add_executable(tovak_embed IMPORTED GLOBAL)
set_target_properties(tovak_embed PROPERTIES IMPORTED_LOCATION "${_tovak_host_embed}")
add_dependencies(tovak_embed tovak_host_tools)

# The update image runs on every GNU C library from TOVAK_GLIBC_FLOOR on,
# although it is built against this system's newer one. It is linked against
# stand-ins for the C library: shared objects that carry only the names the
# floor version already had, each at the newest version not above the floor,
# and no code. The program then binds every C library reference to an old
# version, and a reference to anything newer is a link error, whether it
# comes from tovak's own code, libstdc++.a or libgcc_eh.a. The stand-ins are
# used for the link only; at run time the system's own libraries are loaded.
#
# Names that moved into libc.so.6 later (the dl* functions of libdl.so.2 and
# the threads functions of libpthread.so.0, both merged in 2.34) get
# stand-ins of their old files, so that the image asks those files for them
# as the old libraries expect. What the image needs beyond the floor is
# src/update_image_libc.c's.
#
# The floor (TOVAK_GLIBC_FLOOR, cmake/Libraries.cmake) is the same on every
# architecture: on aarch64 the C library's first version is the floor
# itself, on x86_64 (2.2.5) the names reach further back; nothing here
# depends on that.
#
# tovak_old_glibc_sysroot(OUT_DIR OUT_TARGET): makes the stand-ins in
# OUT_DIR at build time (target OUT_TARGET) from the C library that the
# compiler links against.
function(tovak_old_glibc_sysroot out_dir out_target)
  set(dir "${CMAKE_BINARY_DIR}/old-glibc")
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=libc.so.6
    OUTPUT_VARIABLE libc OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=libc_nonshared.a
    OUTPUT_VARIABLE nonshared OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT IS_ABSOLUTE "${libc}" OR NOT EXISTS "${libc}")
    message(FATAL_ERROR "The C compiler names no libc.so.6 (got \"${libc}\"): "
      "the update image needs the GNU C library to link against")
  endif()
  # The dynamic loader, which defines a few names too (__tls_get_addr): the
  # one the C library's link script names.
  execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=libc.so
    OUTPUT_VARIABLE libc_script OUTPUT_STRIP_TRAILING_WHITESPACE)
  file(READ "${libc_script}" libc_script)
  if(NOT libc_script MATCHES "AS_NEEDED *\\( *([^ )]+)")
    message(FATAL_ERROR "The C library's link script names no dynamic loader")
  endif()
  set(loader "${CMAKE_MATCH_1}")
  if(NOT CMAKE_OBJDUMP)
    message(FATAL_ERROR "objdump (binutils) is needed to build the update image")
  endif()
  set(outputs "${dir}/libc.so" "${dir}/libc.so.6" "${dir}/libdl.so" "${dir}/libdl.so.2"
              "${dir}/libpthread.so" "${dir}/libpthread.so.0" "${dir}/libm.so" "${dir}/ld.so")
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND "${CMAKE_COMMAND}" "-DOBJDUMP=${CMAKE_OBJDUMP}" "-DCC=${CMAKE_C_COMPILER}"
            "-DLIBC=${libc}" "-DLOADER=${loader}" "-DNONSHARED=${nonshared}" "-DFLOOR=${TOVAK_GLIBC_FLOOR}"
            "-DDIR=${dir}" -P "${CMAKE_SOURCE_DIR}/cmake/OldGlibcStubs.cmake"
    DEPENDS "${CMAKE_SOURCE_DIR}/cmake/OldGlibcStubs.cmake" "${libc}" "${loader}"
    COMMENT "Making the GNU C library ${TOVAK_GLIBC_FLOOR} stand-ins for the update image"
    VERBATIM)
  add_custom_target(tovak_old_glibc DEPENDS ${outputs})
  set(${out_dir} "${dir}" PARENT_SCOPE)
  set(${out_target} tovak_old_glibc PARENT_SCOPE)
endfunction()

# tovak_embed_file(SYMBOL FILE OUT_SOURCE [NAME]): an assembler source
# (generated/NAME.S, NAME defaulting to SYMBOL) that carries the bytes of FILE
# (made by the build) as the symbols SYMBOL and SYMBOL_end, rebuilt whenever
# FILE changes. Its path is stored in OUT_SOURCE. The assembler's form is
# the target's: ELF (cmake/embed_file.S.in), or COFF on Windows
# (cmake/embed_file_coff.S.in).
function(tovak_embed_file symbol file out_source)
  set(EMBED_SYMBOL "${symbol}")
  set(EMBED_FILE "${file}")
  set(name "${symbol}")
  if(ARGC GREATER 3)
    set(name "${ARGV3}")
  endif()
  set(source "${CMAKE_BINARY_DIR}/generated/${name}.S")
  set(template embed_file.S.in)
  if(WIN32)
    set(template embed_file_coff.S.in)
  endif()
  configure_file("${CMAKE_SOURCE_DIR}/cmake/${template}" "${source}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${file}")
  set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

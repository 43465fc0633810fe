# tovak_embed_file(SYMBOL FILE OUT_SOURCE): an assembler source that carries
# the bytes of FILE (made by the build) as the symbols SYMBOL and SYMBOL_end,
# rebuilt whenever FILE changes. Its path is stored in OUT_SOURCE.
function(tovak_embed_file symbol file out_source)
  set(EMBED_SYMBOL "${symbol}")
  set(EMBED_FILE "${file}")
  set(source "${CMAKE_BINARY_DIR}/generated/${symbol}.S")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/embed_file.S.in" "${source}" @ONLY)
  set_source_files_properties("${source}" PROPERTIES OBJECT_DEPENDS "${file}")
  set(${out_source} "${source}" PARENT_SCOPE)
endfunction()

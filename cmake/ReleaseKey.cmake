# The generated source that holds the release signing key (see
# src/updater/verification/release_key.hpp).
#
# Included: defines tovak_write_release_key(KEY ORIGIN OUT).
# As a script (cmake -DPUBLIC_KEY_FILE=... -DOUT=... -P ReleaseKey.cmake):
# writes OUT from the key line of a minisign public key file.

set(_tovak_release_key_template "${CMAKE_CURRENT_LIST_DIR}/../src/updater/verification/release_key.cpp.in")

# Writes OUT with KEY, the key line of a minisign public key (56 base64
# characters) or empty for none; ORIGIN names where it came from.
function(tovak_write_release_key key origin out)
  if(NOT key STREQUAL "" AND NOT key MATCHES "^[A-Za-z0-9+/]+$")
    message(FATAL_ERROR "${origin}: '${key}' is not the key line of a minisign public key")
  endif()
  string(LENGTH "${key}" length)
  if(NOT key STREQUAL "" AND NOT length EQUAL 56)
    message(FATAL_ERROR "${origin}: '${key}' is not the key line of a minisign public key")
  endif()
  set(TOVAK_KEY "${key}")
  set(TOVAK_KEY_ORIGIN "${origin}")
  configure_file("${_tovak_release_key_template}" "${out}" @ONLY)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  # The second line of the public key file is the key line.
  file(STRINGS "${PUBLIC_KEY_FILE}" lines)
  list(GET lines 1 key)
  get_filename_component(name "${PUBLIC_KEY_FILE}" NAME)
  tovak_write_release_key("${key}" "${name}" "${OUT}")
endif()

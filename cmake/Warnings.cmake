# Warnings for our own code only; third-party headers are included as SYSTEM.
add_library(tovak_warnings INTERFACE)
target_compile_options(tovak_warnings INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor
    -Woverloaded-virtual -Wformat=2 -Wimplicit-fallthrough -Wcast-qual>)

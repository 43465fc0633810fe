# tovak's own code reports failures as values (util::Expected, TRY) and
# never throws, tries or catches: it is compiled with -fno-exceptions, so
# that any `throw`, `try` or `catch` in src/ or tools/ fails the build.
#
# The libraries allow it. libstdc++'s headers turn their throws into calls
# of its __throw_* functions; fmt's headers (and its compiled part,
# src/util/fmt_library.cpp) see exceptions are off and stop on an error
# where they would throw; RE2's interface uses none. What those libraries
# still throw from their compiled code (std::bad_alloc) was never caught
# here, so it ends the process as before. The tests and the fuzz targets
# keep exceptions: GoogleTest and libFuzzer are not ours to change.
add_library(tovak_no_exceptions INTERFACE)
target_compile_options(tovak_no_exceptions INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>)

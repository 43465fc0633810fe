# Where `cmake --install` and the Debian package put tovak: the executable,
# its manual page and the completion scripts, each in the place the tool that
# reads it looks by default (man, bash-completion's on-demand loader, zsh's
# vendor functions, fish's vendor completions).
include(GNUInstallDirs)

install(TARGETS tovak RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${TOVAK_MANUAL_PAGE}" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES completions/tovak.bash
  DESTINATION "${CMAKE_INSTALL_DATADIR}/bash-completion/completions"
  RENAME tovak)
install(FILES completions/_tovak
  DESTINATION "${CMAKE_INSTALL_DATADIR}/zsh/vendor-completions")
install(FILES completions/tovak.fish
  DESTINATION "${CMAKE_INSTALL_DATADIR}/fish/vendor_completions.d")

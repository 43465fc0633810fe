"""What an installation of tovak consists of: each installed file, relative
to the prefix, with the file of the source tree it is a copy of (None for
the executable)."""

INSTALLED = {
    "bin/tovak": None,
    "share/man/man1/tovak.1": "man/tovak.1",
    "share/bash-completion/completions/tovak": "completions/tovak.bash",
    "share/zsh/vendor-completions/_tovak": "completions/_tovak",
    "share/fish/vendor_completions.d/tovak.fish": "completions/tovak.fish",
}

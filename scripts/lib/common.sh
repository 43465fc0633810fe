# The helpers the scripts share (those of scripts/, packaging/npm/pack and
# the benchmarks of bench/); sourced, never run. The calling script's own
# name (its file name, or `me` as it sets it after sourcing) starts every
# line they say.
#
#   . "$root/scripts/lib/common.sh"

me=${0##*/}

# Says why the script stops, on standard error, and stops it with status 1.
die() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 1
}

# Says how the script was called wrongly, on standard error, and stops it
# with status 2.
misuse() {
  printf '%s: %s\n' "$me" "$*" >&2
  exit 2
}

# logged LOG COMMAND...: runs COMMAND with no standard input and its output
# in the file LOG. When it fails, shows LOG and what failed on standard
# error, and returns 1 (which ends a script under `set -e`).
logged() {
  local log=$1
  shift
  if ! "$@" </dev/null >"$log" 2>&1; then
    cat "$log" >&2
    printf '%s: failed: %s\n' "$me" "$*" >&2
    return 1
  fi
}

# cache_value BUILD NAME: NAME's value in the CMake cache of the build
# directory BUILD.
cache_value() {
  sed -n "s/^$2:[A-Z]*=//p" "$1/CMakeCache.txt"
}

# as_root COMMAND...: runs COMMAND as root: directly when this is root, else
# through sudo, which must not ask for a password.
as_root() {
  if [ "$(id -u)" = 0 ]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo --non-interactive "$@"
  else
    printf '%s: need root (or sudo) to run %s\n' "$me" "$*" >&2
    return 1
  fi
}

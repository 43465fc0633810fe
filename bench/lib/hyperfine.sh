# Reading hyperfine's CSV exports (--export-csv), for the benchmarks;
# sourced, never run.
#
#   . "$root/bench/lib/hyperfine.sh"

# hyperfine_column COLUMN NAME CSV...: field COLUMN of the command named
# NAME in the exports CSV... (4 is the median, 7 the minimum, in seconds).
hyperfine_column() {
  local column=$1 name=$2
  shift 2
  awk -F, -v column="$column" -v name="$name" '$1 == name { print $column }' "$@"
}

# median NAME CSV...: the median time of the command named NAME. Other work
# on the machine shows up as outliers, which move the mean far more than the
# median.
median() {
  hyperfine_column 4 "$@"
}

# minimum NAME CSV...: its shortest time, the cost with no interference at
# all.
minimum() {
  hyperfine_column 7 "$@"
}

# Sourced by the docgen test scripts (never run on its own): the scratch
# folder, failure counting and the fixtures more than one script builds.

# A scratch folder in $scratch, removed however the script ends.
make_scratch() {
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
}

# Failures are counted so one run reports every broken case.
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
check() {  # message, then a command that must succeed
  local message=$1
  shift
  if ! "$@"; then fail "$message"; fi
}
# The script's status: 1 when any case failed.
finish() {
  if ((failures > 0)); then exit 1; fi
}

# A small Zorv file with a documented struct and enum, a method, a constant
# and an undocumented public function, written to $1.
write_shapes_zorv() {
  cat >"$1" <<'ZORV'
/// A 2D point.
export struct Point {
    x,
    y,
    func norm(scale) {
        return scale
    }
}

/// Colors.
enum Color {
    Red,
    Green,
}

const LIMIT = 3

export func run() {
    print(LIMIT)
}
ZORV
}

# Sourced by the scripts of this folder. They run from the project's root.
# shellcheck shell=bash
set -euo pipefail

fail() {
  echo "error: $*" >&2
  exit 1
}

# Runs a command, and shows what it printed only if it fails.
quietly() {
  local output
  output=$("$@" 2>&1) && return
  printf '%s\n' "$output" >&2
  return 1
}

# Waits until no other script holds the lock of that name, and holds it until this one ends or takes another.
lock() {
  mkdir -p build/locks
  exec 9>"build/locks/$1"
  flock 9
}

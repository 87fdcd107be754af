#!/bin/sh
# The tests of one test program must leave the build folder (which holds every test's working
# folder) as they found it: "before" lists it ahead of the program's first test, "after" lists it
# again once its last test ended and fails on any file made, removed or rewritten meanwhile.
# What ctest keeps for itself (Testing/) is left out.
#   folder_check.sh before|after <build folder> <test program>
set -eu
mode=$1
dir=$2
name=$3
keep="$dir/Testing/folder-check"
mkdir -p "$keep"

list() {
  (cd "$dir" && find . -path ./Testing -prune -o -printf '%p %y %s %T@\n' | LC_ALL=C sort)
}

case "$mode" in
  before)
    list > "$keep/$name.before"
    ;;
  after)
    if [ ! -f "$keep/$name.before" ]; then
      echo "no listing was taken before the tests of $name ran" >&2
      exit 1
    fi
    list > "$keep/$name.after"
    if ! cmp -s "$keep/$name.before" "$keep/$name.after"; then
      echo "The build folder $dir changed while the tests of $name ran"
      echo "(< as it was before, > as it is after; path, type, size, modification time):"
      diff "$keep/$name.before" "$keep/$name.after" | grep '^[<>]' || true
      exit 1
    fi
    ;;
  *)
    echo "usage: folder_check.sh before|after <build folder> <test program>" >&2
    exit 2
    ;;
esac

#!/usr/bin/env bash
# Formats every C++ source file of the tree with the style in .clang-format,
# installing clang-format first where it is missing (Debian, as the other
# set-up scripts do). Run it before a commit, or over a branch before it is
# merged, so that every branch is laid out alike.
#
# usage: scripts/format.sh           format the tree in place
#        scripts/format.sh --check   only list the files it would change (exit 1 when any)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
. "$ROOT/scripts/deps.sh"
if ! command -v clang-format >/dev/null; then
    KELXFER_PACKAGES="clang-format"
    kelxfer_install_deps
fi

mapfile -t files < <(git ls-files -- '*.cpp' '*.h' 2>/dev/null || find src suite tests bench fuzz -name '*.cpp' -o -name '*.h' 2>/dev/null)
if [ "${1:-}" = "--check" ]; then
    changed=0
    for f in "${files[@]}"; do
        if ! clang-format --style=file "$f" | cmp -s - "$f"; then
            echo "$f"
            changed=1
        fi
    done
    exit $changed
fi
clang-format --style=file -i "${files[@]}"

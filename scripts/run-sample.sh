#!/usr/bin/env bash
# Builds kelxfer and runs it on a sample set-up (settings, printer SETUP
# table and a sample database, as kelinit writes them) in a scratch folder.
#
# usage: scripts/run-sample.sh [FOLDER]   (default: a new folder under /tmp)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
. "$ROOT/scripts/deps.sh"
kelxfer_install_deps

BUILD=${KELXFER_BUILD:-$ROOT/build}
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$BUILD" kelxfer kelmenu kelinit

DIR=${1:-$(mktemp -d "${TMPDIR:-/tmp}/kelxfer-sample-XXXXXX")}
mkdir -p "$DIR"
cd "$DIR"
unset KELDORA_SETTINGS KELDORA_KELMENU KELDORA_KELINIT KELDORA_KELXFER
if [ ! -f KELDORA.SET ]; then
    # kelinit sets the folder up; it would then start kelmenu, which is
    # skipped here so that the program itself comes up.
    KELDORA_KELMENU="$(type -P true)" "$BUILD/kelinit"
fi
where="Sample set-up in $DIR; F9 leaves to kelmenu, Q there quits."
echo "$where"
# The full screen covers what was said before it: said again at the end.
status=0
"$BUILD/kelxfer" || status=$?
echo "$where"
exit "$status"

#!/usr/bin/env bash
# End to end in a real terminal (tmux, 80 x 25), the stand-in suite as a
# user works without the rest of it: the sample exported (F4) and imported
# into itself (F5) leaves an index that export refuses, until kelmenu's
# "2  Rebuild the name index" makes it again; an export in index order then
# lists every person, old and new, in name order. `kelinit --empty --long`
# sets up an empty database, which takes the same import, and refuses to
# replace a database that is there.
#
# usage: newdatabase.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e newdatabase"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"

# The suite in a folder, from kelinit with its arguments; Q in kelmenu
# ends the session's program.
suite() {
    local dir=$1
    shift
    mkdir -p "$WORK/$dir"
    e2e_run 80 25 \
        "cd '$WORK/$dir' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
         '$BIN/kelinit' $*; echo \"suite-exit=\$?\"; sleep 600"
    waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
    cd "$WORK/$dir" || exit 1
}
tokelxfer() {
    keys 1
    waituntil "the kelxfer menu" 30 onmenu
}
tokelmenu() {
    keys F9
    waituntil "kelmenu" 30 shows "2  Rebuild the name index"
}
# F4 of all persons in that order, to its end.
exportall() {
    e2e_export "$1"
    waituntil "the end of the export" 30 shows "Export Finished at "
    keys Space
    waituntil "the menu after the export" 10 gone "Export Finished"
}
# F5 of KELXFER.TXT; $1 is the first new id, announced unless it is 1.
importfile() {
    keys F5
    if [ "$1" != 1 ]; then
        waituntil "the first new id" 10 shows "Imported Name Records will begin with ID=$1..."
        keys Space
    fi
    waituntil "the marriage limit" 10 shows "Enter Maximum # Marriage Records to IMPORT:"
    keys Enter
    waituntil "the printing question" 10 shows "Print Unprocessed Data Lines? (Y/N)"
    keys n
    waituntil "the header panel" 10 shows "Continue with Import?...(Y/N)"
    keys y
    waituntil "the end of the import" 30 shows "Import Finished at "
    keys Space
    waituntil "the menu after the import" 10 gone "Import Finished"
}
rebuild() {
    keys 2
    waituntil "the rebuilt index" 10 shows "Name Index Rebuilt at "
    shows "Persons indexed:  $1 in name order" || fail "the index does not count $1 persons"
    shows "Persons selected: none of $1" || fail "the selection does not cover $1 persons"
    keys Space
    waituntil "kelmenu after the rebuild" 10 shows "PRESS Key to Select Option"
}
names() { tr -d '\r' <KELXFER.TXT | sed -n 's/^1NM //p'; }
int16() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }

# ---- the sample imported into itself, then the index rebuilt ----
suite sample
tokelxfer
exportall 2
cp KELXFER.TXT sample.txt
importfile 14
keys F4
waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
keys 1
waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
keys 1
waituntil "the refused index" 10 shows "Incomplete INDEX File..."
keys Space
waituntil "the order question again" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
keys Escape
waituntil "the menu after Esc" 10 onmenu
tokelmenu
rebuild 26
[ "$(int16 KELINDX.DAT 12)" = 26 ] || fail "ixcount is not 26"
[ "$(int16 KELSELW.DAT 13)" = 26 ] || fail "selcount is not 26"
ls ./*.tmp >/dev/null 2>&1 && fail "a temporary file was left: $(ls ./*.tmp)"
tokelxfer
exportall 1
names >names.txt
[ "$(wc -l <names.txt)" = 26 ] || fail "the export in index order has $(wc -l <names.txt) persons, not 26"
LC_ALL=C sort -c names.txt 2>/dev/null || fail "not in name order: $(tr '\n' '|' <names.txt)"
# Every name twice: the sample's person and the one imported.
once=$(uniq -c names.txt | awk '$1 != 2')
[ -z "$once" ] || fail "a person is not there twice: $once"
tokelmenu
keys q
waituntil "the suite to end" 10 shows "suite-exit=0"

# ---- an empty database, Long addresses, and the sample imported into it ----
suite empty --empty --long
[ "$(size KELNAME.DAT) $(size KELADDR.DAT) $(size KELMISC.DAT) $(size KELINDX.DAT)" = "100 152 50 28" ] ||
    fail "not control records and an index header alone: $(ls -l)"
[ -e KELSELW.DAT ] && fail "a SELECT work file was written"
[ "$(int16 KELADDR.DAT 1)" != 0 ] || fail "the ADDR file is not in the Long layout"
cp ../sample/sample.txt KELXFER.TXT
tokelxfer
importfile 1
tokelmenu
rebuild 13
keys q
waituntil "the suite to end" 10 shows "suite-exit=0"
cp KELNAME.DAT name.before
env -u KELDORA_SETTINGS KELDORA_KELMENU=/bin/false "$BIN/kelinit" --empty 2>refusal.txt
[ $? = 1 ] || fail "kelinit --empty over a database did not fail"
grep -qF "KELNAME.DAT exists" refusal.txt || fail "the refusal does not say so: $(cat refusal.txt)"
cmp -s KELNAME.DAT name.before || fail "kelinit --empty replaced the NAME file"

echo "e2e newdatabase: PASS"

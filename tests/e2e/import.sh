#!/usr/bin/env bash
# End to end in a real terminal (tmux, 80 x 25): the suite set up from an
# empty folder (kelinit writes the sample database), then F5 imports a
# transfer file written here by hand: the first new id is announced, the
# marriage limit is kept, unprocessed lines go to a spool file through
# KELDORA_LPT1, the header panel shows the announced count, and the import
# ends with "Import Finished at". A following export (F4) then carries the
# new persons and their family. Last, Esc stops the import of a transfer
# file that never ends.
#
# usage: import.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e import"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
     KELDORA_LPT1='$WORK/spool.prn' '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
    fail "tmux could not start a session"
tm set-option -t e2e remain-on-exit on >/dev/null 2>&1

waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
[ -f KELNAME.DAT ] || fail "kelinit wrote no sample database"
cp KELNAME.DAT name.before

# The transfer file: two new persons married to each other, one of them
# with a line the import does not know.
printf '%s\r\n' \
    '0HH' \
    '1HI 2 ' \
    '1HN E2E SENDER' \
    '0@1@II' \
    '1NM NEWMAN, ALICE' \
    '1SX F' \
    '1BD 19400102 ' \
    '1ZZ NOT A TAG' \
    '1OF @M1@' \
    '0@M1@FI' \
    '1HU @2@' \
    '1WF @1@' \
    '1MD 19610304' \
    '0@2@II' \
    '1NM NEWMAN, BERT' \
    '1SX M' \
    '1OF @M1@' \
    '0ND ' >KELXFER.TXT

keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"

keys F5
waituntil "the first new id" 10 shows "Imported Name Records will begin with ID=14..."
keys Space
waituntil "the marriage limit" 10 shows "Enter Maximum # Marriage Records to IMPORT:"
shows " 1000" || fail "the marriage limit does not show 1000"
keys Enter
waituntil "the printing question" 10 shows "Print Unprocessed Data Lines? (Y/N)"
keys y
waituntil "the header panel" 10 shows "Continue with Import?...(Y/N)"
shows "Transfer File Header Record" || fail "no header panel"
shows "E2E SENDER" || fail "the header's submitter is not shown"
shows "(# Name Recs=    2" || fail "the announced count is not shown"
keys y
waituntil "the end of the import" 30 shows "Import Finished at "
shows "Unprocessed Data Lines" || fail "no unprocessed-lines label"
keys Space
waituntil "the menu again" 10 shows "PRESS Function Key to Select Option"
screen | grep -qF "Unprocessed Data Lines" && fail "the unprocessed-lines label stayed"

[ -f spool.prn ] || fail "nothing was printed"
printf 'II=1     1ZZ NOT A TAG\r\n' | cmp -s - spool.prn || fail "the printout is not the unprocessed line: $(od -c spool.prn | head -3)"
cmp -s KELNAME.DAT name.before && fail "the NAME file did not change"

# F4: the new persons and their family go out again.
keys F4
waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
keys 1
waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
keys 2
waituntil "the mixed-case question" 10 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
keys n
waituntil "the header entry" 10 shows "Enter HEADER Record Information, then Press F1"
keys F1
waituntil "the end of the export" 60 shows "Export Finished at "
keys Space
waituntil "the menu again" 10 shows "PRESS Function Key to Select Option"

tr -d '\r' <KELXFER.TXT >lines.txt
grep -qxF '1HI 15 ' lines.txt || fail "the export does not count 15 persons"
grep -qxF "$(printf '1NM %-40s' 'NEWMAN, ALICE')" lines.txt || fail "Alice was not exported"
grep -qxF "$(printf '1NM %-40s' 'NEWMAN, BERT')" lines.txt || fail "Bert was not exported"
# Alice is person 14, Bert 15, and the family that joins them follows.
awk '/^0@14@II$/ {p = 1} p && /^1AF / {print; exit}' lines.txt | grep -qx '1AF 14 ' ||
    fail "Alice is not person 14"
alicefam=$(awk '/^0@14@II$/ {p = 1; next} p && /^0/ {exit} p && /^1OF / {print $2}' lines.txt)
[ -n "$alicefam" ] || fail "Alice has no family"
family=$(awk -v f="0${alicefam}FI" '$0 == f {p = 1; next} p && /^0/ {exit} p' lines.txt)
echo "$family" | grep -qxF '1HU @15@' || fail "Bert is not Alice's husband: $family"
echo "$family" | grep -qxF '1MD 19610304' || fail "the marriage date was lost: $family"

# F5 of a transfer file that never ends: Esc while it is read stops the
# import, and the database is as it was.
cp KELNAME.DAT name.before
rm -f KELXFER.TXT
ln -s /dev/zero KELXFER.TXT
keys F5
waituntil "the first new id" 10 shows "Imported Name Records will begin with ID=16..."
keys Space
waituntil "the marriage limit" 10 shows "Enter Maximum # Marriage Records to IMPORT:"
keys Enter
waituntil "the printing question" 10 shows "Print Unprocessed Data Lines? (Y/N)"
keys n
sleep 1
keys Escape
waituntil "the stopped import" 10 shows "Import Stopped by Esc...Database as Before..."
keys Space
waituntil "the menu again" 10 shows "PRESS Function Key to Select Option"
cmp -s KELNAME.DAT name.before || fail "the stopped import changed the NAME file"
rm -f KELXFER.TXT

keys F9
waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
keys q
waituntil "the suite to end" 10 shows "kelxfer-exit=0"

echo "e2e import: PASS"

#!/usr/bin/env bash
# End to end in a real terminal (tmux, 80 x 25): from an empty folder,
# kelxfer without settings starts kelinit, which writes the sample
# database and starts kelmenu; "1" starts kelxfer; F4 exports all records
# in id order with mixed case, a submitter's name typed into the header
# and F1. The transfer file must hold only the line forms of the format,
# CR LF ended, from "0HH" to "0ND ".
#
# usage: export.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e export"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
     '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
    fail "tmux could not start a session"
tm set-option -t e2e remain-on-exit on >/dev/null 2>&1

waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
[ -f KELNAME.DAT ] || fail "kelinit wrote no sample database"
keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"

# F4 and its questions: all records, id order, mixed case.
keys F4
waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
keys 1
waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
shows "Records selected for export" || fail "no count of the records selected"
keys 2
waituntil "the mixed-case question" 10 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
keys y
waituntil "the header entry" 10 shows "Enter HEADER Record Information, then Press F1"
shows "Transfer File Header Record" || fail "no header form"
keys "E2E TESTER"
waituntil "the name typed" 10 shows "E2E TESTER"
keys F1
waituntil "the end of the export" 60 shows "Export Finished at "
shows "Information to TRANSFER" || fail "the options panel did not come back"
keys Space
waituntil "the menu again" 10 shows "PRESS Function Key to Select Option"

[ -f KELXFER.TXT ] || fail "no transfer file written"
# Every line ends in CR LF: no line feed without its carriage return.
if LC_ALL=C grep -qv $'\r$' KELXFER.TXT; then
    fail "a line of the transfer file does not end in CR LF"
fi
tr -d '\r' <KELXFER.TXT >lines.txt
[ "$(head -n 1 lines.txt)" = "0HH" ] || fail "the file does not start with 0HH"
[ "$(tail -n 1 lines.txt)" = "0ND " ] || fail "the file does not end with 0ND and its blank"
grep -qxF "$(printf '1HN %-30s' 'E2E TESTER')" lines.txt || fail "no HN line with the submitter's name"
grep -qE '^1HI [0-9]+ $' lines.txt || fail "no HI line in the number form"
grep -qxF "$(printf '1NM %-40s' 'Ashdown, John William')" lines.txt || fail "names are not in mixed case"

# The line forms: header start, record starts, the number form of HI and
# AF, references, sub-record starts and field lines; levels 0 to 3.
bad=$(LC_ALL=C grep -vxE \
    -e '0HH' \
    -e '0ND ' \
    -e '0@[1-9][0-9]*@II' \
    -e '0@M[1-9][0-9]*@FI' \
    -e '1(HI|AF) [0-9]+ ' \
    -e '1(FA|MO)[ ]@[1-9][0-9]*@[ *?I]' \
    -e '1(FY|MY|OC|HU|WF)[ ]@[1-9][0-9]*@' \
    -e '1(OF|HO|WO)[ ]@M[1-9][0-9]*@' \
    -e '[12](ER|WR|MI|ME|AR) ' \
    -e '1(BD|DD) [0-9]{8}[ ?!@]' \
    -e '[1-3](DB|DE|MD) [0-9]{8}' \
    -e '1(TB|TD) [0-9]{4}' \
    -e '[1-3](HN|HA|HP|HS|HD|HC|CT|NM|US|SX|BP|DP|MS|PM|ES|PD|CM|EL|SU|DG|WT|MR|DI|AD|CY|ST|ZC|CN|PH) .*' \
    lines.txt | head -n 5)
[ -z "$bad" ] || fail "lines outside the transfer format: $bad"
long=$(awk 'length($0) > 80' lines.txt | head -n 3)
[ -z "$long" ] || fail "lines longer than 80 characters: $long"
persons=$(grep -c '^0@[0-9]*@II$' lines.txt)
declared=$(sed -n 's/^1HI \([0-9]*\) $/\1/p' lines.txt)
[ "$persons" = "$declared" ] || fail "HI says $declared persons, the file has $persons"
grep -q '^0@M1@FI$' lines.txt || fail "no family record"
grep -q '^2CM ' lines.txt || fail "no comment of a sub-record"
grep -q '^3AD ' lines.txt || fail "no address of a sub-record"

# F9 and Q: the suite ends.
keys F9
waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
keys q
waituntil "the suite to end" 10 shows "kelxfer-exit=0"

echo "e2e export: PASS"

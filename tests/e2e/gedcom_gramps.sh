#!/usr/bin/env bash
# End to end with a real consumer of the GEDCOM: the sample database,
# exported by F4 in a real terminal (tmux, 80 x 25) with mixed case, goes
# through kelged to GEDCOM; Gramps' command line imports it and exports its
# tree as GEDCOM again. Gramps must make no "Records not imported" note, and
# its file, read back by kelged, must hold the same persons (names, sex,
# birth and death dates and places, comments), couples (partners, marriage
# date and place) and parent links. The file kelged wrote comes back from
# kelged byte for byte.
#
# usage: gedcom_gramps.sh DIR   (DIR holds kelxfer, kelmenu, kelinit and kelged)
set -u

NAME="e2e gedcom gramps"
. "$(dirname "$0")/lib/session.bash"
. "$(dirname "$0")/lib/gedcom.bash"
gramps_or_skip
e2e_setup "$@"
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
     '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
    fail "tmux could not start a session"
tm set-option -t e2e remain-on-exit on >/dev/null 2>&1

waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"
keys F4
waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
keys 1
waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
keys 2
waituntil "the mixed-case question" 10 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
keys y
waituntil "the header entry" 10 shows "Enter HEADER Record Information, then Press F1"
keys "E2E SENDER"
keys F1
waituntil "the end of the export" 60 shows "Export Finished at "
keys Space
waituntil "the menu again" 10 onmenu
[ -s KELXFER.TXT ] || fail "no transfer file written"

"$BIN/kelged" to-gedcom KELXFER.TXT sample.ged 2>to.log || fail "kelged to-gedcom failed: $(cat to.log)"
grep -q "^kelged: wrote sample.ged: " to.log || fail "no summary: $(cat to.log)"
"$BIN/kelged" from-gedcom sample.ged again.txt 2>again.log || fail "kelged from-gedcom failed: $(cat again.log)"
cmp -s KELXFER.TXT again.txt || fail "the transfer file does not come back byte for byte: $(diff <(tr -d '\r' <KELXFER.TXT) <(tr -d '\r' <again.txt) | head -n 6)"

gramps_roundtrip sample.ged gramps.ged
"$BIN/kelged" from-gedcom gramps.ged back.txt 2>back.log || fail "kelged could not read Gramps' file: $(cat back.log)"
transfer_essentials KELXFER.TXT >sent.txt
transfer_essentials back.txt >came.txt
[ "$(wc -l <sent.txt)" -gt 60 ] || fail "too little was compared: $(wc -l <sent.txt) lines"
LC_ALL=C grep -aq "NOTE " sent.txt || fail "no comments were compared"
LC_ALL=C grep -aq "@FI 1MD " sent.txt || fail "no marriages were compared"
diff sent.txt came.txt >diff.txt || fail "Gramps' file holds other persons or couples: $(head -n 8 diff.txt)"

keys F9
waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
keys q
waituntil "the suite to end" 10 shows "kelxfer-exit=0"
echo "$NAME: PASS"

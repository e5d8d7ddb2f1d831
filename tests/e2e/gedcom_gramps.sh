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
suite_start
keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"
export_all y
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

suite_end
echo "$NAME: PASS"

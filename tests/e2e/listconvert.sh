#!/usr/bin/env bash
# End to end in a real terminal (tmux, 80 x 25), on the sample set-up that
# kelinit writes: F6 lists a transfer file on the screen (the heading, the
# level indent, the end of the report, a pause with a key and Esc there);
# F7 converts the sample ADDR file from Short to Long, keeping the old file
# as TEMPWORK.OAF, and back again; when the export is built, an export after
# the conversion still writes every address.
#
# usage: listconvert.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e listconvert"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"

crlf() { sed 's/$/\r/'; }
tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
     '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
    fail "tmux could not start a session"
tm set-option -t e2e remain-on-exit on >/dev/null 2>&1

# kelinit sets up the suite and its sample database, then kelmenu runs.
waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
[ -f KELADDR.DAT ] || fail "kelinit wrote no sample ADDR file"
keys 1
waituntil "the kelxfer menu" 30 onmenu

# ---- F6 on the screen (pdest is SCRN:, so no output question) ----
printf '%s\n' "0HH" "1SO KLD" "0@1@II" "1NM SMITH, JOHN" "1AR " "2AD 14 SUMNER STREET" "XNO LEVEL" "0ND " |
    crlf >KELXFER.TXT
keys F6
waituntil "the end of the report" 30 shows "END of REPORT..."
rowstarts 1 "Keldora: Transfer File Listing" || fail "no heading on row 1"
rowstarts 2 "Date Produced: [0-9][0-9]-[0-9][0-9]-[0-9][0-9][0-9][0-9]" || fail "no date on row 2"
rowstarts 4 "0HH" || fail "the first transfer line is not on row 4"
rowstarts 7 " 1NM SMITH, JOHN" || fail "a level-1 line is not indented by one column"
rowstarts 9 "  2AD 14 SUMNER STREET" || fail "a level-2 line is not indented by two columns"
rowstarts 10 "XNO LEVEL" || fail "a line without a level digit is indented"
shows "ENTER  (1)SCREEN" && fail "the output question was asked for SCRN:"
keys x
waituntil "the menu after the listing" 10 onmenu

# A long listing: a key pauses it, a key goes on, Esc there ends it.
seq -f '0LINE %06g' 1 300000 | crlf >KELXFER.TXT
keys F6
waituntil "the listing to start" 30 shows "Printing Exported Data Listing"
keys p
waituntil "the pause" 30 shows "Waiting..."
shows "END of REPORT..." && fail "the listing ended before the pause"
# The listing runs on so fast that it could end before the screen is looked
# at again: the key that goes on and the next pause are sent together, and
# the listing has gone on when the second pause stands at a later line.
lastline() { screen | grep -o '0LINE [0-9]*' | tail -1 | cut -c7-; }
first=$(lastline)
keys c p
waituntil "the listing to go on to a second pause" 30 \
    eval 'shows "Waiting..." && [ "$((10#$(lastline)))" -gt "$((10#$first))" ]'
keys Escape
waituntil "the end of the stopped report" 10 shows "END of REPORT..."
last=$(lastline)
[ -n "$last" ] && [ "$((10#$last))" -lt 300000 ] || fail "Esc at the pause did not stop the listing"
keys x
waituntil "the menu after the stopped listing" 10 onmenu

# ---- F7: Short to Long, the old file kept as TEMPWORK.OAF ----
cp KELADDR.DAT addr.short
count=$(int16at KELADDR.DAT 3)
[ "$(int16at KELADDR.DAT 1)" = 0 ] || fail "the sample ADDR file is not in the Short layout"
keys F7
waituntil "the layout question" 30 shows "Converting from Short to Long format Address File...Okay? (Y/N)"
keys y
waituntil "the backup question" 10 shows "Have you backed up file KELADDR.DAT?...(Y/N)"
keys y
waituntil "the end of the conversion" 30 \
    shows "Address Conversion is Complete...Old Address File is TEMPWORK.OAF..."
cmp -s TEMPWORK.OAF addr.short || fail "TEMPWORK.OAF is not the old ADDR file"
[ ! -e TEMPWORK.NAF ] || fail "TEMPWORK.NAF was left behind"
[ "$(int16at KELADDR.DAT 1)" = 1 ] || fail "the ADDR file is not in the Long layout"
[ "$(size KELADDR.DAT)" = $(((count + 1) * 152)) ] || fail "the Long ADDR file does not hold $count records"
keys x
waituntil "the menu after the conversion" 10 onmenu

# ---- an export after the conversion writes every address ----
if grep -aqF "Export Finished at" "$BIN/kelxfer"; then
    rm -f KELXFER.TXT
    keys F4
    waituntil "the all-or-selected question" 30 shows "Export:  1) ALL Records"
    keys 1
    waituntil "the order question" 30 shows "Select:  1)INDEXed List  2)ID # Sequence"
    keys 2
    waituntil "the mixed-case question" 30 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
    keys n
    waituntil "the header entry" 30 shows "Enter HEADER Record Information, then Press F1"
    keys F1
    waituntil "the end of the export" 60 shows "Export Finished at"
    keys x
    waituntil "the menu after the export" 10 onmenu
    written=$(grep -c '^[0-9]AR ' KELXFER.TXT)
    [ "$written" = "$count" ] || fail "the export wrote $written of $count addresses from the Long ADDR file"
    grep -q '^[0-9]PH 617-555-0142' KELXFER.TXT || fail "a phone number did not survive the conversion"
else
    echo "$NAME: SKIP: the export after the conversion (F4 is not built into this kelxfer yet)"
fi

# ---- F7 again: Long back to Short gives the old file byte for byte ----
cp KELADDR.DAT addr.long
keys F7
waituntil "the second layout question" 30 shows "Converting from Long to Short format Address File...Okay? (Y/N)"
keys y
waituntil "the second backup question" 10 shows "Have you backed up file KELADDR.DAT?...(Y/N)"
keys y
waituntil "the end of the second conversion" 30 \
    shows "Address Conversion is Complete...Old Address File is TEMPWORK.OAF..."
cmp -s KELADDR.DAT addr.short || fail "Short to Long and back did not give the same ADDR file"
cmp -s TEMPWORK.OAF addr.long || fail "the second conversion did not replace TEMPWORK.OAF"
keys x
waituntil "the menu after the second conversion" 10 onmenu

# F9, then Q: the suite ends.
keys F9
waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
keys q
waituntil "the suite to end" 10 shows "kelxfer-exit=0"

echo "$NAME: PASS"

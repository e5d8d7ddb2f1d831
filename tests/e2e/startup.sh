#!/usr/bin/env bash
# End to end in a real terminal (tmux, 80 x 25): from an empty folder,
# kelxfer without settings starts kelinit, which sets up the suite and
# starts kelmenu; "1" starts kelxfer's menu; F3 and a digit switch that
# information type off (its colour changes); Esc; a too small terminal asks
# to be enlarged; F9 hands back to kelmenu with the settings unchanged;
# Q quits.
#
# usage: startup.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e startup"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"

# A digit and the text after it in one colour: the digit is not highlighted.
plain() { colourrow "$1" | grep -qF -- "$2"; }
highlighted() { ! plain "$1" "$2" && screen | grep -qF -- "$2"; }

tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
    "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
     '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
    fail "tmux could not start a session"
tm set-option -t e2e remain-on-exit on >/dev/null 2>&1

# kelinit ran (settings and SETUP table written) and started kelmenu.
waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
shows "KELNAME.DAT" || fail "kelmenu does not show the settings it holds"
[ -f KELDORA.SET ] || fail "kelinit wrote no KELDORA.SET"
[ -f KELSETUP.DAT ] || fail "kelinit wrote no printer SETUP table"
cp KELDORA.SET settings.before

# 1: the export/import program's menu.
keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"
shows "PRESS Function Key to Select Option" || fail "no function key prompt"
shows "F9  RETURN to MAIN MENU" || fail "no F9 label"
waituntil "the selected information types" 10 highlighted 17 "3.Education Record"

# F3, then 3: type 3 is switched off and its digit loses the highlight.
keys F3
waituntil "the transfer options prompt" 10 shows "Enter 1-8 to Toggle Transfer of Information Type"
keys 3
waituntil "digit 3 to change colour" 10 plain 17 "3.Education Record"
highlighted 16 "2.Spouse Record" || fail "digit 2 changed colour too"
keys Escape
waituntil "the options prompt to go" 10 gone "Enter 1-8 to Toggle"
plain 17 "3.Education Record" || fail "the switched-off type came back on"

# A terminal too small for 80 x 25 asks to be enlarged; the screen returns.
tm resize-window -t e2e -x 70 -y 20 || fail "tmux cannot resize the window"
waituntil "the request to enlarge" 10 shows "Please enlarge the terminal to 80 x 25"
tm resize-window -t e2e -x 80 -y 25
waituntil "the menu to return" 10 shows "KLD GEDCOM Export/Import Program"
plain 17 "3.Education Record" || fail "the redrawn screen lost the colours"

# F9: back to kelmenu, the settings written back as they were.
keys F9
waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
cmp -s KELDORA.SET settings.before || fail "the hand-back changed the settings file"

# Q: the suite ends, and the terminal is given back.
keys q
waituntil "the suite to end" 10 shows "kelxfer-exit=0"

echo "e2e startup: PASS"

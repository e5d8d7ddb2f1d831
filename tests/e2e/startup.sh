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

if [ $# -ne 1 ] || [ ! -x "$1/kelxfer" ]; then
    echo "e2e startup: usage: startup.sh DIR-WITH-KELXFER" >&2
    exit 2
fi
BIN=$(cd "$1" && pwd)
if ! command -v tmux >/dev/null; then
    echo "e2e startup: FAIL: tmux is not installed" >&2
    exit 1
fi

unset TMUX  # a tmux of its own, even when run inside one
WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelxfer-e2e-XXXXXX")
SOCK="kelxfer-e2e-$$-$RANDOM"
cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT

tm() { tmux -L "$SOCK" "$@"; }
screen() { tm capture-pane -p -t e2e 2>/dev/null; }
# One row of the screen (1-25) with its colours as SGR codes.
colourrow() { tm capture-pane -p -e -t e2e -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }
keys() { tm send-keys -t e2e "$@"; }

fail() {
    echo "e2e startup: FAIL: $*" >&2
    echo "--- the screen ---" >&2
    screen >&2
    exit 1
}

# Polls until the check succeeds; fails after the timeout (seconds).
waituntil() {
    local what=$1 timeout=$2
    shift 2
    local end=$((SECONDS + timeout))
    while ! "$@"; do
        [ $SECONDS -ge $end ] && fail "timed out waiting for $what"
        sleep 0.1
    done
}
shows() { screen | grep -qF -- "$1"; }
gone() { ! screen | grep -qF -- "$1"; }
# A digit and the text after it in one colour: the digit is not highlighted.
plain() { colourrow "$1" | grep -qF -- "$2"; }
highlighted() { ! plain "$1" "$2" && screen | grep -qF -- "$2"; }

cd "$WORK" || exit 1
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

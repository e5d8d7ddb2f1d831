# Sourced by the end-to-end scripts, which drive the real programs in a
# tmux session of their own at 80 x 25. The script sets NAME (how its
# messages start) and calls e2e_setup with its arguments:
#
#   NAME="e2e export"
#   . "$(dirname "$0")/lib/session.bash"
#   e2e_setup "$@"
#
# Afterwards BIN is the folder of kelxfer, kelmenu and kelinit, WORK an
# empty scratch folder (the current directory; KEEP=1 leaves it for a look)
# and the helpers below talk to the session "e2e".

e2e_setup() {
    if [ $# -ne 1 ] || [ ! -x "$1/kelxfer" ]; then
        echo "$NAME: usage: $(basename "$0") DIR-WITH-KELXFER" >&2
        exit 2
    fi
    BIN=$(cd "$1" && pwd)
    if ! command -v tmux >/dev/null; then
        echo "$NAME: FAIL: tmux is not installed" >&2
        exit 1
    fi
    unset TMUX  # a tmux of its own, even when run inside one
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/kelxfer-e2e-XXXXXX")
    SOCK="kelxfer-e2e-$$-$RANDOM"
    trap e2e_cleanup EXIT
    cd "$WORK" || exit 1
}

e2e_cleanup() {
    tmux -L "$SOCK" kill-server 2>/dev/null
    [ -n "${KEEP:-}" ] || rm -rf "$WORK"
}

tm() { tmux -L "$SOCK" "$@"; }
screen() { tm capture-pane -p -t e2e 2>/dev/null; }
row() { screen | sed -n "${1}p"; }
# One row of the screen (1-25) with its colours as SGR codes.
colourrow() { tm capture-pane -p -e -t e2e -S $(($1 - 1)) -E $(($1 - 1)) 2>/dev/null; }
keys() { tm send-keys -t e2e "$@"; }

fail() {
    echo "$NAME: FAIL: $*" >&2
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
rowstarts() { row "$1" | grep -q -- "^$2"; }
onmenu() { shows "PRESS Function Key to Select Option"; }

# A 16-bit little-endian integer at a byte offset of a file.
int16at() { od -An -tu2 -j "$2" -N2 "$1" | tr -d ' '; }
size() { wc -c <"$1" | tr -d ' '; }

# F4 from the menu up to the header entry and F1: all persons, $1 the answer
# to the order question (1 index order, 2 id order), no mixed case.
e2e_export() {
    keys F4
    waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
    keys 1
    waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
    keys "$1"
    waituntil "the mixed-case question" 10 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
    keys n
    waituntil "the header entry" 10 shows "Enter HEADER Record Information, then Press F1"
    keys F1
}

# Runs a command in the session's one pane, at cols x rows: a new session
# the first time, after that the same pane respawned (the command there is
# killed), since a server killed and started again at once can refuse the
# new session.
e2e_run() {
    local cols=$1 rows=$2 command=$3
    if tm has-session -t e2e 2>/dev/null; then
        tm resize-window -t e2e -x "$cols" -y "$rows" &&
            tm respawn-pane -k -t e2e "$command" && tm clear-history -t e2e
    else
        tm -f /dev/null new-session -d -s e2e -x "$cols" -y "$rows" "$command"
    fi || fail "tmux could not start the command"
}

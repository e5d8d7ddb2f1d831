#!/usr/bin/env bash
# End to end in real terminals (tmux) of several sizes and types, on the
# sample set-up: a terminal too narrow or too low asks to be enlarged and
# the program carries on once it is, also when it shrinks while running;
# every signal that ends a process ends the program with the terminal
# given back (modes as before, cursor shown, main screen); SIGXFSZ and
# SIGPIPE do not end it, and a file-size limit met by F4 is a failed
# write with the export's own message; TERM=dumb is refused.
#
# usage: terminal.sh DIR   (DIR holds kelxfer, kelmenu and kelinit)
set -u

NAME="e2e terminal"
. "$(dirname "$0")/lib/session.bash"
e2e_setup "$@"

# The settings and the sample database; kelmenu is not wanted here.
KELDORA_KELMENU=$(type -P true) "$BIN/kelinit" || fail "kelinit could not set up the folder"
cp KELDORA.SET settings.before

# kelxfer alone in a new session of cols x rows, with a shell around it
# that records the terminal's modes before and after (stty -a without its
# line of size) and the exit status. F9 ends it: the menu program is true.
# Further arguments go before the program (env assignments, a ulimit).
run() {
    local cols=$1 rows=$2
    shift 2
    rm -f xfer.pid tty.before tty.after
    e2e_run "$cols" "$rows" \
        "cd '$WORK' && stty -a | tail -n +2 >tty.before;
         ( echo \$BASHPID >xfer.pid; $* exec env KELDORA_KELMENU='$(type -P true)' '$BIN/kelxfer' );
         echo \"kelxfer-exit=\$?\"; stty -a | tail -n +2 >tty.after; sleep 600"
    waituntil "the program to start" 10 test -s xfer.pid
}
menushown() { shows "KLD GEDCOM Export/Import Program" && rowstarts 1 "╔"; }
askstoenlarge() { shows "Please enlarge the terminal to 80 x 25" && gone "KLD GEDCOM"; }
# The program has ended with that status and left the terminal as it was.
endedwith() {
    waituntil "the program to end with status $1" 10 shows "kelxfer-exit=$1"
    waituntil "the modes after the end" 5 test -s tty.after
    diff tty.before tty.after >/dev/null ||
        fail "the terminal modes changed: $(diff tty.before tty.after | tr '\n' ' ')"
    [ "$(tm display -p -t e2e '#{alternate_on}#{cursor_flag}')" = "01" ] ||
        fail "left in the alternate screen or with the cursor hidden"
}

# ---- sizes: too narrow or too low asks; large enough carries on ----
while read -r cols rows expect; do
    run "$cols" "$rows"
    if [ "$expect" = enlarge ]; then
        waituntil "the request to enlarge at $cols x $rows" 10 askstoenlarge
        tm resize-window -t e2e -x 80 -y 25
    fi
    waituntil "the menu after $cols x $rows" 10 menushown
done <<'EOF'
60 30 enlarge
79 25 enlarge
80 24 enlarge
80 25 menu
120 40 menu
EOF
# Narrowed while running, and widened again.
tm resize-window -t e2e -x 79 -y 25
waituntil "the request to enlarge after narrowing" 10 askstoenlarge
tm resize-window -t e2e -x 80 -y 25
waituntil "the menu after widening" 10 menushown
keys F9
endedwith 0

# ---- signals ----
while read -r sig outcome; do
    run 80 25
    waituntil "the menu before SIG$sig" 10 menushown
    kill -s "$sig" "$(cat xfer.pid)"
    if [ "$outcome" = ends ]; then
        endedwith $((128 + $(kill -l "$sig")))
        continue
    fi
    # Ignored: the program still answers its keys.
    keys F3
    waituntil "F3 after SIG$sig" 10 shows "Enter 1-8 to Toggle Transfer of Information Type"
    keys Escape F9
    endedwith 0
done <<'EOF'
USR1 ends
TERM ends
HUP ends
INT ends
ALRM ends
USR2 ends
XFSZ ignored
PIPE ignored
EOF

# ---- a file-size limit of 2 KiB; the export of the sample is larger ----
run 80 25 "ulimit -f 2;"
waituntil "the menu under the limit" 10 menushown
e2e_export 2
waituntil "the failed write" 10 shows "Unable to write file KELXFER.TXT - Export NOT Finished..."
keys Space
waituntil "the menu after the failed export" 10 gone "Export NOT Finished"
keys F9
endedwith 0

# ---- a terminal that cannot move the cursor ----
run 80 25 "TERM=dumb"
waituntil "the refusal of TERM=dumb" 10 shows "kelxfer: needs a terminal: terminal type dumb cannot move the cursor"
endedwith 2
cmp -s KELDORA.SET settings.before || fail "a run changed the settings file"

echo "e2e terminal: PASS"

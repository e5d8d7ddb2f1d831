# Sourced by the end-to-end scripts that let Gramps read and write what
# kelged converts. Before e2e_setup:
#
#   . "$(dirname "$0")/lib/gedcom.bash"
#   gramps_or_skip
#
# The tests need Gramps' command line (Debian's gramps package; the set-up
# scripts install it). Without it they are skipped, never passed.

# suite_start [VAR=VALUE ...]: the suite in the session "e2e", started from
# the scratch folder without settings, so that kelinit sets it up and starts
# kelmenu; the variables go to its environment.
suite_start() {
    tm -f /dev/null new-session -d -s e2e -x 80 -y 25 \
        "cd '$WORK' && env -u KELDORA_SETTINGS -u KELDORA_KELMENU -u KELDORA_KELINIT -u KELDORA_KELXFER \
         $* '$BIN/kelxfer'; echo \"kelxfer-exit=\$?\"; sleep 600" ||
        fail "tmux could not start a session"
    tm set-option -t e2e remain-on-exit on >/dev/null 2>&1
    waituntil "kelmenu" 30 shows "KELDORA Genealogy Suite"
}

# export_all y|n: F4 from the kelxfer menu, every person in id order, with
# or without mixed case, the header as it stands; back on the menu after.
export_all() {
    keys F4
    waituntil "the persons question" 10 shows "Export:  1) ALL Records   2) SELECTed Records"
    keys 1
    waituntil "the order question" 10 shows "Select:  1)INDEXed List  2)ID # Sequence"
    keys 2
    waituntil "the mixed-case question" 10 shows "Convert ALL CAPS to Mixed Case? (Y/N)"
    keys "$1"
    waituntil "the header entry" 10 shows "Enter HEADER Record Information, then Press F1"
    keys F1
    waituntil "the end of the export" 60 shows "Export Finished at "
    keys Space
    waituntil "the menu again" 10 onmenu
}

# suite_end: F9 to kelmenu, Q, and the suite must end well.
suite_end() {
    keys F9
    waituntil "kelmenu again" 30 shows "KELDORA Genealogy Suite"
    keys q
    waituntil "the suite to end" 10 shows "kelxfer-exit=0"
}

gramps_or_skip() {
    if ! command -v gramps >/dev/null; then
        echo "$NAME: SKIP: gramps is not installed (apt-get install --no-install-recommends gramps)" >&2
        exit 77
    fi
}

# gramps_roundtrip IN.ged OUT.ged: Gramps imports IN into a new family tree
# of its own and exports the tree as OUT. Its database and settings go to a
# home folder in the scratch folder. Fails when Gramps made a note of lines
# it did not import.
gramps_roundtrip() {
    local in=$1 out=$2 tree
    tree=tree$RANDOM
    HOME="$WORK/gramps-home" gramps -y -C "$tree" -i "$in" -e "$out" >"$out.log" 2>&1 ||
        fail "gramps failed on $in: $(tail -n 5 "$out.log")"
    [ -s "$out" ] || fail "gramps wrote no $out: $(tail -n 5 "$out.log")"
    if grep -q "Records not imported" "$out"; then
        fail "Gramps did not import all of $in: $(grep -A 3 "Records not imported" "$out" | head -n 8)"
    fi
}

# The lines of a transfer file that GEDCOM and Gramps must keep, each
# prefixed with its record's start line: for persons the name, the sex
# (an unknown sex, U, is the same as none), the birth and death dates and
# places and the parent links; for couples the partners and the marriage
# date and place; for both the comment, its lines joined and its blanks
# taken as one.
transfer_essentials() {
    tr -d '\r' <"$1" | LC_ALL=C awk '
        function flush() { if (rec != "" && note != "") { gsub(/ +/, " ", note); sub(/ $/, "", note); print rec " NOTE " note }; note = "" }
        /^0@[0-9]+@II$/ || /^0@M[0-9]+@FI$/ { flush(); rec = $0; next }
        /^0/ { flush(); rec = ""; next }
        rec == "" { next }
        /^1(NM|BD|BP|DD|DP|FA|MO|HU|WF|MD|PM) / { print rec " " $0; next }
        /^1SX / { if ($0 != "1SX U") print rec " " $0; next }
        /^1(CM|CT) / { note = note " " substr($0, 5); next }
        END { flush() }'
}

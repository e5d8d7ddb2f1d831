#!/usr/bin/env bash
# End to end on real data: the example family tree of the gramps package
# (about 2,100 persons), exported to GEDCOM by Gramps, goes through kelged
# from-gedcom and F5 (in a real terminal, tmux 80 x 25) into an empty
# database with no line unprocessed, back out through F4 and kelged
# to-gedcom into Gramps, which must make no "Records not imported" note and
# give back the same persons and couples.
#
# usage: gedcom_example.sh DIR   (DIR holds kelxfer, kelmenu, kelinit and kelged)
set -u

NAME="e2e gedcom example"
. "$(dirname "$0")/lib/session.bash"
. "$(dirname "$0")/lib/gedcom.bash"
gramps_or_skip
EXAMPLE=""
for f in /usr/share/doc/gramps/example/gramps/example.gramps /usr/share/doc/gramps/example/gramps/example.gramps.gz; do
    [ -f "$f" ] && EXAMPLE=$f && break
done
if [ -z "$EXAMPLE" ]; then
    echo "$NAME: FAIL: gramps is installed without its example tree example.gramps" >&2
    exit 1
fi
e2e_setup "$@"

case "$EXAMPLE" in *.gz) gunzip -c "$EXAMPLE" >example.gramps ;; *) cp "$EXAMPLE" example.gramps ;; esac
gramps_roundtrip example.gramps example.ged
"$BIN/kelged" from-gedcom example.ged KELXFER.TXT --layout short 2>from.log ||
    fail "kelged from-gedcom failed: $(cat from.log)"
persons=$(LC_ALL=C grep -ac '^0@[0-9]*@II' KELXFER.TXT)
[ "$persons" -gt 2000 ] || fail "only $persons persons came from the example"

suite_start KELDORA_LPT1="'$WORK/unprocessed.prn'"

# An empty database of the same set: kelinit's sample files cut to their
# control records, with counts of 0.
emptied() {
    local file=$1 reclen=$2
    head -c "$reclen" "$file" >"$file.new" && mv "$file.new" "$file"
    printf '\000\000' | dd of="$file" bs=1 seek=3 conv=notrunc status=none
}
emptied KELNAME.DAT 100
emptied KELADDR.DAT 108
emptied KELMISC.DAT 50

keys 1
waituntil "the kelxfer menu" 30 shows "KLD GEDCOM Export/Import Program"
keys F5
waituntil "the marriage limit" 10 shows "Enter Maximum # Marriage Records to IMPORT:"
keys Enter
waituntil "the printing question" 10 shows "Print Unprocessed Data Lines? (Y/N)"
keys y
waituntil "the header panel" 10 shows "Continue with Import?...(Y/N)"
keys y
waituntil "the end of the import" 60 shows "Import Finished at "
[ -f unprocessed.prn ] || fail "the unprocessed lines did not go to the printer file asked for"
[ ! -s unprocessed.prn ] || fail "the import did not use every line: $(head -n 5 unprocessed.prn)"
keys Space
waituntil "the menu again" 10 onmenu
[ "$(int16at KELNAME.DAT 3)" = "$persons" ] || fail "the NAME file counts $(int16at KELNAME.DAT 3) persons, not $persons"

mv KELXFER.TXT imported.txt
export_all n

"$BIN/kelged" to-gedcom KELXFER.TXT again.ged 2>to.log || fail "kelged to-gedcom failed: $(cat to.log)"
gramps_roundtrip again.ged gramps.ged
"$BIN/kelged" from-gedcom gramps.ged back.txt --layout short 2>back.log ||
    fail "kelged could not read Gramps' file: $(cat back.log)"
# Persons and couples as they first came from the example, against what
# came back after the whole way; the comments, which gain what had no
# field on the way in, are not compared.
transfer_essentials imported.txt | LC_ALL=C grep -av " NOTE " >sent.txt
transfer_essentials back.txt | LC_ALL=C grep -av " NOTE " >came.txt
[ "$(LC_ALL=C grep -ac '@II 1NM ' sent.txt)" = "$persons" ] || fail "not every person was compared"
LC_ALL=C grep -aq "@FI 1HU " sent.txt || fail "no couples were compared"
diff sent.txt came.txt >diff.txt || fail "the persons or couples came back changed: $(head -n 8 diff.txt)"

suite_end
echo "$NAME: PASS"

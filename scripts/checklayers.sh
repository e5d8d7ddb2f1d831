#!/usr/bin/env bash
# Keeps the layers of src/ pointing one way. Every #include "..." under
# src/ and suite/ is held against the rule of the folder it stands in; an
# include that points up, or across to a sibling, fails the check with the
# file, the line and the rule. The README's "Layers" section says the same
# in words; a change to the one is a change to the other.
#
# usage: scripts/checklayers.sh [ROOT]   (ROOT: the repository, default ..)
set -uo pipefail
ROOT=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$ROOT" || exit 2

# What each folder may include: a folder name allows every header in it, a
# path allows that header alone. The order is the order of the layers.
declare -A RULE=(
    [platform]="platform"
    [core]="platform core"
    [forms]="platform core forms"
    [db]="platform core forms db"
    [transfer]="platform core forms db transfer"
    [export]="platform core forms db transfer export"
    [import]="platform core forms db transfer import"
    [listing]="platform core forms db transfer listing"
    [convert]="platform core forms db transfer convert"
    [shell]="platform core forms db transfer export import listing convert shell"
    [main]="platform core forms db transfer export import listing convert shell"
    [suite]="platform core forms db transfer export import listing convert shell suite"
)
# The transfer format itself (line forms, value conversions, line reader)
# knows nothing of the program's state or screens, so that a program
# without them (the GEDCOM bridge) can use it; so does that bridge.
PURE="platform forms/text.h db/records.h transfer/transfer.h transfer/values.h transfer/linereader.h"
RULE[gedcom]="$PURE gedcom"
RULE[kelged]="$PURE gedcom"
# The program-wide state gathers the data-only state headers of every
# layer (and only it may); those include nothing of core/, so that no
# layer reaches up through them.
STATEHEADERS="forms/formstate.h db/dbstate.h export/exportstate.h import/importstate.h listing/listingstate.h"

# The rule of a file, by where it stands.
ruleof() {
    local file=$1 folder
    case $file in
        src/core/state.h) echo "platform core $STATEHEADERS"; return ;;
        src/transfer/transfer.* | src/transfer/values.* | src/transfer/linereader.*) echo "$PURE"; return ;;
        src/kelged_main.cpp) echo "${RULE[kelged]}"; return ;;
        src/*/*) folder=${file#src/}; folder=${folder%%/*} ;;
        src/*) folder=main ;;
        suite/*) folder=suite ;;
    esac
    local rule=${RULE[$folder]:-}
    # A data-only state header stays below core/state.h.
    case $file in src/*/*state.h) rule=${rule//core/} ;; esac
    echo "$rule"
}

allowed() {
    local target=$1 entry
    for entry in $2; do
        [ "$target" = "$entry" ] && return 0
        case $entry in *.h) ;; *) [ "${target%%/*}" = "$entry" ] && case $target in */*) return 0 ;; esac ;; esac
    done
    return 1
}

faults=0
while IFS= read -r file; do
    rule=$(ruleof "$file")
    if [ -z "$rule" ]; then
        echo "$file: no layer rule for this folder (add it to scripts/checklayers.sh and the README)"
        faults=$((faults + 1))
        continue
    fi
    while IFS=: read -r line target; do
        if ! allowed "$target" "$rule"; then
            echo "$file:$line: includes \"$target\"; this file may include only:$(printf ' %s' $rule)"
            faults=$((faults + 1))
        fi
    done < <(awk '/^[[:space:]]*#[[:space:]]*include[[:space:]]*"/ {
                     match($0, /"[^"]+"/); print FNR ":" substr($0, RSTART + 1, RLENGTH - 2) }' "$file")
done < <(find src suite -type f \( -name '*.h' -o -name '*.cpp' \) | sort)

if [ "$faults" -gt 0 ]; then
    echo "$faults include(s) against the layers"
    exit 1
fi
echo "layers: every include points down"

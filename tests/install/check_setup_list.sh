#!/usr/bin/env bash
# The packages that docs/install.md lists for a user build are those that `scripts/setup --user`
# installs: a package added to one and not the other breaks a user's build or misleads them.
# Usage: check_setup_list.sh SOURCE_DIR
set -euo pipefail
root=$1
documented=$(awk '
    /^## / { inside = ($0 == "## From the source tree") }
    inside && /^\| `/ {
        split($0, cells, "|")
        cell = cells[2]
        while (match(cell, /`[^`]+`/)) {
            print substr(cell, RSTART + 1, RLENGTH - 2)
            cell = substr(cell, RSTART + RLENGTH)
        }
    }' "$root/docs/install.md" | sort)
installed=$("$root/scripts/setup" --user --list | sort)
[ -n "$documented" ] || { echo "check_setup_list: no package table in docs/install.md"; exit 1; }
if [ "$documented" != "$installed" ]; then
    echo "check_setup_list: docs/install.md and scripts/setup --user differ:"
    diff <(echo "$documented") <(echo "$installed") || true
    exit 1
fi
echo "check_setup_list: $(echo "$installed" | wc -l) packages, as documented"

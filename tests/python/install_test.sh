#!/usr/bin/env bash
# pip installs the package from the tree into a fresh venv without a network, and the installed
# package serves: its command line answers --help and imports from the venv, not the tree; pip
# made the numeko-trace command.
# Usage: install_test.sh PYTHON PACKAGE_DIR WORK_DIR. Exits 77 when venv is missing.
set -euo pipefail
python=$1 package=$2 work=$3
"$python" -c "import venv, ensurepip" 2>/dev/null || { echo "skipped: python3-venv is missing"; exit 77; }
rm -rf "$work"
"$python" -m venv "$work/venv"
# A copy: pip must not write into the tree.
cp -r "$package" "$work/src"
"$work/venv/bin/python" -m pip install --no-index --disable-pip-version-check -q "$work/src"
cd "$work"
unset PYTHONPATH
where=$("$work/venv/bin/python" -c "import numeko; print(numeko.__file__)")
case $where in "$work/venv/"*) ;; *) echo "numeko imported from $where" >&2; exit 1 ;; esac
"$work/venv/bin/python" -m numeko --help | grep -q -- "--module"
"$work/venv/bin/python" -c "import numeko; assert numeko.to_int(numeko.from_int(-5, 8), True) == -5"
# The trace tool comes as a command of its own.
"$work/venv/bin/numeko-trace" --help | grep -q "show"
{ "$work/venv/bin/python" -m numeko.trace show "$work/nosuch.trace" 2>&1 || true; } |
    grep -q "cannot read"
echo "installed into $work/venv"

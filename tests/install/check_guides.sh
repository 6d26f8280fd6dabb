#!/usr/bin/env bash
# Runs the commands of every getting-started guide and of the page on many simulations against
# an installed numeko. A guide for a host whose files the installation lacks (the GHDL module)
# is reported and skipped.
# Usage: check_guides.sh PREFIX DOCS WORKDIR
prefix=$1 docs=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0
for guide in "$docs"/getting-started-*.md "$docs"/many-simulations.md; do
    name=$(basename "$guide" .md)
    case $name in
        *ghdl*) need=$prefix/lib/numeko/numeko_ghdl.vpi ;;
        *) need=$prefix ;;
    esac
    if [ ! -e "$need" ]; then
        echo "=== $name: skipped, no $need"
        continue
    fi
    echo "=== $name"
    rm -rf "${work:?}/$name"
    if "$here/run_guide.sh" "$guide" "$prefix" "$work/$name"; then
        echo "=== $name: passed"
    else
        echo "=== $name: FAILED"
        status=1
    fi
done
exit $status

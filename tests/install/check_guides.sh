#!/usr/bin/env bash
# Runs the commands of every getting-started guide and of the page on many simulations against
# an installed numeko. A guide for a host whose files the installation lacks (the GHDL module,
# the NVC plugin) or whose simulator is missing (nvc, which Debian does not package: on PATH or
# where scripts/setup builds it) is reported and skipped.
# Usage: check_guides.sh PREFIX DOCS WORKDIR
prefix=$1 docs=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
status=0
for guide in "$docs"/getting-started-*.md "$docs"/many-simulations.md; do
    name=$(basename "$guide" .md)
    path=$PATH
    case $name in
        *ghdl*) need=$prefix/lib/numeko/numeko_ghdl.vpi ;;
        *nvc*)
            need=$prefix/lib/numeko/numeko_nvc.so
            if ! command -v nvc >/dev/null; then
                nvc_bin=$("$here/../../scripts/setup" --nvc-dir)/bin
                if [ ! -x "$nvc_bin/nvc" ]; then
                    echo "=== $name: skipped, no nvc on PATH nor in $nvc_bin"
                    continue
                fi
                path=$nvc_bin:$PATH
            fi ;;
        *) need=$prefix ;;
    esac
    if [ ! -e "$need" ]; then
        echo "=== $name: skipped, no $need"
        continue
    fi
    echo "=== $name"
    rm -rf "${work:?}/$name"
    if PATH=$path "$here/run_guide.sh" "$guide" "$prefix" "$work/$name"; then
        echo "=== $name: passed"
    else
        echo "=== $name: FAILED"
        status=1
    fi
done
exit $status

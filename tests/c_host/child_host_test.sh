#!/bin/sh
# The child-process host of docs/hosts.md on a good and on a bad file: the host
# lives on, prints each line once, and a failed conversion leaves no output.
set -eu
host=$1
good=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir log

"$host" "$good" good.fbin >good.out
grep -c '^host: converting$' good.out | grep -qx 1
grep -qx 'host: call 2 converted' good.out
[ -s good.fbin ]

printf ':0400000041424344F2\n:0100100045AA\n:0100200045AB\n:00000001FF\n' >bad.hex
"$host" bad.hex bad.fbin >bad.out 2>bad.err
cat bad.out
grep -c '^host: converting$' bad.out | grep -qx 1
grep -qx 'host: call 1 failed' bad.out
grep -qx 'host: call 2 failed' bad.out
grep -qx 'ERROR: Conversion failed with error -9' bad.err
[ ! -e bad.fbin ]
# An older output stays as it was.
echo older >kept.fbin
"$host" bad.hex kept.fbin >/dev/null 2>&1
[ "$(cat kept.fbin)" = older ]
[ -z "$(find . -name '.*.tmp')" ]
echo "child host: passed"

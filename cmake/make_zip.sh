#!/bin/sh
# make_zip.sh EPOCH ZIP EXE FILE...: the Windows download, its bytes fixed by
# EPOCH and the files alone (no owner, no local time zone, no build time).
set -eu
epoch=$1 zip=$2
shift 2
stage=$zip.d
rm -rf "$stage" "$zip"
mkdir "$stage"
install -m 755 "$1" "$stage/"
shift
install -m 644 "$@" "$stage/"
names=$(cd "$stage" && ls | LC_ALL=C sort)
for name in $names; do touch -d "@$epoch" "$stage/$name"; done
# -X: no owner fields; TZ: the DOS times in the zip are local times.
(cd "$stage" && TZ=UTC zip -X -q "../$(basename "$zip")" $names)
rm -rf "$stage"

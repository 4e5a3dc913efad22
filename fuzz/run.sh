#!/usr/bin/env bash
# Builds the fuzz target, replays every input kept in fuzz/regressions, then
# fuzzes for SECONDS (default 60). A finding is written to fuzz/regressions/
# and fails the run; commit it there once it is fixed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
fuzzer=build-fuzz/sift_fuzzer

mapfile -t kept < <(find fuzz/regressions -type f ! -name README | sort)
if [ ${#kept[@]} -gt 0 ]; then
  "$fuzzer" "${kept[@]}"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$fuzzer" -max_total_time="$seconds" -max_len=8192 -timeout=10 -print_final_stats=1 \
  -artifact_prefix=fuzz/regressions/ "$work" fuzz/corpus

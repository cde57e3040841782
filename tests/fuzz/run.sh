#!/usr/bin/env bash
# Fuzzes one target for a bounded time, starting from the seed folders.
#
#   run.sh TARGET SECONDS SEED_DIR...
#
# New inputs go to a scratch folder, so the seeds in the repository stay as
# they are; an input that fails is kept in the working folder as crash-* (or
# timeout-*, leak-*) and shown here.
set -u
target=$1
seconds=$2
shift 2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$PWD/" "$work" "$@" 2>&1 | tail -n 40
status=${PIPESTATUS[0]}
exit "$status"

#!/usr/bin/env bash
# Runs every throughput benchmark of the replicator on the live server and
# prints their figures; each benchmark ends with its ratio line(s): the median
# of interleaved repetitions and their range. Not part of the tests.
#
# Needs the running server with the build's mirro_udf.so installed
# (tools/setup.sh, tools/install-udf.sh); builds mirro_bench, mirroc and the
# shared-directory plug-in into the build folder (MIRRO_BUILD, default build).
# Sizes and repetitions can be set (defaults in brackets):
#   APPLY_ROWS [20000]  OFFLINE_ROWS [20000]  SYNC_ROWS [100000]
#   CAPTURE_ROWS [10000]  MEMORY_ROWS ["10000 1000000"]  REPS [3]
#   SYNC_ACTIONS [36]  KEEPUP_WRITERS [4]  KEEPUP_SECONDS [45]
#   TABLES [ITEMS,ORDERS]: the tables of apply, offline and capture
#   KEEPUP_TABLE [ORDERS]  MEMORY_TABLE [ITEMS]
#   LATENCY_COMMITS [200]  LATENCY_LOAD [1000]
# One benchmark alone: bench/run.sh apply (or offline, keepup, sync, capture,
# memory, latency).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${MIRRO_BUILD:-$here/build}
reps=${REPS:-3}
tables=${TABLES:-ITEMS,ORDERS}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$here" -B "$build" >/dev/null
fi
cmake --build "$build" -j 4 --target mirro_bench mirroc mirrod shuttle_netdir >/dev/null

bench=$build/bin/mirro_bench
which=${1:-all}
case $which in
  all | apply | offline | keepup | sync | capture | memory | latency) ;;
  *) echo "usage: bench/run.sh [all|apply|offline|keepup|sync|capture|memory|latency]" >&2; exit 2 ;;
esac
run() { [ "$which" = all ] || [ "$which" = "$1" ]; }

if run apply; then "$bench" apply "${APPLY_ROWS:-20000}" "$reps" "$tables"; echo; fi
if run offline; then "$bench" offline "${OFFLINE_ROWS:-20000}" "$reps" "$tables"; echo; fi
if run keepup; then
  "$bench" keepup "${KEEPUP_SECONDS:-45}" "${KEEPUP_WRITERS:-4}" "$reps" "${KEEPUP_TABLE:-ORDERS}"; echo
fi
if run sync; then "$bench" sync "${SYNC_ROWS:-100000}" "$reps" "${SYNC_ACTIONS:-36}"; echo; fi
if run capture; then "$bench" capture "${CAPTURE_ROWS:-10000}" "$reps" "$tables"; echo; fi
# shellcheck disable=SC2086
if run memory; then "$bench" memory "${MEMORY_TABLE:-ITEMS}" ${MEMORY_ROWS:-10000 1000000}; echo; fi
if run latency; then "$bench" latency "${LATENCY_COMMITS:-200}" "${LATENCY_LOAD:-1000}"; fi

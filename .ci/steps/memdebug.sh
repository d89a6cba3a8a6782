#!/usr/bin/env bash
# The end-to-end tests against a klipster built with the allocator's debug mode
# (-DKLIPSTER_MEM_DEBUG=ON): every run ends with the leak report, and a test fails
# when its folder then holds "ClearMem.dbg" (a leak) or "QueryMem.dbg" (an
# overrun, a damaged block or a bad release).
#
# Tests this build cannot run go in $skipped (':'-separated gtest patterns). It is
# empty: no end-to-end test uses a buffer near the 268435456-byte maximum of
# /BUFFER, which the debug mode's limit of 0x0FFFFFFF bytes per block refuses with
# the out-of-memory exception.
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
dir=build-memdebug
skipped=""
cmake -S . -B "$dir" -DKLIPSTER_MEM_DEBUG=ON >/dev/null
cmake --build "$dir" -j"$jobs" --target klipster test_e2e

filter="*"
[ -n "$skipped" ] && filter="*-$skipped" && echo "memdebug: left out: $skipped"
KLIPSTER_CHECK_MEM_REPORTS=1 "$dir"/tests/test_e2e --gtest_filter="$filter"
echo "memdebug: end-to-end tests leave no debug report"

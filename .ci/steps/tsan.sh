#!/usr/bin/env bash
# ThreadSanitizer run of the thread, event and mutex tests, the asynchronous copy and streams
# (the end-to-end tests drive a klipster built with the same sanitizer).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
dir=build-tsan
cmake -S . -B "$dir" -DKLIPSTER_SANITIZE=thread >/dev/null
cmake --build "$dir" -j"$jobs" --target klipster test_platform test_lib_Thread test_e2e

# exitcode: a report in a klipster child also changes its exit status, which the
# end-to-end tests check.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$dir"/tests/test_platform --gtest_filter='PlatformThread*:EventSem*:Mutex.*:Calls/EndFromOutside*'
"$dir"/tests/test_lib_Thread
# The streams' runs too, but for Ctrl-C on a pipe whose writer stalls: under
# ThreadSanitizer a signal waits until the read it comes in returns.
"$dir"/tests/test_e2e --gtest_filter='*AsyncCopy*:StalledSource*:*Asynchronous*:Stream*-*CtrlC*'
echo "tsan: thread, event, mutex and asynchronous-copy tests clean"

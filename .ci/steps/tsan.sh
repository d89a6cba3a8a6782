#!/usr/bin/env bash
# ThreadSanitizer run of the thread and event tests and of the asynchronous copy
# (the end-to-end tests drive a klipster built with the same sanitizer).
set -euo pipefail
cd "$(dirname "$0")/../.."
jobs=$(nproc)
dir=build-tsan
cmake -S . -B "$dir" -DKLIPSTER_SANITIZE=thread >/dev/null
cmake --build "$dir" -j"$jobs" --target klipster test_platform test_lib_Thread test_e2e

# The ThreadSanitizer of this compiler does not intercept pthread_mutex_clocklock,
# which the timed mutex requests use: it would miss those locks and then report
# their unlocks as misuse. A preloaded shim maps the call onto the intercepted
# pthread_mutex_timedlock with the same deadline on the real-time clock.
cat > "$dir/clocklock_shim.cpp" <<'SHIM'
#include <pthread.h>
#include <time.h>
extern "C" int pthread_mutex_clocklock(pthread_mutex_t* mutex, clockid_t clock, const timespec* deadline) {
  timespec real = *deadline;
  if (clock != CLOCK_REALTIME) {
    timespec now{}, realNow{};
    clock_gettime(clock, &now);
    clock_gettime(CLOCK_REALTIME, &realNow);
    const long long ns = (deadline->tv_sec - now.tv_sec) * 1000000000LL + (deadline->tv_nsec - now.tv_nsec) +
                         realNow.tv_sec * 1000000000LL + realNow.tv_nsec;
    real.tv_sec = ns / 1000000000LL;
    real.tv_nsec = ns % 1000000000LL;
  }
  return pthread_mutex_timedlock(mutex, &real);
}
SHIM
g++ -shared -fPIC -O2 "$dir/clocklock_shim.cpp" -o "$dir/clocklock_shim.so"
export LD_PRELOAD="$PWD/$dir/clocklock_shim.so"

# exitcode: a report in a klipster child also changes its exit status, which the
# end-to-end tests check.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1"
"$dir"/tests/test_platform --gtest_filter='PlatformThread*:EventSem*:Calls/EndFromOutside*'
"$dir"/tests/test_lib_Thread
"$dir"/tests/test_e2e --gtest_filter='*AsyncCopy*'
echo "tsan: 1 passed, 0 failed"

#!/usr/bin/env bash
# Fuzzes the argument parser: builds tests/fuzz with clang's libFuzzer and the
# address and undefined-behaviour sanitizers into build-fuzz/, then runs it over
# its seed corpus (tests/fuzz/corpus, the command lines of the table test) for a
# bounded time. Fails when the target finds a crash or does not build.
# KLIPSTER_FUZZ_SECONDS sets the time (default 60).
set -euo pipefail
cd "$(dirname "$0")/../.."

have_fuzzer_runtime() {
  compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null
}
need=()
command -v clang++ >/dev/null || need+=(clang)
have_fuzzer_runtime || need+=(libclang-rt-14-dev)
if ((${#need[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q "${need[@]}"
fi

out=build-fuzz
mkdir -p "$out/obj" tests/fuzz/corpus-run
export FUZZ_FLAGS="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I."
mapfile -t sources < <(find platform lib -name '*.cpp' | sort)
sources+=(app/ArgTables.cpp tests/fuzz/ArgParser_fuzz.cpp)

# The platform layer is linked whole, but its exception dispatcher is never installed.
rm -f "$out"/obj/*.o
printf '%s\n' "${sources[@]}" | xargs -P "$(nproc)" -I{} bash -c \
  'clang++ $FUZZ_FLAGS -c "$1" -o "$2/obj/$(echo "$1" | tr / _).o"' _ {} "$out" ||
  { echo "fuzz: the target does not build"; exit 1; }
# shellcheck disable=SC2086
clang++ $FUZZ_FLAGS "$out"/obj/*.o -pthread -o "$out/fuzz_args"

"$out/fuzz_args" -max_total_time="${KLIPSTER_FUZZ_SECONDS:-60}" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$out/" tests/fuzz/corpus-run tests/fuzz/corpus
echo "fuzz: 1 passed, 0 failed"

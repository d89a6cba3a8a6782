#!/usr/bin/env bash
# Fuzzes the argument parser, the opening of WAV files and the cut-list readers:
# builds the targets of tests/fuzz with clang's libFuzzer and the address and
# undefined-behaviour sanitizers into build-fuzz/, then runs each over its seed
# corpus for a bounded time: fuzz_args over tests/fuzz/corpus (the command lines
# of the table test), fuzz_wav over tests/fuzz/wav-corpus (made by
# make_wav_corpus.py) with the words of wav.dict, fuzz_lists over
# tests/fuzz/list-corpus (made by make_list_corpus.py) with the words of
# list.dict. What a run adds to a corpus goes to tests/fuzz/corpus-run/<name>
# (not committed); the input a target fails on to build-fuzz/<name>-crash-* (or
# -leak-, -timeout-, -oom-). Fails when a target does not build or fails on an
# input. KLIPSTER_FUZZ_SECONDS sets the time of each target (default 30).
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
runs=tests/fuzz/corpus-run
seconds=${KLIPSTER_FUZZ_SECONDS:-30}
mkdir -p "$out/obj"
export FUZZ_FLAGS="-std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -I."
object() { echo "$out/obj/$(echo "$1" | tr / _).o"; }

# The platform layer is linked whole, but its exception dispatcher is never installed.
mapfile -t base < <(find platform lib -name '*.cpp' | sort)
mapfile -t wave < <(find wave -name '*.cpp' | sort)
args_sources=(app/ArgTables.cpp tests/fuzz/ArgParser_fuzz.cpp)
wav_sources=("${wave[@]}" tests/fuzz/WavOpen_fuzz.cpp)
list_sources=("${wave[@]}" app/CutList.cpp app/CueSheet.cpp app/MarkerList.cpp app/ListLines.cpp app/LineReader.cpp
  app/ExactTime.cpp app/ValueText.cpp app/FrameTime.cpp tests/fuzz/CutList_fuzz.cpp)

rm -f "$out"/obj/*.o
# A source two targets share is built once.
printf '%s\n' "${base[@]}" "${args_sources[@]}" "${wav_sources[@]}" "${list_sources[@]}" | sort -u |
  xargs -P "$(nproc)" -I{} bash -c 'clang++ $FUZZ_FLAGS -c "$1" -o "$2/obj/$(echo "$1" | tr / _).o"' _ {} "$out" ||
  { echo "fuzz: the targets do not build"; exit 1; }
link() {  # name, sources beside platform and lib
  local name=$1; shift
  local objects=()
  for source in "${base[@]}" "$@"; do objects+=("$(object "$source")"); done
  # shellcheck disable=SC2086
  clang++ $FUZZ_FLAGS "${objects[@]}" -pthread -o "$out/fuzz_$name" ||
    { echo "fuzz: the $name target does not link"; exit 1; }
}
link args "${args_sources[@]}"
link wav "${wav_sources[@]}"
link lists "${list_sources[@]}"

passed=0
failed=0
run() {  # name, seed corpus, further libFuzzer options
  local name=$1 seeds=$2; shift 2
  mkdir -p "$runs/$name"
  echo "fuzz: $name for $seconds s"
  if "$out/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$out/$name-" "$@" "$runs/$name" "$seeds"; then
    passed=$((passed + 1))
  else
    echo "fuzz: the $name target failed; its input is in $out/$name-*"
    failed=$((failed + 1))
  fi
}
run args tests/fuzz/corpus
run wav tests/fuzz/wav-corpus -dict=tests/fuzz/wav.dict
run lists tests/fuzz/list-corpus -dict=tests/fuzz/list.dict
echo "fuzz: $passed passed, $failed failed"
((failed == 0))

#!/usr/bin/env bash
# Pipe benchmark of klipster: what a stream costs beside what the pipe costs.
#   (a) 300 MB from a pipe to a pipe, cat in.wav | klipster - - | cat >/dev/null,
#       against the same chain with its floor in klipster's place (build/floor
#       p: read a buffer from standard input, write it to standard output), and
#       the same with /async;
#   (b) a 1,000-piece /split of a stream, cat split.wav | klipster - STEM
#       /split:1, against the cut-list floor on the same pipe (build/floor q:
#       for each piece a new file, a 44-byte header and the piece's bytes as
#       they are read) and, for what the pipe itself costs, against the
#       cut-list floor on the file (build/floor c: the same 1,000 targets by
#       pread and write);
# and klipster's peak resident memory in both.
#
#   bench/pipe.sh [build folder] [rounds]      (defaults: build, 15)
#
# The files lie in a tmpfs folder (BENCH_DIR, default /dev/shm). Every way first
# runs once and its output is compared with klipster's; then the ways are timed
# in interleaved rounds (each round starts with another way, every second round
# runs backwards), the pieces deleted before each run outside the timing; every
# ratio is computed within its round and the medians over the rounds are
# printed.
set -euo pipefail

. "$(dirname "$0")/setup.sh"
bench_setup pipe 15 "$@"

# (a) 1700 s of 16-bit stereo at 44100 per second: 299880044 bytes, as
# bench/copy.sh. (b) 1000 s of 48 kHz 24-bit stereo: 1,000 pieces of a second.
"$BIN/mkwav" in.wav 1700 44100 2 16 >/dev/null
"$BIN/mkwav" split.wav 1000 48000 2 24 >/dev/null
for ((i = 0; i < 1000; i++)); do printf '%d\t%d\n' "$i" $((i + 1)); done >pieces.txt
echo "sources: $(stat -c %s in.wav) and $(stat -c %s split.wav) bytes in $WORK, $ROUNDS rounds"

way_floor_pipe() { cat in.wav | "$BIN/floor" p | cat >/dev/null; }
way_pipe() { cat in.wav | "$BIN/klipster" - - | cat >/dev/null; }
way_pipe_async() { cat in.wav | "$BIN/klipster" - - /async | cat >/dev/null; }
way_floor_cuts() { "$BIN/floor" c split.wav pieces.txt out/f; }
way_floor_split() { cat split.wav | "$BIN/floor" q out/f 1; }
way_split() { cat split.wav | "$BIN/klipster" - out/k /split:1; }
WAYS=(floor_pipe pipe pipe_async floor_cuts floor_split split)

# The chains give the source byte for byte (its length is known: the header
# goes out as it came); every piece of every way holds klipster's bytes.
"$BIN/klipster" - - <in.wav 2>/dev/null | cmp -s - in.wav || { echo "klipster - -: output differs from the source" >&2; exit 1; }
"$BIN/floor" p <in.wav | cmp -s - in.wav || { echo "floor p: output differs from the source" >&2; exit 1; }
rm -rf out ref && mkdir out
way_split >/dev/null 2>&1
mv out ref && mkdir out
[ "$(find ref -name 'k-*.wav' | wc -l)" -eq 1000 ] || { echo "split: not 1,000 pieces" >&2; exit 1; }
for way in floor_cuts floor_split; do
  rm -rf out && mkdir out
  "way_$way" >/dev/null 2>&1
  for ((i = 1; i <= 1000; i++)); do
    printf -v four '%04d' "$i"
    cmp -s "out/f-$four.wav" "ref/k-$four.wav" || { echo "$way: piece $i differs from klipster's" >&2; exit 1; }
  done
done
rm -rf out ref
echo "check: the chains pass the source unchanged; floor c and floor q write klipster's 1,000 pieces"

cat in.wav split.wav >/dev/null  # warm-up
run_rounds "" way_ "${WAYS[@]}"

echo
echo "median wall time (s):"
for way in "${WAYS[@]}"; do printf "  %-12s %s\n" "$way" "$(seconds "$way")"; done
echo
echo "medians of the ratios within each round:"
echo "  pipe to pipe, klipster / floor:                      $(ratio pipe floor_pipe)   (goal: at most 1.10)"
echo "  pipe to pipe, klipster /async / floor:               $(ratio pipe_async floor_pipe)"
echo "  split of a stream / cut-list floor on the same pipe: $(ratio split floor_split)   (goal: at most 1.10)"
echo "  split of a stream / cut-list floor on the file:      $(ratio split floor_cuts)"
echo "  what the pipe costs, floor on the pipe / on the file: $(ratio floor_split floor_cuts)"

# Peak resident memory with standard input a pipe: the chain and the split.
pipe_peak_kib() {  # source, arguments of klipster
  local source=$1
  shift
  if [ -x /usr/bin/time ]; then
    cat "$source" | /usr/bin/time -f %M "$BIN/klipster" "$@" 2>&1 >/dev/null | tail -n1
  else
    echo 0
  fi
}
echo
KB=$(pipe_peak_kib in.wav - -)
echo "peak resident memory, klipster - -: $KB KiB ($(mib "$KB") MiB, goal under 6 MiB, as a file copy)"
rm -rf out && mkdir out
KB=$(pipe_peak_kib split.wav - out/k /split:1)
rm -rf out
echo "peak resident memory, klipster - STEM /split:1: $KB KiB ($(mib "$KB") MiB, goal under 8 MiB, as a cut list)"

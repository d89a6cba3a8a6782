#!/usr/bin/env bash
# Start-up benchmark of klipster: what one short run costs, the way a shell loop
# that cuts one clip per run pays it.
#   (a) klipster --version against /bin/true and sox --version,
#   (b) one second of a 60-second 16-bit stereo file into a new target, plain and
#       with /meta, against sox ... trim 10 1,
#   (c) a loop of 1,000 runs cutting one-second clips of a one-hour file into
#       1,000 new targets, against the same loop of sox runs;
# and the system calls of one clip run (strace -f -c, where installed).
#
#   bench/startup.sh [build folder] [rounds]      (defaults: build, 15)
#
# A run of (a) or (b) lasts a few milliseconds, so each timing is a batch of
# KLIPSTER_BENCH_BATCH runs (default 20), every run of (b) into a target of its
# own; the targets are deleted outside the timing. The kinds are timed in
# interleaved rounds (each round starts with another kind, every second round
# runs backwards), every ratio is computed within its round and the medians over
# the rounds are printed. The loops of (c) run KLIPSTER_BENCH_LOOP_ROUNDS rounds
# (default 3). The files lie in a tmpfs folder (BENCH_DIR, default /dev/shm).
set -euo pipefail

. "$(dirname "$0")/setup.sh"
bench_setup startup 15 "$@"

BATCH=${KLIPSTER_BENCH_BATCH:-20}
LOOP_ROUNDS=${KLIPSTER_BENCH_LOOP_ROUNDS:-3}
CLIPS=1000
RATE=44100
FRAME=4  # bytes per frame: 2 channels of 2 bytes
CLIP_BYTES=$((RATE * FRAME))
HAVE_SOX=0
command -v sox >/dev/null 2>&1 && HAVE_SOX=1

"$BIN/mkwav" short.wav 60 $RATE 2 16 >/dev/null
"$BIN/mkwav" long.wav 3600 $RATE 2 16 >/dev/null
echo "sources: short.wav $(stat -c %s short.wav) bytes, long.wav $(stat -c %s long.wav) bytes in $WORK"
echo "$ROUNDS rounds of $BATCH runs per kind; $LOOP_ROUNDS rounds of the $CLIPS-run loops"

# The same clip from every program: klipster's sample data must equal sox's.
"$BIN/klipster" short.wav k.wav /st:10 /ct:1 >/dev/null </dev/null
"$BIN/klipster" short.wav m.wav /st:10 /ct:1 /meta >/dev/null </dev/null
[ "$(stat -c %s k.wav)" -eq $((44 + CLIP_BYTES)) ] || { echo "klipster: k.wav is not a header and one second" >&2; exit 1; }
cmp -s -n $CLIP_BYTES -i 44:$((44 + 10 * CLIP_BYTES)) k.wav short.wav || { echo "klipster: the clip differs from the source" >&2; exit 1; }
cmp -s k.wav m.wav || { echo "klipster /meta: the clip differs from the plain one" >&2; exit 1; }
if ((HAVE_SOX)); then
  sox short.wav s.wav trim 10 1
  size=$(stat -c %s s.wav)
  cmp -s -i $((size - CLIP_BYTES)):44 s.wav k.wav || { echo "sox: the clip differs from klipster's" >&2; exit 1; }
fi
rm -f k.wav m.wav s.wav
echo "check: klipster's clip, plain and with /meta, holds the source's second 10$( ((HAVE_SOX)) && echo ", as sox's does")"

# The kinds of (a) and (b); each runs BATCH times, the clips into out/.
batch_true() { local i; for ((i = 0; i < BATCH; i++)); do /bin/true; done; }
batch_version() { local i; for ((i = 0; i < BATCH; i++)); do "$BIN/klipster" --version; done; }
batch_sox_version() { local i; for ((i = 0; i < BATCH; i++)); do sox --version; done; }
batch_clip() { local i; for ((i = 0; i < BATCH; i++)); do "$BIN/klipster" short.wav "out/k$i" /st:10 /ct:1; done; }
batch_meta() { local i; for ((i = 0; i < BATCH; i++)); do "$BIN/klipster" short.wav "out/m$i" /st:10 /ct:1 /meta; done; }
batch_sox_clip() { local i; for ((i = 0; i < BATCH; i++)); do sox short.wav "out/s$i.wav" trim 10 1; done; }
KINDS=(true version clip meta)
((HAVE_SOX)) && KINDS+=(sox_version sox_clip)


/bin/true
"$BIN/klipster" --version >/dev/null  # warm-up
run_rounds "" batch_ "${KINDS[@]}"

# A batch's median in milliseconds per run.
per_run() { awk -v s="$(seconds "$1")" -v n="$BATCH" 'BEGIN { printf "%.3f", 1000 * s / n }'; }
SHORT_ROUNDS=$ROUNDS

echo
echo "median wall time per run (ms):"
for kind in "${KINDS[@]}"; do printf "  %-12s %s\n" "$kind" "$(per_run "$kind")"; done
echo
echo "medians of the ratios within each round:"
echo "  klipster --version / /bin/true:     $(ratio version true)   (goal: at most 1.50)"
if ((HAVE_SOX)); then
  echo "  klipster --version / sox --version: $(ratio version sox_version)"
  echo "  klipster clip / sox clip:           $(ratio clip sox_clip)   (goal: at most 0.75)"
  echo "  klipster clip /meta / sox clip:     $(ratio meta sox_clip)"
fi
echo "  klipster clip / --version:          $(ratio clip version)"

# (c): clip i of the loops is [3i, 3i + 1) seconds of long.wav, in frames.
loop_klipster() {
  local i
  for ((i = 0; i < CLIPS; i++)); do "$BIN/klipster" long.wav "out/k$i" "/ss:$((3 * i * RATE))" "/cs:$RATE"; done
}
loop_sox() {
  local i
  for ((i = 0; i < CLIPS; i++)); do sox long.wav "out/s$i.wav" trim "=$((3 * i * RATE))s" "${RATE}s"; done
}
LOOPS=(loop_klipster)
((HAVE_SOX)) && LOOPS+=(loop_sox)
ROUNDS=$LOOP_ROUNDS
cat long.wav >/dev/null
run_rounds "loop " "" "${LOOPS[@]}"
echo
echo "median wall time of $CLIPS clip runs (s):"
for kind in "${LOOPS[@]}"; do printf "  %-14s %s\n" "$kind" "$(seconds "$kind")"; done
((HAVE_SOX)) && echo "  klipster loop / sox loop: $(ratio loop_klipster loop_sox)"
ROUNDS=$SHORT_ROUNDS

# The system calls of one clip run into a new target.
echo
if command -v strace >/dev/null 2>&1; then
  rm -f k.wav
  strace -f -c -o calls.txt "$BIN/klipster" short.wav k.wav /st:10 /ct:1 >/dev/null </dev/null
  calls=$(awk '$NF == "total" { print $4 }' calls.txt)
  masks=$(awk '$NF == "rt_sigprocmask" { print $4 }' calls.txt)
  echo "system calls of one clip run: ${calls:-?} (goal: at most 60), rt_sigprocmask ${masks:-0}"
  if ((HAVE_SOX)); then
    rm -f s.wav
    strace -f -c -o calls.txt sox short.wav s.wav trim 10 1 >/dev/null </dev/null
    echo "system calls of one sox clip run: $(awk '$NF == "total" { print $4 }' calls.txt)"
  fi
  rm -f k.wav s.wav calls.txt
else
  echo "system calls: strace is not installed"
fi

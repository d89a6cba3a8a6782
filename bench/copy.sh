#!/usr/bin/env bash
# Copy benchmark of klipster: the wall time of copying all sample data of a WAV
# file of about 300 MB, against its floor (build/floor: the same copy with the
# least code, (a) one thread, (b) two threads), against dd with the same buffer
# size, with fades, and with sox and ffmpeg where they are installed; and
# klipster's peak resident memory in both modes.
#
#   bench/copy.sh [build folder] [rounds]      (defaults: build, 15)
#
# The files lie in a tmpfs folder (BENCH_DIR, default /dev/shm), so the figures
# measure the copy and not the disk's write-back. The runs are interleaved: every
# round times every kind once, starting with a different kind each round, so that
# drifts of the machine hit every kind alike; each ratio is computed within its
# round and the median over the rounds is printed. Nothing is synced in between.
set -euo pipefail

. "$(dirname "$0")/setup.sh"
bench_setup bench 15 "$@"

# 1700 s of 16-bit stereo at 44100 per second: 299880044 bytes.
"$BIN/mkwav" in.wav 1700 44100 2 16 >/dev/null
echo "source: $(stat -c %s in.wav) bytes in $WORK, $ROUNDS rounds"

# The floor does the same job: its sample data must equal klipster's.
"$BIN/klipster" in.wav k.wav >/dev/null </dev/null
for mode in a b; do
  "$BIN/floor" "$mode" in.wav f.wav
  cmp -s -i 44 k.wav f.wav || { echo "floor $mode: sample data differ from klipster's" >&2; exit 1; }
  rm -f f.wav
done
"$BIN/klipster" in.wav ka.wav /ASYNC >/dev/null </dev/null
cmp -s k.wav ka.wav || { echo "klipster /ASYNC: target differs from the one-thread copy" >&2; exit 1; }
rm -f k.wav ka.wav
echo "check: floor (a), floor (b) and klipster /ASYNC give klipster's sample data"

# name|command; out.wav is removed before each run, outside the timing.
KINDS=(
  "floor_a|$BIN/floor a in.wav out.wav"
  "floor_b|$BIN/floor b in.wav out.wav"
  "read_half|$BIN/floor r in.wav"
  "write_half|$BIN/floor w in.wav out.wav"
  "side_by_side|$BIN/floor s in.wav out.wav"
  "dd|dd if=in.wav of=out.wav bs=409600"
  "dd_at_44|dd if=in.wav of=out.wav bs=409600 skip=44 seek=44 iflag=skip_bytes oflag=seek_bytes"
  "klipster|$BIN/klipster in.wav out.wav"
  "async|$BIN/klipster in.wav out.wav /ASYNC"
  "fades_10s|$BIN/klipster in.wav out.wav /fi:10 /fo:10"
  "fade_whole|$BIN/klipster in.wav out.wav /fo:1700"
)
command -v sox >/dev/null 2>&1 && KINDS+=("sox|sox in.wav out.wav")
command -v ffmpeg >/dev/null 2>&1 && KINDS+=("ffmpeg|ffmpeg -y -loglevel error -i in.wav -c copy out.wav")

cat in.wav >/dev/null  # warm-up
n=${#KINDS[@]}
for ((r = 1; r <= ROUNDS; r++)); do
  line="round $r:"
  for ((j = 0; j < n; j++)); do
    entry=${KINDS[$(((j + r) % n))]}
    rm -f out.wav
    # shellcheck disable=SC2086
    timed "${entry%%|*}" "$r" ${entry#*|}
  done
  for entry in "${KINDS[@]}"; do line+=" ${entry%%|*} ${T[${entry%%|*},$r]}"; done
  echo "$line"
done
rm -f out.wav

echo
echo "median wall time (s):"
for entry in "${KINDS[@]}"; do printf "  %-13s %s\n" "${entry%%|*}" "$(seconds "${entry%%|*}")"; done
echo
echo "medians of the ratios within each round:"
echo "  klipster / floor (a):          $(ratio klipster floor_a)   (goal: at most 1.03)"
echo "  klipster /ASYNC / floor (b):   $(ratio async floor_b)   (goal: at most 1.03)"
echo "  floor (b) / floor (a):         $(ratio floor_b floor_a)   (goal: at most 0.80)"
echo "  read half / floor (a):         $(ratio read_half floor_a)   write half: $(ratio write_half floor_a)   both side by side: $(ratio side_by_side floor_a)"
echo "  klipster / dd:                 $(ratio klipster dd)   (goal: at most 1.05)"
echo "  klipster /ASYNC / dd:          $(ratio async dd)   (goal: at most 0.85)"
echo "  dd at byte 44 / dd:            $(ratio dd_at_44 dd)"
echo "  fades 10 s / no fades:         $(ratio fades_10s klipster)"
echo "  fade of the whole file / copy: $(ratio fade_whole klipster)"
for other in sox ffmpeg; do
  [ -n "${T[$other,1]:-}" ] && echo "  klipster / $other:$(printf '%*s' $((20 - ${#other})) '')$(ratio klipster "$other")"
done

# Peak resident memory of klipster in both modes (default buffer).
echo
for opts in "" "/ASYNC"; do
  rm -f out.wav
  # shellcheck disable=SC2086
  KB=$(peak_kib in.wav out.wav $opts)
  echo "peak resident memory, klipster ${opts:-one thread}: $KB KiB ($(mib "$KB") MiB, goal under 6 MiB)"
done

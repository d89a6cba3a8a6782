#!/usr/bin/env bash
# Cut-list benchmark of klipster: 1,000 one-second clips of a one-hour file
# (48 kHz, 24 bits, stereo: about 1 GB), one clip every 3 seconds, written as
# 1,000 targets by
#   (a) klipster SOURCE STEM /cuts:LIST (one run, the source opened once),
#       and the same with /async (one reader thread for the whole list),
#   (b) its floor (build/floor c: the same targets with the least code: a new
#       file, a 44-byte header and the clip's bytes by pread and write),
#   (c) a shell loop of 1,000 klipster runs with /ss and /cs in frames,
#   (d) a shell loop of 1,000 sox runs with trim in samples, where sox is
#       installed;
# klipster's peak resident memory for the cut list; and, once, a selection table
# of 100,000 rows (two views of 50,000 selections of 10 ms) against the same
# 50,000 clips as a plain list.
#
#   bench/cuts.sh [build folder] [rounds]      (defaults: build, 5)
#
# The files lie in a tmpfs folder (BENCH_DIR, default /dev/shm). Every way
# first writes all its clips once and their sample data are compared with the
# source's bytes; then the ways are timed in interleaved rounds (each round
# starts with another way, every second round runs backwards). The targets are
# deleted before every run, outside the timing, so that each run creates its
# 1,000 files; every ratio is computed within its round and the medians over
# the rounds are printed.
set -euo pipefail

. "$(dirname "$0")/setup.sh"
bench_setup cuts 5 "$@"

RATE=48000
FRAME=6  # bytes per frame: 2 channels of 3 bytes
CLIPS=1000
"$BIN/mkwav" in.wav 3600 $RATE 2 24 >/dev/null
# Clip i (from 0) is [3i, 3i + 1) seconds; the loops get the same clips in frames.
declare -a NAME START
for ((i = 0; i < CLIPS; i++)); do
  printf '%d\t%d\n' $((3 * i)) $((3 * i + 1))
  printf -v 'NAME[i]' 'out-%04d' $((i + 1))
  START[i]=$((3 * i * RATE))
done >cuts.txt
COUNT=$RATE
CLIP_BYTES=$((COUNT * FRAME))
echo "source: $(stat -c %s in.wav) bytes in $WORK, $CLIPS clips of $COUNT frames, $ROUNDS rounds"

# The ways; each writes its clips into the folder out/.
way_list() { "$BIN/klipster" in.wav out/k /cuts:cuts.txt; }
way_async() { "$BIN/klipster" in.wav out/k /cuts:cuts.txt /async; }
way_floor() { "$BIN/floor" c in.wav cuts.txt out/f; }
way_loop() {
  local i
  for ((i = 0; i < CLIPS; i++)); do "$BIN/klipster" in.wav "out/${NAME[i]}" "/ss:${START[i]}" "/cs:$COUNT"; done
}
way_sox() {
  local i
  for ((i = 0; i < CLIPS; i++)); do sox in.wav "out/${NAME[i]}.wav" trim "=${START[i]}s" "${COUNT}s"; done
}
WAYS=(list async floor loop)
command -v sox >/dev/null 2>&1 && WAYS+=(sox)

# The name of clip i's target for a way.
target() {  # way i
  local number
  case $1 in
    list | async) printf -v number '%04d' $(($2 + 1)); echo "out/k-$number.wav" ;;
    floor) printf -v number '%04d' $(($2 + 1)); echo "out/f-$number.wav" ;;
    *) echo "out/${NAME[$2]}.wav" ;;
  esac
}

# Every clip of every way must hold exactly the source's bytes of that clip
# after its header (44 bytes, or what sox writes: the file's bytes before the
# last CLIP_BYTES). klipster's cut list is compared with the source byte by
# byte for every clip, the other ways with klipster's clips.
rm -rf ref out && mkdir ref out
way_list >/dev/null 2>&1 </dev/null || { echo "klipster /cuts failed" >&2; exit 1; }
mv out/* ref/ && rmdir out
for ((i = 0; i < CLIPS; i++)); do
  printf -v number '%04d' $((i + 1))
  file=ref/k-$number.wav
  [ "$(stat -c %s "$file")" -eq $((44 + CLIP_BYTES)) ] || { echo "list: $file is not $((44 + CLIP_BYTES)) bytes" >&2; exit 1; }
  cmp -s -n $CLIP_BYTES -i 44:$((44 + START[i] * FRAME)) "$file" in.wav ||
    { echo "list: $file differs from the source's frames ${START[i]}.." >&2; exit 1; }
done
for way in "${WAYS[@]}"; do
  [ "$way" = list ] && continue
  rm -rf out && mkdir out
  "way_$way" >/dev/null 2>&1 </dev/null || { echo "$way failed" >&2; exit 1; }
  for ((i = 0; i < CLIPS; i++)); do
    printf -v number '%04d' $((i + 1))
    file=$(target "$way" "$i")
    size=$(stat -c %s "$file")
    [ "$way" = sox ] && head=$((size - CLIP_BYTES)) || head=44
    if [ "$head" -lt 44 ]; then echo "$way: $file is $size bytes, not a header and $CLIP_BYTES bytes" >&2; exit 1; fi
    cmp -s -i "$head:44" "$file" "ref/k-$number.wav" || { echo "$way: $file differs from klipster's clip" >&2; exit 1; }
  done
done
rm -rf out ref
echo "check: every clip of ${WAYS[*]} holds the source's bytes of its clip"

cat in.wav >/dev/null  # warm-up
run_rounds "" way_ "${WAYS[@]}"

echo
echo "median wall time (s) for $CLIPS clips:"
for way in "${WAYS[@]}"; do printf "  %-6s %s\n" "$way" "$(seconds "$way")"; done
echo
echo "medians of the ratios within each round:"
echo "  klipster list / floor:          $(ratio list floor)   (goal: at most 1.20)"
echo "  list with /async / list:        $(ratio async list)   (goal: at most 1.00)"
echo "  klipster loop / klipster list:  $(ratio loop list)"
[ -n "${T[sox,1]:-}" ] && echo "  sox loop / klipster list:       $(ratio sox list)"

# Peak resident memory of klipster's cut list.
echo
rm -rf out && mkdir out
KB=$(peak_kib in.wav out/k /cuts:cuts.txt)
rm -rf out
echo "peak resident memory, klipster /cuts: $KB KiB ($(mib "$KB") MiB, goal under 8 MiB)"

# A selection table of 100,000 rows against the same clips as a plain list.
SELECTIONS=50000
{
  printf 'Selection\tView\tChannel\tBegin Time (s)\tEnd Time (s)\n'
  for ((i = 1; i <= SELECTIONS; i++)); do
    for view in Waveform Spectrogram; do printf '%d\t%s 1\t1\t%d.00\t%d.01\n' $i $view $((i / 20)) $((i / 20)); done
  done
} >table.txt
awk -F'\t' 'NR > 1 && $2 == "Waveform 1" { print $4 "\t" $5 }' table.txt >plain.txt
way_table() { "$BIN/klipster" in.wav out/t /cuts:table.txt; }
way_plain() { "$BIN/klipster" in.wav out/t /cuts:plain.txt; }
for way in table plain; do
  rm -rf out && mkdir out
  timed "$way" 1 "way_$way"
done
rm -rf out
echo
echo "a selection table of $((2 * SELECTIONS)) rows: ${T[table,1]} s; the same $SELECTIONS clips as a plain list: ${T[plain,1]} s"

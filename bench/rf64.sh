#!/usr/bin/env bash
# RF64 benchmark of klipster: the same 300 MB of sample data copied whole into a
# RIFF target from an RF64 source (80-byte header: ds64, "fmt ", data) and from
# the RIFF source it was made from, each against its floor (build/floor a, with
# the data offset 80 for the RF64 source), side by side in interleaved rounds;
# and klipster's peak resident memory for both sources.
#
#   bench/rf64.sh [build folder] [rounds]      (defaults: build, 15)
#
# With KLIPSTER_BENCH_RF64_TARGET=1 it also joins two RIFF sources of 2.15 GB
# into one RF64 target of 4.3 GB (klipster a + b t, against floor j), when the
# folder has more than 9 GB free and as much memory is available; off by default.
#
# The files lie in a tmpfs folder (BENCH_DIR, default /dev/shm); every round
# times every kind once, starting with a different kind each round; each ratio
# is computed within its round and the median over the rounds is printed. Every
# second round runs the kinds in reverse order.
set -euo pipefail

. "$(dirname "$0")/setup.sh"
bench_setup rf64 15 "$@"
command -v python3 >/dev/null 2>&1 || { echo "python3 makes the RF64 source; it is not installed" >&2; exit 2; }

# The RF64 form of a canonical RIFF file: ds64 (RIFF size, data size, sample
# count, table length 0), the same "fmt " chunk, data with 0xFFFFFFFF as its size.
to_rf64() {  # RIFF-SOURCE RF64-TARGET
  python3 - "$1" "$2" <<'EOF'
import shutil, struct, sys
with open(sys.argv[1], 'rb') as src, open(sys.argv[2], 'wb') as out:
    head = src.read(44)
    size = src.seek(0, 2) - 44
    src.seek(44)
    align = struct.unpack_from('<H', head, 32)[0]
    out.write(b'RF64\xff\xff\xff\xffWAVEds64' + struct.pack('<IQQQI', 28, 72 + size, size, size // align, 0)
              + head[12:36] + b'data\xff\xff\xff\xff')
    shutil.copyfileobj(src, out, 1 << 20)
EOF
}

# 1700 seconds of 16-bit stereo at 44100 per second: 299880000 bytes of data.
"$BIN/mkwav" riff.wav 1700 44100 2 16 >/dev/null
to_rf64 riff.wav rf64.wav
echo "sources: riff.wav $(stat -c %s riff.wav) bytes, rf64.wav $(stat -c %s rf64.wav) bytes in $WORK, $ROUNDS rounds"

# Both sources give the same RIFF target, and the floors the same sample data.
"$BIN/klipster" riff.wav k.wav >/dev/null </dev/null
"$BIN/klipster" rf64.wav k64.wav >/dev/null </dev/null
cmp -s k.wav k64.wav || { echo "klipster: the RF64 source gives another target than the RIFF source" >&2; exit 1; }
"$BIN/floor" a riff.wav f.wav
cmp -s -i 44 k.wav f.wav || { echo "floor: sample data differ from klipster's" >&2; exit 1; }
rm -f f.wav
"$BIN/floor" a rf64.wav f.wav 409600 80
cmp -s -i 44 k.wav f.wav || { echo "floor at 80: sample data differ from klipster's" >&2; exit 1; }
rm -f k.wav k64.wav f.wav
echo "check: both sources give klipster the same target, both floors its sample data"

# name|command; out.wav is removed before each run, outside the timing.
KINDS=(
  "floor_riff|$BIN/floor a riff.wav out.wav"
  "floor_rf64|$BIN/floor a rf64.wav out.wav 409600 80"
  "riff|$BIN/klipster riff.wav out.wav"
  "rf64|$BIN/klipster rf64.wav out.wav"
)

# The median over the rounds of (T[a,r] / T[b,r]) / (T[c,r] / T[d,r]).
ratio2() {
  for ((r = 1; r <= ROUNDS; r++)); do
    awk -v a="${T[$1,$r]}" -v b="${T[$2,$r]}" -v c="${T[$3,$r]}" -v d="${T[$4,$r]}" 'BEGIN { printf "%.4f\n", a / b / (c / d) }'
  done | median | awk '{ printf "%.3f", $1 }'
}

cat riff.wav rf64.wav >/dev/null  # warm-up
n=${#KINDS[@]}
for ((r = 1; r <= ROUNDS; r++)); do
  line="round $r:"
  for ((j = 0; j < n; j++)); do
    entry=${KINDS[$(order "$r" "$j" "$n")]}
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
for entry in "${KINDS[@]}"; do printf "  %-11s %s\n" "${entry%%|*}" "$(seconds "${entry%%|*}")"; done
echo
echo "medians of the ratios within each round:"
echo "  RF64 source -> RIFF target, klipster / floor:  $(ratio rf64 floor_rf64)"
echo "  RIFF source -> RIFF target, klipster / floor:  $(ratio riff floor_riff)"
echo "  the two ratios, RF64 / RIFF:                   $(ratio2 rf64 floor_rf64 riff floor_riff)   (goal: about 1)"
echo "  klipster RF64 source / RIFF source:            $(ratio rf64 riff)"
echo "  floor at 80 / floor at 44:                     $(ratio floor_rf64 floor_riff)"
echo
for source in rf64 riff; do
  rm -f out.wav
  KB=$(peak_kib "$source.wav" out.wav)
  echo "peak resident memory, klipster from the $source source: $KB KiB ($(mib "$KB") MiB, goal under 6 MiB)"
done
rm -f out.wav

[ "${KLIPSTER_BENCH_RF64_TARGET:-0}" = 1 ] || exit 0

# The RF64 target: two RIFF sources whose sum passes 4 GiB joined into one.
echo
# tmpfs lives in memory: both the folder's free space and the memory available
# must pass 9 GB.
free=$(df -P -B1 . | awk 'NR == 2 { print $4 }')
avail=$(awk '/^MemAvailable:/ { print $2 * 1024 }' /proc/meminfo)
if [ "$free" -le 9000000000 ] || [ "${avail:-0}" -le 9000000000 ]; then
  echo "RF64 target: skipped, $WORK has $free bytes free and $avail bytes of memory available, not both more than 9 GB"
  exit 0
fi
rm -f riff.wav rf64.wav
# 12200 seconds of 16-bit stereo at 44100: 2152080000 bytes each, 4304160000 in all.
"$BIN/mkwav" a.wav 12200 44100 2 16 >/dev/null
cp a.wav b.wav
EACH=$(($(stat -c %s a.wav) - 44))
"$BIN/klipster" a.wav + b.wav t.wav >/dev/null </dev/null
head=$(($(stat -c %s t.wav) - 2 * EACH))
[ "$(head -c 4 t.wav)" = RF64 ] || { echo "RF64 target: t.wav does not start with RF64" >&2; exit 1; }
# The target's data: a's behind its header, then b's.
same_data() {  # TARGET HEADER-BYTES
  cmp -s -n "$EACH" -i "$2:44" "$1" a.wav || return 1
  cmp -s -i "$(($2 + EACH)):44" "$1" b.wav
}
same_data t.wav "$head" || { echo "RF64 target: the sample data differ from the sources'" >&2; exit 1; }
rm -f t.wav
"$BIN/floor" j t.wav a.wav b.wav
same_data t.wav 80 || { echo "RF64 target: the floor's sample data differ from the sources'" >&2; exit 1; }
rm -f t.wav
echo "RF64 target: $((2 * EACH)) bytes of data, klipster's header $head bytes; klipster and floor j give the sources' data"
KINDS=(
  "floor_join|$BIN/floor j t.wav a.wav b.wav"
  "join|$BIN/klipster a.wav + b.wav t.wav"
)
cat a.wav b.wav >/dev/null
for ((r = 1; r <= ROUNDS; r++)); do
  for ((j = 0; j < 2; j++)); do
    entry=${KINDS[$(order "$r" "$j" 2)]}
    rm -f t.wav
    # shellcheck disable=SC2086
    timed "${entry%%|*}" "$r" ${entry#*|}
  done
  echo "round $r: floor_join ${T[floor_join,$r]} join ${T[join,$r]}"
done
rm -f t.wav
echo "  median wall time (s): floor_join $(seconds floor_join)   join $(seconds join)"
echo "  RIFF + RIFF -> RF64 target, klipster / floor:  $(ratio join floor_join)"
KB=$(peak_kib a.wav + b.wav t.wav)
rm -f t.wav
echo "peak resident memory, klipster joining into RF64: $KB KiB ($(mib "$KB") MiB, goal under 6 MiB)"

#!/bin/sh
# Copy benchmark of klipster: wall time of copying all sample data of a WAV file of
# about 300 MB against dd with the same buffer size on the same bytes, the cost of
# 10-second fades and of the reader thread, and klipster's peak resident memory.
# sox and ffmpeg are timed as well when they are installed.
#
#   bench/copy.sh [build folder] [runs]      (defaults: build, 5)
#
# The runs are interleaved (one of each kind per round) so that drifts of the
# machine hit every kind alike; the figures are medians over the rounds.
set -eu

BUILD=${1:-build}
RUNS=${2:-5}
KLIPSTER=$(cd "$BUILD" && pwd)/klipster
MKWAV=$(cd "$BUILD" && pwd)/mkwav
[ -x "$KLIPSTER" ] && [ -x "$MKWAV" ] || { echo "build klipster and mkwav into $BUILD first" >&2; exit 2; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/klipster-bench.XXXXXX")
trap 'rm -rf "$WORK"' EXIT INT TERM
cd "$WORK"

# 1700 s of 16-bit stereo at 44100 per second: 299880044 bytes.
"$MKWAV" in.wav 1700 44100 2 16
SIZE=$(wc -c <in.wav)
echo "source: $SIZE bytes, $RUNS rounds"

now() { date +%s.%N; }

# Runs a command with its output discarded and prints its wall time in seconds.
timed() {
  rm -f out.wav
  sync
  t0=$(now)
  "$@" >/dev/null 2>&1 </dev/null
  t1=$(now)
  echo "$t0 $t1" | awk '{ printf "%.4f\n", $2 - $1 }'
}

median() { sort -n "$1" | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

HAVE_SOX=0; command -v sox >/dev/null 2>&1 && HAVE_SOX=1
HAVE_FFMPEG=0; command -v ffmpeg >/dev/null 2>&1 && HAVE_FFMPEG=1

# Warm-up: the source in the page cache for every kind alike.
cat in.wav >/dev/null

: >dd.t; : >dd44.t; : >k.t; : >kf.t; : >ka.t; : >sox.t; : >ffmpeg.t
i=0
while [ "$i" -lt "$RUNS" ]; do
  i=$((i + 1))
  timed dd if=in.wav of=out.wav bs=409600 >>dd.t
  # The same with the buffers at the sample data's offset, as klipster places them:
  # each write then straddles pages of the target.
  timed dd if=in.wav of=out.wav bs=409600 skip=44 seek=44 iflag=skip_bytes oflag=seek_bytes >>dd44.t
  timed "$KLIPSTER" in.wav out.wav >>k.t
  timed "$KLIPSTER" in.wav out.wav /fi:10 /fo:10 >>kf.t
  timed "$KLIPSTER" in.wav out.wav /ASYNC >>ka.t
  [ "$HAVE_SOX" = 1 ] && timed sox in.wav out.wav >>sox.t
  [ "$HAVE_FFMPEG" = 1 ] && timed ffmpeg -y -loglevel error -i in.wav -c copy out.wav >>ffmpeg.t
  echo "round $i: dd $(tail -n1 dd.t) s, dd at byte 44 $(tail -n1 dd44.t) s, klipster $(tail -n1 k.t) s, fades $(tail -n1 kf.t) s, async $(tail -n1 ka.t) s"
done

DD=$(median dd.t)
DD44=$(median dd44.t)
K=$(median k.t)
KF=$(median kf.t)
KA=$(median ka.t)
ratio() { echo "$1 $2" | awk '{ printf "%.3f", $1 / $2 }'; }

echo "median wall time: dd bs=409600 $DD s, klipster $K s, klipster /fi:10 /fo:10 $KF s, klipster /ASYNC $KA s"
echo "klipster / dd:                $(ratio "$K" "$DD")   (goal at most 1.05)"
echo "klipster / dd at byte 44:     $(ratio "$K" "$DD44")   (dd at byte 44 / dd: $(ratio "$DD44" "$DD"))"
echo "fades 10 s / no fades:        $(ratio "$KF" "$K")   (goal at most 1.05)"
echo "/ASYNC / one thread:          $(ratio "$KA" "$K")"
if [ "$HAVE_SOX" = 1 ]; then
  echo "klipster / sox:               $(ratio "$K" "$(median sox.t)")"
fi
if [ "$HAVE_FFMPEG" = 1 ]; then
  echo "klipster / ffmpeg -c copy:    $(ratio "$K" "$(median ffmpeg.t)")"
fi

# Peak resident memory of a plain copy and of a copy with fades and the reader thread.
for opts in "" "/fi:10 /fo:10 /ASYNC"; do
  rm -f out.wav
  # shellcheck disable=SC2086
  if [ -x /usr/bin/time ]; then
    KB=$(/usr/bin/time -f %M "$KLIPSTER" in.wav out.wav $opts 2>&1 >/dev/null </dev/null | tail -n1)
  else
    KB=$( ( "$KLIPSTER" in.wav out.wav $opts >/dev/null </dev/null & pid=$!; peak=0
            while [ -r /proc/$pid/status ]; do
              v=$(awk '/^VmHWM/ { print $2 }' /proc/$pid/status 2>/dev/null || true)
              [ -n "$v" ] && peak=$v
              sleep 0.05
            done; echo "$peak" ) )
  fi
  echo "peak resident memory klipster ${opts:-(plain copy)}: $KB KiB ($(echo "$KB" | awk '{ printf "%.2f", $1 / 1024 }') MiB, goal at most 6 MiB)"
done

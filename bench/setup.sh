# shellcheck shell=bash
# The start and the helpers every benchmark shares, sourced by bench/*.sh:
#   bench_setup NAME LEAST_ROUNDS [build folder] [rounds]
# sets BUILD, ROUNDS and BIN (the build folder, checked to hold klipster, mkwav
# and floor), makes the work folder WORK under BENCH_DIR (default /dev/shm),
# removed on the way out, and changes into it; it notes fewer rounds than
# LEAST_ROUNDS and a folder that is not on tmpfs.
#
# The timings of a run are kept in T[KIND,ROUND], ROUND from 1 to ROUNDS:
#   timed KIND ROUND COMMAND...  runs the command (no input, output discarded)
#                                and keeps its wall time; a failure ends the script
#   seconds KIND                 the median of the kind's times over the rounds
#   ratio A B                    the median over the rounds of T[A,r] / T[B,r]
#   order R J N                  the index of the kind that runs at place J of
#                                round R among N kinds: each round starts with
#                                another kind, and every second round runs
#                                backwards, so that no kind always follows the
#                                same one
#   peak_kib ARGUMENTS...        klipster's peak resident memory in KiB for one
#                                run with those arguments
#   mib KIB                      KiB as MiB with two decimals
bench_setup() {
  local name=$1 least=$2
  BUILD=${3:-build}
  ROUNDS=${4:-$least}
  BIN=$(cd "$BUILD" && pwd)
  for tool in klipster mkwav floor; do
    [ -x "$BIN/$tool" ] || { echo "build klipster, mkwav and floor into $BUILD first" >&2; exit 2; }
  done
  [ "$ROUNDS" -ge "$least" ] || echo "note: $ROUNDS rounds; the figures want at least $least" >&2
  WORK=$(mktemp -d "${BENCH_DIR:-/dev/shm}/klipster-$name.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT INT TERM
  cd "$WORK" || exit 2
  [ "$(stat -f -c %T .)" = tmpfs ] || echo "note: $WORK is not on tmpfs; write-back will add noise" >&2
}

declare -A T
timed() {  # kind round command...
  local kind=$1 round=$2
  shift 2
  local t0=$EPOCHREALTIME
  "$@" >/dev/null 2>&1 </dev/null || { echo "round $round: $kind failed" >&2; exit 1; }
  local t1=$EPOCHREALTIME
  T[$kind,$round]=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.4f", b - a }')
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
seconds() { for ((r = 1; r <= ROUNDS; r++)); do echo "${T[$1,$r]}"; done | median; }
ratio() {
  for ((r = 1; r <= ROUNDS; r++)); do awk -v a="${T[$1,$r]}" -v b="${T[$2,$r]}" 'BEGIN { printf "%.4f\n", a / b }'; done |
    median | awk '{ printf "%.3f", $1 }'
}

order() {  # r j n
  if (($1 % 2)); then echo $((($2 + $1) % $3)); else echo $(((2 * $3 - 1 - $2 + $1) % $3)); fi
}

# ROUNDS rounds of the kinds, each timed by its function PREFIXkind into a fresh
# folder out/; every round's times are printed.
run_rounds() {  # label prefix kind...
  local label=$1 prefix=$2
  shift 2
  local kinds=("$@") n=$# r j kind line
  for ((r = 1; r <= ROUNDS; r++)); do
    line="${label}round $r:"
    for ((j = 0; j < n; j++)); do
      kind=${kinds[$(order "$r" "$j" "$n")]}
      rm -rf out && mkdir out
      timed "$kind" "$r" "$prefix$kind"
    done
    for kind in "${kinds[@]}"; do line+=" $kind ${T[$kind,$r]}"; done
    echo "$line"
  done
  rm -rf out
}

# /usr/bin/time where installed, else the process's high-water mark polled.
peak_kib() {  # arguments of klipster
  if [ -x /usr/bin/time ]; then
    /usr/bin/time -f %M "$BIN/klipster" "$@" 2>&1 >/dev/null </dev/null | tail -n1
  else
    ("$BIN/klipster" "$@" >/dev/null </dev/null & pid=$!; peak=0
     while [ -r /proc/$pid/status ]; do
       v=$(awk '/^VmHWM/ { print $2 }' /proc/$pid/status 2>/dev/null || true)
       [ -n "$v" ] && peak=$v
       sleep 0.05
     done; echo "$peak")
  fi
}
mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }

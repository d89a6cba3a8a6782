# The start every benchmark shares, sourced by bench/*.sh:
#   bench_setup NAME LEAST_ROUNDS [build folder] [rounds]
# sets BUILD, ROUNDS and BIN (the build folder, checked to hold klipster, mkwav
# and floor), makes the work folder WORK under BENCH_DIR (default /dev/shm),
# removed on the way out, and changes into it; it notes fewer rounds than
# LEAST_ROUNDS and a folder that is not on tmpfs.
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
  cd "$WORK"
  [ "$(stat -f -c %T .)" = tmpfs ] || echo "note: $WORK is not on tmpfs; write-back will add noise" >&2
}

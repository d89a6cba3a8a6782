#!/usr/bin/env bash
# Checks the direction of dependencies: app -> wave -> lib -> platform, and that
# only platform/ includes operating-system headers.
set -euo pipefail
cd "$(dirname "$0")/../.."
fail=0
os_headers='#include[[:space:]]*<(unistd\.h|pthread\.h|signal\.h|fcntl\.h|termios\.h|setjmp\.h|csignal|csetjmp|dlfcn\.h|sys/[^>]*|linux/[^>]*)>'
if hits=$(grep -rnE "$os_headers" app wave lib tools 2>/dev/null); then
  echo "operating-system headers outside platform/:"; echo "$hits"; fail=1
fi
check_up() {  # dir, forbidden include prefixes
  local dir=$1; shift
  for up in "$@"; do
    if hits=$(grep -rnE "#include[[:space:]]*\"$up/" "$dir" 2>/dev/null); then
      echo "$dir must not include $up/:"; echo "$hits"; fail=1
    fi
  done
}
check_up platform lib wave app
check_up lib wave app
check_up wave app
if [ "$fail" = 0 ]; then echo "layering: 1 passed, 0 failed"; else echo "layering: 0 passed, 1 failed"; fi
exit "$fail"

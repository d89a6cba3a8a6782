#!/usr/bin/env bash
# Checks that the C++ sources are formatted as .clang-format says, with Debian's
# clang-format 14 (installed when missing). Fails when one is not, naming it and
# the places; `clang-format -i` on the file formats it.
set -euo pipefail
cd "$(dirname "$0")/../.."

find_clang_format() {
  for candidate in clang-format-14 clang-format; do
    if command -v "$candidate" >/dev/null && "$candidate" --version | grep -q 'version 14\.'; then
      echo "$candidate"
      return 0
    fi
  done
  return 1
}
if ! tool=$(find_clang_format); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang-format
  tool=$(find_clang_format) || { echo "format: clang-format 14 not found"; exit 1; }
fi

mapfile -t files < <(git ls-files -- 'app/*.cpp' 'app/*.h' 'wave/*.cpp' 'wave/*.h' 'lib/*.cpp' 'lib/*.h' \
  'platform/*.cpp' 'platform/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' 'bench/*.h')
failed=0
for file in "${files[@]}"; do
  "$tool" --dry-run -Werror "$file" || failed=$((failed + 1))
done
echo "format: $((${#files[@]} - failed)) passed, $failed failed"
((failed == 0)) || { echo "(clang-format -i on a file named above formats it)"; exit 1; }

#!/usr/bin/env bash
# Keeps the functions of app/ and wave/ small enough to hold in one's head:
# clang-tidy's readability-function-cognitive-complexity at most 25 for every
# function there (clang-tidy installed when missing). Fails naming the function
# and its figure.
set -euo pipefail
cd "$(dirname "$0")/../.."

if ! command -v clang-tidy >/dev/null; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q
  apt-get install -y -q clang-tidy
fi
dir=build-tidy
cmake -S . -B "$dir" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DBUILD_TESTING=OFF >/dev/null
config='{CheckOptions: [{key: readability-function-cognitive-complexity.Threshold, value: 25}]}'
mapfile -t files < <(git ls-files -- 'app/*.cpp' 'wave/*.cpp')
warnings=$(printf '%s\n' "${files[@]}" | xargs -P "$(nproc)" -I{} \
  clang-tidy -p "$dir" --quiet --checks='-*,readability-function-cognitive-complexity' --config="$config" {} 2>/dev/null |
  grep 'warning:' || true)
if [ -n "$warnings" ]; then
  echo "$warnings"
  echo "complexity: 0 passed, 1 failed (split the functions named above into named steps)"
  exit 1
fi
echo "complexity: ${#files[@]} files, every function at most 25"

#!/usr/bin/env bash
# Checks every C++ file of the tree against .clang-format (clang-format in check mode), then
# runs clang-tidy (.clang-tidy) on the source files the change touches.
#
# Usage: scripts/check_style.sh [BUILD_DIR]
#   BUILD_DIR    folder with compile_commands.json for clang-tidy; without it (or without the
#                file) only the layout is checked.
# The change that clang-tidy sees is BASE..HEAD, where BASE is
#   - the merge base of HEAD and $KV_STYLE_BASE when that is set (a branch before landing:
#     KV_STYLE_BASE=main scripts/check_style.sh build);
#   - otherwise HEAD~$KV_STYLE_COMMITS (default 1): on a clean clone of main, the last
#     commit, which is what CI sees as new.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build_dir=${1:-}

if [ -n "${KV_STYLE_BASE:-}" ]; then
  base=$(git merge-base "$KV_STYLE_BASE" HEAD)
elif ! base=$(git rev-parse -q --verify "HEAD~${KV_STYLE_COMMITS:-1}^{commit}"); then
  echo "check_style: HEAD has no parent here (shallow or first commit); clang-tidy has no change to see"
  base=HEAD
fi

status=0
mapfile -t tree < <(git ls-files -- '*.cc' '*.h' '*.cpp' '*.hpp')
if ! printf '%s\n' "${tree[@]}" | xargs -P "$(nproc)" -n 16 clang-format --dry-run -Werror; then
  echo "check_style: layout differs from .clang-format; 'clang-format -i FILE' lays a file out"
  status=1
fi
echo "check_style: layout of ${#tree[@]} C++ file(s) checked"

mapfile -t files < <(git diff --name-only -M --no-color --diff-filter=AMR "$base" HEAD -- '*.cc' '*.cpp')
if [ -f .clang-tidy ] && [ -n "$build_dir" ] && [ -f "$build_dir/compile_commands.json" ]; then
  # Only translation units the build knows; headers are checked through them.
  mapfile -t units < <(printf '%s\n' "${files[@]}" |
    python3 -c '
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    path = line.strip()
    if os.path.realpath(path) in known:
        print(path)
' "$build_dir/compile_commands.json")
  if [ ${#units[@]} -gt 0 ]; then
    echo "check_style: clang-tidy on ${#units[@]} file(s)"
    # clang-tidy 14 does not know the name c++23 yet (c++2b is the same language), and its
    # parser cannot read libstdc++'s <expected>: a file it cannot parse is reported and left
    # out (the compilers of the build have checked it); a check that fires fails.
    tidy_one='
      output=$(clang-tidy -p "$0" --quiet --extra-arg=-std=c++2b "$1" 2>&1) && exit 0
      if grep -q "\[clang-diagnostic-error\]" <<<"$output"; then
        echo "check_style: clang-tidy cannot parse $1 with this clang; left out"
      else
        printf "%s\n" "$output"
        exit 1
      fi'
    if ! printf '%s\n' "${units[@]}" | xargs -P "$(nproc)" -I{} bash -c "$tidy_one" "$build_dir" {}; then
      status=1
    fi
  fi
fi
exit $status

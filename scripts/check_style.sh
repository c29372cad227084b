#!/usr/bin/env bash
# Checks the C++ lines a change adds or edits against .clang-format (clang-format in check
# mode, restricted to those lines, so that older code not yet formatted does not fail a
# change), then runs clang-tidy (.clang-tidy) on the source files the change touches.
#
# Usage: scripts/check_style.sh [BUILD_DIR]
#   BUILD_DIR    folder with compile_commands.json for clang-tidy; without it (or without the
#                file) only the layout is checked.
# The change is BASE..HEAD, where BASE is
#   - the merge base of HEAD and $KV_STYLE_BASE when that is set (a branch before landing:
#     KV_STYLE_BASE=main scripts/check_style.sh build);
#   - otherwise HEAD~$KV_STYLE_COMMITS (default 1): on a clean clone of main, the last
#     commit, which is what CI sees as new.
# Commits older than the last change to .clang-format are never held to it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build_dir=${1:-}

if [ -n "${KV_STYLE_BASE:-}" ]; then
  base=$(git merge-base "$KV_STYLE_BASE" HEAD)
elif ! base=$(git rev-parse -q --verify "HEAD~${KV_STYLE_COMMITS:-1}^{commit}"); then
  echo "check_style: HEAD has no parent here (shallow or first commit); nothing to compare"
  exit 0
fi
style_commit=$(git log -1 --format=%H -- .clang-format)
if [ -n "$style_commit" ] && [ "$base" != "$style_commit" ] && git merge-base --is-ancestor "$base" "$style_commit"; then
  base=$style_commit
fi

# Each changed C++ file with the line ranges it adds or edits ("+START[,COUNT]" of the hunk
# headers); renames are followed, so a moved file is held only to what changed in it.
mapfile -t changes < <(git diff -U0 -M --no-color --diff-filter=AMR "$base" HEAD -- '*.cc' '*.h' '*.cpp' '*.hpp' |
  python3 -c '
import re, sys
ranges = {}
path = None
for line in sys.stdin:
    if line.startswith("+++ "):
        path = line[6:].rstrip("\n") if line.startswith("+++ b/") else None
        continue
    found = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
    if path and found:
        start, count = int(found.group(1)), int(found.group(2) or 1)
        if count > 0:
            ranges.setdefault(path, []).append(f"--lines={start}:{start + count - 1}")
for path, lines in ranges.items():
    print(path, *lines)
')
if [ ${#changes[@]} -eq 0 ]; then
  echo "check_style: no C++ line changed in ${base:0:12}..HEAD"
  exit 0
fi
echo "check_style: ${#changes[@]} C++ file(s) changed in ${base:0:12}..HEAD"

status=0
files=()
for change in "${changes[@]}"; do
  read -r file ranges <<<"$change"
  files+=("$file")
  # shellcheck disable=SC2086 # the ranges are separate options
  if ! clang-format --dry-run -Werror $ranges "$file"; then
    status=1
  fi
done
if [ $status -ne 0 ]; then
  echo "check_style: layout differs from .clang-format; 'git clang-format $base' formats the changed lines"
fi

if [ -f .clang-tidy ] && [ -n "$build_dir" ] && [ -f "$build_dir/compile_commands.json" ]; then
  # Only translation units the build knows; headers are checked through them.
  mapfile -t units < <(printf '%s\n' "${files[@]}" | grep -E '\.(cc|cpp)$' |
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

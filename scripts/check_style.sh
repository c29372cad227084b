#!/usr/bin/env bash
# Checks the C++ code of the tree in three steps and says what each one checked:
#   1. layout: every C++ file against .clang-format (clang-format in check mode);
#   2. cppcheck on every C++ source file (scripts/cppcheck: library macros, findings of taste left
#      out), headers through the sources that include them. A finding fails. A source that
#      cppcheck cannot analyse is reported as not checked, and fails when the change touched it;
#   3. clang-tidy (.clang-tidy) on the sources the change touched, given BUILD_DIR. clang-tidy 14
#      cannot read libstdc++'s <expected>, so the sources it cannot parse are named and left to
#      cppcheck's step alone.
#
# Usage: scripts/check_style.sh [BUILD_DIR]
#   BUILD_DIR    folder with compile_commands.json for clang-tidy; without it clang-tidy is skipped.
# The change is BASE..HEAD plus what is not committed yet, where BASE is
#   - the merge base of HEAD and $KV_STYLE_BASE when that is set (a branch before landing:
#     KV_STYLE_BASE=main scripts/check_style.sh build);
#   - otherwise HEAD~$KV_STYLE_COMMITS (default 1): on a clean clone of main, the last
#     commit, which is what CI sees as new.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
build_dir=${1:-}
jobs=$(nproc)

if [ -n "${KV_STYLE_BASE:-}" ]; then
  base=$(git merge-base "$KV_STYLE_BASE" HEAD)
elif ! base=$(git rev-parse -q --verify "HEAD~${KV_STYLE_COMMITS:-1}^{commit}"); then
  echo "check_style: HEAD has no parent here (shallow or first commit); only uncommitted files count as changed"
  base=HEAD
fi

status=0
mapfile -t tree < <(git ls-files -- '*.cc' '*.h' '*.cpp' '*.hpp')
if ! printf '%s\n' "${tree[@]}" | xargs -P "$jobs" -n 16 clang-format --dry-run -Werror; then
  echo "check_style: layout differs from .clang-format; 'clang-format -i FILE' lays a file out"
  status=1
fi
echo "check_style: layout of ${#tree[@]} C++ file(s) checked"

mapfile -t changed < <(git diff --name-only -M --no-color --diff-filter=AMR "$base" -- '*.cc' '*.cpp')
is_changed() {
  local file
  for file in "${changed[@]}"; do [ "$file" = "$1" ] && return 0; done
  return 1
}

# cppcheck ends a file it cannot analyse with one of these and checks nothing more in it.
unanalysed='syntaxError|cppcheckError|internalAstError|internalError|unknownMacro|preprocessorErrorDirective'
mapfile -t sources < <(git ls-files -- '*.cc' '*.cpp')
findings=$(cppcheck --std=c++20 --language=c++ -I src -I tests -j "$jobs" --quiet \
  --library=googletest --library=posix --library=gtk --library=scripts/cppcheck/kestravine.cfg \
  --enable=warning,performance,portability --inline-suppr \
  --suppressions-list=scripts/cppcheck/suppressions.txt \
  --template='{file}:{line}: {id}: {message}' "${sources[@]}" 2>&1) || true
mapfile -t not_analysed < <(grep -E "^[^:]+:[0-9]+: ($unanalysed): " <<<"$findings" | cut -d: -f1 | sort -u)
faults=$(grep -vE "^[^:]+:[0-9]+: ($unanalysed): " <<<"$findings" | grep -v '^$' || true)
echo "check_style: cppcheck checked $((${#sources[@]} - ${#not_analysed[@]})) of ${#sources[@]} source file(s)"
for file in "${not_analysed[@]}"; do
  if is_changed "$file"; then
    echo "check_style: cppcheck cannot analyse $file, which the change touched:"
    grep -E "^$file:[0-9]+: ($unanalysed): " <<<"$findings"
    status=1
  else
    echo "check_style: cppcheck cannot analyse $file (untouched by the change)"
  fi
done
if [ -n "$faults" ]; then
  printf '%s\n' "$faults"
  status=1
fi

if [ -f .clang-tidy ] && [ -n "$build_dir" ] && [ -f "$build_dir/compile_commands.json" ]; then
  # Only translation units the build knows.
  mapfile -t units < <(printf '%s\n' "${changed[@]}" |
    python3 -c '
import json, os, sys
known = {os.path.realpath(e["file"]) for e in json.load(open(sys.argv[1]))}
for line in sys.stdin:
    path = line.strip()
    if path and os.path.realpath(path) in known:
        print(path)
' "$build_dir/compile_commands.json")
  if [ ${#units[@]} -gt 0 ]; then
    # clang-tidy 14 does not know the name c++23 yet (c++2b is the same language). A check that
    # fires fails; a unit it cannot parse prints "left out" and is counted.
    tidy_one='
      output=$(clang-tidy -p "$0" --quiet --extra-arg=-std=c++2b "$1" 2>&1) && { echo "tidy-checked $1"; exit 0; }
      if grep -q "\[clang-diagnostic-error\]" <<<"$output"; then
        echo "tidy-left-out $1"
      else
        printf "%s\n" "$output"
        exit 1
      fi'
    tidy_status=0
    tidy_output=$(printf '%s\n' "${units[@]}" | xargs -P "$jobs" -I{} bash -c "$tidy_one" "$build_dir" {}) || tidy_status=1
    grep -vE '^tidy-(checked|left-out) ' <<<"$tidy_output" || true
    parsed=$(grep -c '^tidy-checked ' <<<"$tidy_output" || true)
    echo "check_style: clang-tidy checked $parsed of ${#units[@]} changed source file(s)"
    grep '^tidy-left-out ' <<<"$tidy_output" | sed 's/^tidy-left-out /check_style: clang-tidy cannot parse /; s/$/; cppcheck alone checked it/' || true
    [ "$tidy_status" -eq 0 ] || status=1
  fi
fi
exit $status

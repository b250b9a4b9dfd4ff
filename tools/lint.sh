#!/usr/bin/env bash
# The house rules that need neither a build nor a display, checked in seconds: every C and C++
# source formatted as .clang-format says, and every shell script clean for shellcheck (warnings
# and errors; its notes of style fire on idioms used on purpose, such as code for python3 -c in
# single quotes and `A && B || true`). tools/test.sh runs it first.
#
# Usage: tools/lint.sh        (tools/install-deps.sh --test installs clang-format and shellcheck)
set -euo pipefail
cd "$(dirname "$0")/.."

# The tree's own files: git's list when there is one, else every file outside build folders.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard)
else
  mapfile -t files < <(find . -path './build*' -prune -o -path ./.git -prune -o -type f -print |
    sed 's|^\./||')
fi

sources=()
scripts=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  case $file in
    *.c | *.cc | *.cpp | *.h | *.hpp) sources+=("$file") ;;
    *.sh) scripts+=("$file") ;;
    tests/fuzz/corpus/*) ;;
    *) if head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then scripts+=("$file"); fi ;;
  esac
done

status=0
echo "== clang-format: ${#sources[@]} sources"
clang-format --dry-run --Werror "${sources[@]}" || status=1
echo "== shellcheck: ${#scripts[@]} scripts"
shellcheck --severity=warning "${scripts[@]}" || status=1
[ $status -eq 0 ] || echo "lint: see above; clang-format -i FILE reformats a source" >&2
exit $status

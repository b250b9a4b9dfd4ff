#!/usr/bin/env bash
# The house rules that need neither a build nor a display, checked in seconds: every C and C++
# source formatted as .clang-format says, the include rules of HACKING.md kept, and every shell
# script clean for shellcheck (warnings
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
# forbid WHAT PATTERN WITHIN [EXCEPT]: no source whose path matches the extended regex WITHIN (and
# not EXCEPT) includes a header whose quoted name matches PATTERN.
forbid() {
  local what=$1 pattern=$2 within=$3 except=${4:-} file found=""
  for file in "${sources[@]}"; do
    [[ $file =~ $within ]] || continue
    [ -n "$except" ] && [[ $file =~ $except ]] && continue
    found+=$(grep -HnE "^#[[:space:]]*include[[:space:]]+\"($pattern)\"" "$file" || true)$'\n'
  done
  found=$(sed '/^$/d' <<<"$found")
  [ -z "$found" ] && return 0
  printf '%s\n' "$found"
  echo "lint: $what" >&2
  status=1
}
echo "== include rules"
forbid "the now-playing panel draws what it is handed (never the tracker's state) and names nothing of the desktop" \
  'app/.*|platform/(mpris|accessibility|keys)\.h|station/tracker\.h' '^panels/'
forbid "config.h is app/'s own: StartProgram hands its settings down" 'config\.h' '.' '^app/'
echo "== shellcheck: ${#scripts[@]} scripts"
shellcheck --severity=warning "${scripts[@]}" || status=1
[ $status -eq 0 ] || echo "lint: see above; clang-format -i FILE reformats a source" >&2
exit $status

#!/usr/bin/env bash
# The house rules that need neither a build nor a display, checked in seconds: every C and C++
# source formatted as .clang-format says; includes that go down the house (no room includes app/;
# the core, base/, station/ and store/, includes no toolkit, desktop or network header; the
# toolkit, the desktop and the network include none of one another; config.h is app/'s own; the
# now-playing panel names nothing of the desktop; no modules that include each other in a circle
# and no include that runs up a floor: tools/include-rules.py); every shell script clean for the checker
# (shellcheck's warnings and errors; its notes of style fire on idioms used on purpose, such as
# code for python3 -c in single quotes and `A && B || true`); every JavaScript file (the scripts
# the program hands its web view) parsed by node; and every text of the program's own translated
# in each language (tools/check-translations.sh). tools/test.sh runs it first.
#
# Usage: tools/lint.sh        (tools/install-deps.sh --test installs clang-format, shellcheck,
#                             node and gettext)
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
javascript=()
for file in "${files[@]}"; do
  [ -f "$file" ] || continue
  case $file in
    *.c | *.cc | *.cpp | *.h | *.hpp) sources+=("$file") ;;
    *.sh) scripts+=("$file") ;;
    *.js) javascript+=("$file") ;;
    tests/fuzz/corpus/*) ;;
    *) if head -n 1 "$file" | grep -qE '^#!.*\b(ba)?sh\b'; then scripts+=("$file"); fi ;;
  esac
done

status=0
echo "== clang-format: ${#sources[@]} sources"
clang-format --dry-run --Werror "${sources[@]}" || status=1

# forbid FOLDERS HEADERS WHY: every #include in a source of FOLDERS (a pattern of folder names)
# that names one of HEADERS (a pattern of how the included name starts) breaks the rule WHY.
forbid() {
  local folders=$1 headers=$2 why=$3 file hits
  local in_folders=()
  for file in "${sources[@]}"; do
    if [[ $file =~ ^($folders)/ ]]; then in_folders+=("$file"); fi
  done
  [ ${#in_folders[@]} -gt 0 ] || return 0
  hits=$(grep -HnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*[<\"]($headers)" \
    "${in_folders[@]}") || return 0
  echo "$hits" | sed "s|\$|   <- $why|"
  status=1
}
echo "== includes"
toolkits='gtk/|gdk/|gdk-pixbuf/|glib|gio/|gobject/|cairo|pango|webkit|jsc/|atk/|X11/|curl/|pulse/'
forbid 'base|station|store|toolkit|desktop|net|ids|panels|player' 'app/' \
  'a room includes app/ (to tell App something, it takes a handler)'
forbid 'base|station|store' "$toolkits" \
  'the core (base/, station/, store/) includes no toolkit, bus, network or sound library'
forbid 'base|station|store' '(toolkit|desktop|net|ids|panels|player)/|config\.h' \
  'the core (base/, station/, store/) includes nothing above it'
forbid 'base' '(station|store)/' 'base/ is plain C++: it includes nothing of the service or the files'
forbid 'station' 'store/' "station/ is the service's records and rules: it includes nothing of the files"
forbid 'toolkit|net' 'desktop/' "the toolkit and the network include nothing of the desktop's services"
forbid 'desktop|net' 'toolkit/' 'the desktop and the network include nothing of the toolkit'
forbid 'toolkit|desktop' 'net/' 'the toolkit and the desktop include nothing of the network'
forbid 'toolkit|desktop|net' '(ids|panels|player)/' 'the toolkit, the desktop and the network include nothing of the program'
forbid 'base|station|store|toolkit|desktop|net|ids|panels|player|tests|bench|tools' 'config\.h' \
  "config.h is app/'s own (StartProgram hands its settings down)"
forbid 'panels' 'desktop/|toolkit/(accessibility|keys)\.h' \
  "the now-playing panel draws what it is handed: no tracker state, nothing of the desktop"
echo "== include circles and floors"
python3 tools/include-rules.py "${sources[@]}" || status=1
echo "== translations"
bash tools/check-translations.sh || status=1
echo "== shellcheck: ${#scripts[@]} scripts"
shellcheck --severity=warning "${scripts[@]}" || status=1
echo "== node --check: ${#javascript[@]} scripts"
for file in "${javascript[@]}"; do
  node --check "$file" || status=1
done
[ $status -eq 0 ] || echo "lint: see above; clang-format -i FILE reformats a source" >&2
exit $status

#!/usr/bin/env bash
# The translations of po/: every text of the program's own, as xgettext finds it in the files
# po/POTFILES names (the sources, the desktop entry and the AppStream metadata), has a
# translation in each language of po/LINGUAS, neither missing nor fuzzy; each catalogue passes
# `msgfmt --check` (its header, plural forms and the printf formats of its texts); and every
# source that marks texts for translation is in po/POTFILES. tools/lint.sh runs it.
#
# Usage: tools/check-translations.sh        (prints what is wrong, exit status 1 then)
#        tools/check-translations.sh --pot FILE   (writes the template of all texts to FILE, for
#                                                  msgmerge when texts changed)
set -euo pipefail
cd "$(dirname "$0")/.."
work=$(mktemp -d "${TMPDIR:-/tmp}/translations.XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t listed < <(sed -e '/^#/d' -e '/^[[:space:]]*$/d' po/POTFILES)
mapfile -t languages < <(sed -e '/^#/d' po/LINGUAS | tr -s ' \t' '\n' | sed '/^$/d')
xgettext --from-code=UTF-8 --keyword=_ --keyword=N_ --add-comments=TRANSLATORS: \
  --package-name=ormelund-radio --msgid-bugs-address=radio@ormelund.net \
  -o "$work/ormelund-radio.pot" "${listed[@]}"
if [ "${1:-}" = --pot ]; then
  cp "$work/ormelund-radio.pot" "${2:?usage: $0 --pot FILE}"
  exit 0
fi

status=0
# Sources (the tree's own) that mark texts with _(), N_() or ngettext().
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard '*.cpp' '*.h')
else
  mapfile -t sources < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) \
    -print | sed 's|^\./||')
fi
for source in "${sources[@]}"; do
  [ "$source" = base/i18n.h ] && continue
  grep -qE '(^|[^A-Za-z0-9_])(_|N_|ngettext)\("' "$source" 2>/dev/null || continue
  printf '%s\n' "${listed[@]}" | grep -qxF "$source" && continue
  echo "$source marks texts for translation but po/POTFILES does not name it"
  status=1
done

for language in "${languages[@]}"; do
  catalogue=po/$language.po
  if [ ! -f "$catalogue" ]; then
    echo "po/LINGUAS names $language, but there is no $catalogue"
    status=1
    continue
  fi
  if ! msgfmt --check -o /dev/null "$catalogue" 2>"$work/check.txt"; then
    echo "msgfmt --check $catalogue:"
    cat "$work/check.txt"
    status=1
  fi
  # The catalogue against the texts the sources have now: a text it lacks or holds as fuzzy.
  msgmerge --quiet --no-fuzzy-matching --no-wrap "$catalogue" "$work/ormelund-radio.pot" \
    -o "$work/$language.po"
  rm -f "$work/untranslated.po" "$work/fuzzy.po"
  msgattrib --untranslated --no-obsolete --no-wrap "$work/$language.po" -o "$work/untranslated.po"
  msgattrib --only-fuzzy --no-obsolete --no-wrap "$work/$language.po" -o "$work/fuzzy.po"
  for kind in untranslated fuzzy; do
    # (msgattrib writes no file when no entry is left.)
    [ -f "$work/$kind.po" ] || continue
    # Each entry's msgid, its lines joined, but the header's, which is empty.
    texts=$(awk '
      /^msgid / { text = substr($0, 8, length($0) - 8); open = 1; next }
      open && /^"/ { text = text substr($0, 2, length($0) - 2); next }
      open { if (text != "") print text; open = 0 }
      END { if (open && text != "") print text }' "$work/$kind.po")
    [ -n "$texts" ] || continue
    echo "$catalogue: $kind:"
    printf '  %s\n' "$texts"
    status=1
  done
done
[ $status -eq 0 ] || echo "translations: see above (tools/check-translations.sh --pot FILE and" \
  "msgmerge -U po/LANGUAGE.po FILE bring a catalogue up to date)" >&2
exit $status

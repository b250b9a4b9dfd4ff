#!/usr/bin/env bash
# The house's figures, from the tree: for each room of the program, its floor, its files and its
# lines (headers and sources); each room's and each floor's share of the program's lines; and
# whether the biggest room holds less than a third of them. HACKING.md shows its output.
#
# Usage: tools/house-figures.sh
set -euo pipefail
cd "$(dirname "$0")/.."

rooms=(base station store toolkit desktop net ids panels player app)
floor_of() {
  case $1 in
    base | station | store) echo "core" ;;
    toolkit | desktop | net) echo "toolkit, desktop, net" ;;
    *) echo "program" ;;
  esac
}

total=0
declare -A lines files
for room in "${rooms[@]}"; do
  mapfile -t sources < <(git ls-files --cached --others --exclude-standard "$room/*.h" "$room/*.cpp")
  files[$room]=${#sources[@]}
  if [ ${#sources[@]} -gt 0 ]; then
    lines[$room]=$(cat "${sources[@]}" | wc -l)
  else
    lines[$room]=0
  fi
  total=$((total + lines[$room]))
done

printf '| Room | Floor | Files | Lines | Share |\n|---|---|---:|---:|---:|\n'
biggest=0
biggest_room=
for room in "${rooms[@]}"; do
  printf '| `%s/` | %s | %d | %d | %d%% |\n' "$room" "$(floor_of "$room")" "${files[$room]}" \
    "${lines[$room]}" $((lines[$room] * 100 / total))
  if [ "${lines[$room]}" -gt "$biggest" ]; then
    biggest=${lines[$room]}
    biggest_room=$room
  fi
done
printf '| all | | | %d | 100%% |\n\n' "$total"
declare -A floor_lines
for room in "${rooms[@]}"; do
  floor=$(floor_of "$room")
  floor_lines[$floor]=$((${floor_lines[$floor]:-0} + lines[$room]))
done
printf '| Floor (library) | Lines | Share |\n|---|---:|---:|\n'
for floor in "core" "toolkit, desktop, net" "program"; do
  printf '| %s | %d | %d%% |\n' "$floor" "${floor_lines[$floor]}" $((floor_lines[$floor] * 100 / total))
done
echo
if [ $((biggest * 3)) -lt "$total" ]; then
  echo "The biggest room, $biggest_room/, holds $biggest of $total lines: under a third."
else
  echo "The biggest room, $biggest_room/, holds $biggest of $total lines: a third or more." >&2
  exit 1
fi

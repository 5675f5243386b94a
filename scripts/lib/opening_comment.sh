# Sourced by a script of scripts/ for --help: prints the opening comment of
# the file named by $1 (its usage) without the comment marks. Bash built-ins
# only, so that --help runs nothing else.
while IFS= read -r line; do
  [[ "$line" == "#!"* ]] && continue
  [[ "$line" == "#"* ]] || break
  line="${line#\#}"
  printf '%s\n' "${line# }"
done <"$1"

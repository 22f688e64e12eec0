#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the tree is not formatted as
# .clang-format says. To mend: clang-format-14 -i FILE...
#
#   scripts/check-format.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"
format=$(command -v clang-format-14 || command -v clang-format || true)
if [ -z "$format" ]; then
  echo "check-format: clang-format-14 is missing (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
# The files git knows, or every C++ file of the tree outside build folders
# when this is not a git work tree (a source archive).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0)
fi
present=()
for f in "${files[@]}"; do
  [ -f "$f" ] && present+=("$f")
done
# One clang-format for many files (one per file costs most of the check's
# time); only when some file is off, each file again to name it.
bad=()
if ! printf '%s\0' "${present[@]}" | xargs -0 -r "$format" --dry-run -Werror >/dev/null 2>&1; then
  for f in "${present[@]}"; do
    if ! "$format" --dry-run -Werror "$f" >/dev/null 2>&1; then
      bad+=("$f")
    fi
  done
  if [ ${#bad[@]} -eq 0 ]; then
    echo "check-format: clang-format failed on the files together but on none alone" >&2
    exit 1
  fi
fi
if [ ${#bad[@]} -ne 0 ]; then
  echo "check-format: not formatted as .clang-format says (clang-format-14 -i FILE):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files formatted"

# Shared by the install checks (sourced): the arguments, a temporary folder
# removed at the end, failure, and the expected file list.
#
#   check-*.sh BUILD_DIR SOURCE_DIR APP_ID VERSION
set -euo pipefail
build=$1 source=$2 app=$3 version=$4
here="$(dirname "${BASH_SOURCE[0]}")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# The files an install puts below DESTDIR, one per line, sorted: $1 is the
# prefix; with $2 = package, without the player's setting (postinst writes
# it).
expected_files() {
  grep -v '^#' "$here/expected-files.txt" |
    if [ "${2:-}" = package ]; then grep -v '^XDG/Keldane/Kov Desktop/'; else cat; fi |
    sed -e "s|^PREFIX/|$1/|" -e "s|^XDG/|/etc/xdg/|" -e "s|APP|$app|g" | LC_ALL=C sort
}

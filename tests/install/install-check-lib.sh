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
# prefix; $2 is "package" for the Debian package's files, else those of a
# plain install.
expected_files() {
  local skip=package-only
  if [ "${2:-}" = package ]; then skip=install-only; fi
  grep -v -e '^#' -e "^$skip " "$here/expected-files.txt" |
    sed -e 's/^[a-z-]*-only //' -e "s|^PREFIX/|$1/|" -e "s|^XDG/|/etc/xdg/|" -e "s|APP|$app|g" |
    LC_ALL=C sort
}

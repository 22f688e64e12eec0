#!/usr/bin/env bash
# Installs the Debian packages the project needs, by purpose. Idempotent:
# does nothing when all packages are present.
#
#   scripts/install-deps.sh [GROUP...]
#
# Without GROUP every group is installed (what CI and scripts/test.sh need).
# Groups:
#   build     build the program and its Debian package (scripts/package.sh)
#   test      the test suite and its install checks
#   demo      the demo and trying the program on a desktop (scripts/demo.sh)
#   sanitize  the sanitizer build and the fuzzers (clang)
#
# Each package is listed once; a script asks for every group it needs.
set -euo pipefail

# The program's libraries, the build tools, and what CPack's Debian package
# uses (dpkg-buildflags, dpkg-shlibdeps, file).
group_build=(
  cmake g++ make ninja-build pkg-config
  # The linker every build uses when it is there (cmake/BuildSpeed.cmake).
  lld
  qt6-base-dev qt6-svg-dev libxkbcommon-dev
  libcurl4-openssl-dev libtinyxml2-dev
  libzip-dev zipcmp zipmerge ziptool zlib1g-dev
  dpkg-dev file
  # The call archive: Qt SQL's SQLite driver (a plugin), SQLite's own header
  # (the online backup, a running query interrupted, and the bulk statements
  # run through the driver's connection: the same library the driver loads),
  # and OpenSSL's SHA-256.
  libqt6sql6-sqlite libsqlite3-dev libssl-dev
  # The archive page's player module: GStreamer, and the plugins it plays
  # WAV recordings with (playbin; wavparse and scaletempo, the speed's tempo
  # filter; also in the package's Depends).
  libgstreamer1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  # The shared archive on a PostgreSQL server: Qt SQL's PostgreSQL driver
  # (a plugin, loaded only when a server is set), libpq's headers (libpq is
  # the driver's, resolved at run time), and QtKeychain for a password the
  # user lets the desktop's keyring keep.
  libqt6sql6-psql libpq-dev qtkeychain-qt6-dev
  # The archive page's charts module: Qt Charts, whose CMake files need Qt
  # OpenGL's, which Debian's qt6-charts-dev does not bring along.
  qt6-charts-dev libqt6opengl6-dev
)

# Unit and widget tests, the benchmarks, the test FTP server, screenshots,
# a real desktop for the desktop test (the openbox window manager, input
# through the X server with xdotool, the window manager's view with xprop
# from x11-utils), and the checks of the install tree and the package.
group_test=(
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  # The start-up benchmark watches the X server for the first mapped window.
  libxcb1-dev
  xvfb xauth x11-apps imagemagick fonts-dejavu-core
  openbox xdotool x11-utils
  # The test FTP server, and its AUTH TLS (pyftpdlib's TLS handler needs
  # pyOpenSSL).
  python3-pyftpdlib python3-openssl
  # Real cards for the call log's tests: FAT images through the FUSE FAT
  # driver (made with mkfs.vfat, filled and read with mtools), exFAT ones
  # through exfat-fuse (mkfs.exfat).
  fusefat exfat-fuse exfatprogs dosfstools mtools
  curl unzip
  util-linux
  desktop-file-utils appstream man-db lintian
  # The sqlite3 shell, which the archive's tests restore old archives with.
  sqlite3
  # A throwaway PostgreSQL 15 cluster for the shared archive's tests (initdb,
  # postgres, psql), its TLS certificates made with openssl.
  postgresql-15 openssl
  # The house style's check (.clang-format).
  clang-format-14 git
  # The desktop notification test runs a private session bus.
  dbus-daemon
)

# The demo (which also uses the test group's virtual display, window
# manager, screenshots, xdotool and FTP server) and trying the program on a
# desktop: the desktop's opener plays recordings, qt6ct gives a dark colour
# scheme and another font.
group_demo=(
  xdg-utils qt6ct
  # A screen reader's view of the running program (AT-SPI), and Qt's Wayland
  # platform for a Wayland session.
  at-spi2-core python3-pyatspi qt6-wayland
)

# The sanitizer build and the fuzzers: clang with its sanitizer and
# libFuzzer runtimes (libclang-rt, only recommended by clang), and
# llvm-symbolizer for readable reports.
group_sanitize=(
  clang-14 libclang-rt-14-dev llvm-14
)

all_groups=(build test demo sanitize)
groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
  groups=("${all_groups[@]}")
fi

wanted=()
for g in "${groups[@]}"; do
  case " ${all_groups[*]} " in
    *" $g "*) ;;
    *) echo "unknown group: $g (known: ${all_groups[*]})" >&2; exit 2 ;;
  esac
  declare -n list="group_$g"
  wanted+=("${list[@]}")
  unset -n list
done

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"

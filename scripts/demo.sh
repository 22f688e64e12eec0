#!/usr/bin/env bash
# Installs what is missing, builds, prepares a demo and starts the program on
# a sample card.
#
#   scripts/demo.sh                  run on the current display
#   scripts/demo.sh --xvfb           run on a virtual display (xvfb-run)
#   scripts/demo.sh --screenshot F   run on a virtual display, save a picture
#                                    of the screen to F (taken from the
#                                    current folder) after a few seconds, and
#                                    end the program
#
# The demo never touches the user's own configuration: the program's folders
# (XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, XDG_STATE_HOME,
# XDG_DOCUMENTS_DIR) point into build/demo. The sample card is a folder,
# build/demo/card; to make it look like an inserted card, the program runs in
# a private mount namespace in which that folder is mounted (a bind mount that
# no other process sees). Where no private mount namespace can be had, the
# program starts without a card and the card can be opened with Import.
# Update Firmware fetches a sample package from a local FTP server on
# 127.0.0.1, which runs while the program does.
set -euo pipefail
source "$(dirname "$0")/caller-paths.sh"

mode=display
shot=""
while [ $# -gt 0 ]; do
  case "$1" in
    --xvfb) mode=xvfb ;;
    --screenshot)
      mode=screenshot
      shot="$(realpath -m -- "${2:?--screenshot needs a file name}")"
      shift
      ;;
    -h|--help)
      sed -n '2,20p' "$0" | sed 's/^# \{0,1\}//'
      exit 0
      ;;
    *)
      echo "unknown option: $1 (try --help)" >&2
      exit 2
      ;;
  esac
  shift
done

if [ "$mode" = display ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display is available (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
  echo "Run the demo on a virtual display instead:" >&2
  echo "    ./scripts/demo.sh --xvfb" >&2
  echo "or save a picture of it:" >&2
  echo "    ./scripts/demo.sh --screenshot demo.png" >&2
  exit 1
fi

cd "$(dirname "$0")/.."
bash scripts/install-deps.sh build test demo
bash scripts/build.sh

BUILD_DIR=${KP_BUILD_DIR:-build}
DEMO_DIR="$(realpath -m "$BUILD_DIR/demo")"
PROGRAM="$(realpath "$BUILD_DIR/src/app/kovparlex")"
CARD="$DEMO_DIR/card"
MOUNT_POINT="$DEMO_DIR/media/KOVCARD"

# Fresh demo folders; the card is made anew on every run.
rm -rf "$DEMO_DIR"
mkdir -p "$DEMO_DIR"/{config,etc-xdg,data,state,Documents} "$MOUNT_POINT"
"$BUILD_DIR/tools/kovparlex-make-demo-card" "$CARD"

# The player: hands the recording to the desktop's default application.
PLAYER="$DEMO_DIR/play-recording.sh"
cat > "$PLAYER" <<'PLAYER_END'
#!/bin/sh
# Demo player: opens the recording given as the only argument with the
# desktop's default application.
if command -v xdg-open >/dev/null 2>&1; then
  exec xdg-open "$1"
fi
echo "Would play: $1 (xdg-open is not installed)" >&2
PLAYER_END
chmod +x "$PLAYER"

# The player's machine-wide settings name it, as the real player's installer
# would.
xml_escape() { sed -e 's/&/\&amp;/g' -e 's/</\&lt;/g' -e 's/>/\&gt;/g' <<<"$1"; }
PLAYER_CONFIG="$DEMO_DIR/etc-xdg/Keldane/Kov Desktop/Configuration"
mkdir -p "$PLAYER_CONFIG"
cat > "$PLAYER_CONFIG/global.xml" <<XML_END
<?xml version="1.0" encoding="UTF-8"?>
<profile version="1">
    <section name="settings">
        <InstallLocation>$(xml_escape "$PLAYER")</InstallLocation>
    </section>
</profile>
XML_END

# The firmware server: a local FTP server on 127.0.0.1 that offers a sample
# firmware package, throttled so that the progress can be watched. It runs
# for as long as this script, which ends when the program exits.
FIRMWARE_ROOT="$DEMO_DIR/firmware-server"
FIRMWARE_VERSION=1.4.2
mkdir -p "$FIRMWARE_ROOT/downloads/TK310"
/usr/bin/python3 - "$FIRMWARE_ROOT/downloads/TK310" "$FIRMWARE_VERSION" <<'PACKAGE_END'
# A sample package: the firmware image and voice prompts in the package's
# top-level folder, as the recorder expects them on its card.
import os, sys, zipfile
folder, version = sys.argv[1], sys.argv[2]
top = "TK310_V%s_KOV/" % version
with zipfile.ZipFile(os.path.join(folder, "TK310_V%s_KOV.zip" % version), "w", zipfile.ZIP_DEFLATED) as package:
    package.writestr(top + "TK310.BIN", os.urandom(6 * 1024 * 1024))
    package.writestr(top + "VERSION.TXT", "Demo firmware %s\n" % version)
    for prompt in ("welcome", "recording", "card_full"):
        package.writestr(top + "VOICE/" + prompt.upper() + ".WAV", os.urandom(256 * 1024))
PACKAGE_END
FIRMWARE_USER=demo
FIRMWARE_PASSWORD="$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
KP_FTP_PASSWORD="$FIRMWARE_PASSWORD" /usr/bin/python3 scripts/firmware-ftp-server.py \
  --root "$FIRMWARE_ROOT" --user "$FIRMWARE_USER" --rate $((2 * 1024 * 1024)) \
  > "$DEMO_DIR/firmware-server.port" 2> "$DEMO_DIR/firmware-server.log" &
FIRMWARE_SERVER_PID=$!
trap 'kill "$FIRMWARE_SERVER_PID" 2>/dev/null || true' EXIT
FIRMWARE_PORT=""
for _ in $(seq 100); do
  FIRMWARE_PORT="$(sed -n 's/^port \([0-9]*\)$/\1/p' "$DEMO_DIR/firmware-server.port")"
  [ -n "$FIRMWARE_PORT" ] && break
  kill -0 "$FIRMWARE_SERVER_PID" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$FIRMWARE_PORT" ]; then
  echo "warning: the demo firmware server did not start (see $DEMO_DIR/firmware-server.log)" >&2
fi

# The program's machine-wide settings point at that server.
OWN_CONFIG="$DEMO_DIR/etc-xdg/Keldane/Kov Parlex/Configuration"
mkdir -p "$OWN_CONFIG"
(
  umask 077
  cat > "$OWN_CONFIG/global.xml" <<XML_END
<?xml version="1.0" encoding="UTF-8"?>
<profile version="1">
    <section name="settings">
        <GlobalSettings>0</GlobalSettings>
        <FirmwareServer>127.0.0.1:${FIRMWARE_PORT:-1}</FirmwareServer>
        <FirmwareFolder>/downloads/TK310/</FirmwareFolder>
        <FirmwareUser>$FIRMWARE_USER</FirmwareUser>
        <FirmwarePassword>$FIRMWARE_PASSWORD</FirmwarePassword>
    </section>
</profile>
XML_END
)

# The program's start, in a script of its own so that xvfb-run can run it:
# with the card mounted in a mount namespace of its own (as root directly,
# otherwise in a user namespace where the kernel allows one), else plainly.
RUNNER="$DEMO_DIR/run-kovparlex.sh"
{
  echo '#!/usr/bin/env bash'
  echo '# Starts the demo program on the demo card and configuration.'
  printf 'export XDG_CONFIG_HOME=%q\n' "$DEMO_DIR/config"
  printf 'export XDG_CONFIG_DIRS=%q\n' "$DEMO_DIR/etc-xdg"
  printf 'export XDG_DATA_HOME=%q\n' "$DEMO_DIR/data"
  printf 'export XDG_STATE_HOME=%q\n' "$DEMO_DIR/state"
  printf 'export XDG_DOCUMENTS_DIR=%q\n' "$DEMO_DIR/Documents"
  printf 'CARD=%q\nMOUNT_POINT=%q\nPROGRAM=%q\n' "$CARD" "$MOUNT_POINT" "$PROGRAM"
  cat <<'RUNNER_END'
mount_and_run='mount --bind "$1" "$2" && exec "$3"'
if [ "$(id -u)" -eq 0 ] && unshare --mount --propagation private true 2>/dev/null; then
  exec unshare --mount --propagation private sh -c "$mount_and_run" sh "$CARD" "$MOUNT_POINT" "$PROGRAM"
elif unshare --user --map-root-user --mount true 2>/dev/null; then
  exec unshare --user --map-root-user --mount sh -c "$mount_and_run" sh "$CARD" "$MOUNT_POINT" "$PROGRAM"
fi
echo "No private mount namespace here: the program starts without a card." >&2
echo "Open the demo card with Import: $CARD/CallLog.dat" >&2
exec "$PROGRAM"
RUNNER_END
} > "$RUNNER"
chmod +x "$RUNNER"

echo "Demo card: $CARD"
echo "Demo configuration and log: $DEMO_DIR"
echo "Demo firmware server: ftp://127.0.0.1:${FIRMWARE_PORT:-?}/downloads/TK310/ (Update Firmware installs $FIRMWARE_VERSION onto the card)"
case "$mode" in
  display)
    "$RUNNER"
    ;;
  xvfb)
    xvfb-run -a -s "-screen 0 1280x900x24" "$RUNNER"
    ;;
  screenshot)
    xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
      setsid "$2" &
      pid=$!
      sleep "${KP_SCREENSHOT_DELAY:-4}"
      import -window root "$1"
      kill -TERM -- "-$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true' bash "$shot" "$RUNNER"
    echo "Screenshot: $shot"
    ;;
esac

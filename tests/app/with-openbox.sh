#!/usr/bin/env bash
# Runs a program on a private X server (Xvfb) under the openbox window
# manager, so that it meets a real desktop: windows reparented, decorated,
# stacked and focused by a window manager, and input through the X server.
#
#   with-openbox.sh PROGRAM [ARGS...]
#
# The display is the first free one (Xvfb -displayfd), or KP_TEST_XVFB_DISPLAY
# (":121") when set. Exits 77 (skipped) when Xvfb, openbox, xprop or xdotool
# is missing, else with the program's status.
set -u

for tool in Xvfb openbox xprop xdotool; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "$tool is not installed: skipped" >&2
    exit 77
  fi
done

work=$(mktemp -d)
xvfb_pid=""
openbox_pid=""
cleanup() {
  [ -n "$openbox_pid" ] && kill "$openbox_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

server_options=(-screen 0 1280x900x24 -nolisten tcp -noreset)
if [ -n "${KP_TEST_XVFB_DISPLAY:-}" ]; then
  display=$KP_TEST_XVFB_DISPLAY
  Xvfb "$display" "${server_options[@]}" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
else
  Xvfb -displayfd 3 "${server_options[@]}" 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  display=":$(head -n1 "$work/display" 2>/dev/null)"
fi
export DISPLAY=$display

# The server takes connections once it answers on its root window.
for _ in $(seq 100); do
  xprop -root >/dev/null 2>&1 && break
  sleep 0.1
done

# openbox as installed (its own key bindings, Alt+F4 among them), not as a
# user may have set it up. It is ready once it announces itself on the root
# window.
openbox_options=(--sm-disable)
if [ -f /etc/xdg/openbox/rc.xml ]; then
  openbox_options+=(--config-file /etc/xdg/openbox/rc.xml)
fi
openbox "${openbox_options[@]}" >"$work/openbox.log" 2>&1 &
openbox_pid=$!
ready=""
for _ in $(seq 100); do
  if xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; then
    ready=yes
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "the X server or openbox did not start:" >&2
  cat "$work/xvfb.log" "$work/openbox.log" >&2
  exit 1
fi

QT_QPA_PLATFORM=xcb "$@"

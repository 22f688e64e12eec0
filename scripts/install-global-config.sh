#!/usr/bin/env bash
# Puts the machine-wide global.xml of Kov Parlex in place: the configuration
# shared by all users, with the firmware server's login. Run as root (the
# project's install script does); an existing file is never touched.
#
# The folder is the first of $XDG_CONFIG_DIRS (default /etc/xdg), then
# "Keldane/Kov Parlex/Configuration". The file is owned by root with mode
# 0644: the program runs as an ordinary user and must read the login, so the
# file is world-readable but writable by root only.
set -euo pipefail
umask 022

first_config_dir() {
  local IFS=':'
  local dir
  for dir in ${XDG_CONFIG_DIRS:-}; do
    case "$dir" in
      /*) echo "${dir%/}"; return ;;
    esac
  done
  echo /etc/xdg
}

folder="$(first_config_dir)/Keldane/Kov Parlex/Configuration"
target="$folder/global.xml"

if [ -e "$target" ]; then
  echo "Machine-wide configuration already present: $target"
  exit 0
fi

if ! mkdir -p "$folder" 2>/dev/null || [ ! -w "$folder" ]; then
  if [ "$(id -u)" -ne 0 ] && command -v sudo >/dev/null 2>&1; then
    exec sudo env XDG_CONFIG_DIRS="${XDG_CONFIG_DIRS:-}" bash "$0" "$@"
  fi
  echo "error: cannot create $folder (run as root)" >&2
  exit 1
fi
chmod 0755 "$folder" 2>/dev/null || true

# Written beside the target and renamed, so no half-written file is ever seen.
tmp="$(mktemp "$folder/.global.xml.XXXXXX")"
trap 'rm -f "$tmp"' EXIT
cat >"$tmp" <<'XML'
<?xml version="1.0" encoding="UTF-8"?>
<profile version="1">
    <section name="settings">
        <GlobalSettings>0</GlobalSettings>
        <FirmwareUser>tkupdater1</FirmwareUser>
        <FirmwarePassword>pradelwint</FirmwarePassword>
    </section>
</profile>
XML
chmod 0644 "$tmp"
# Never replace a file that appeared meanwhile.
if ln "$tmp" "$target" 2>/dev/null; then
  echo "Installed machine-wide configuration: $target"
else
  echo "Machine-wide configuration already present: $target"
fi

#!/usr/bin/env bash
# `cmake --install` into a temporary folder (DESTDIR): exactly the expected
# files with their modes, a valid desktop entry and AppStream data, manual
# pages that render, programs that answer --version, machine-wide settings
# that are never put over existing ones, and an uninstall by the manifest.
#
#   check-install-tree.sh BUILD_DIR SOURCE_DIR APP_ID VERSION
source "$(dirname "$0")/install-check-lib.sh"

installed() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\.||' | LC_ALL=C sort); }

for prefix in /usr/local /opt/kovparlex; do
  dest="$work/dest$(echo "$prefix" | tr / _)"
  DESTDIR="$dest" cmake --install "$build" --prefix "$prefix" > "$work/install.log" ||
    { cat "$work/install.log" >&2; fail "install to $prefix"; }
  diff -u <(expected_files "$prefix") <(installed "$dest") || fail "files of an install to $prefix"
done

# From here on, the default prefix.
dest="$work/dest_usr_local"
p="$dest/usr/local"
settings="$dest/etc/xdg/Keldane/Kov Parlex/Configuration/global.xml"
player="$dest/etc/xdg/Keldane/Kov Desktop/Configuration/global.xml"

# Modes: programs 0755, everything else 0644 (the settings too: the
# program runs as the user and reads them).
while IFS= read -r f; do
  mode="$(stat -c %a "$dest$f")"
  case "$f" in
    */bin/*) want=755 ;;
    *) want=644 ;;
  esac
  [ "$mode" = "$want" ] || fail "$f has mode $mode, not $want"
done < <(installed "$dest")

# The shipped settings as they are in the sources; the icon is the window's.
cmp "$source/packaging/kovparlex-global.xml" "$settings" || fail "the program's global.xml"
cmp "$source/packaging/kov-desktop-global.xml" "$player" || fail "the player's global.xml"
cmp "$source/packaging/kov-desktop-global.xml" "$p/share/kovparlex/kov-desktop-global.xml" || fail "the package's copy of the player's global.xml"
cmp "$source/resources/pictures/mainframe.svg" "$p/share/icons/hicolor/scalable/apps/$app.svg" || fail "icon"
cmp "$source/resources/pictures/mainframe-16.svg" "$p/share/icons/hicolor/16x16/apps/$app.svg" || fail "16 px icon"
grep -q '<InstallLocation>xdg-open</InstallLocation>' "$player" || fail "the player setting names xdg-open"

# Desktop entry and AppStream data validate; the entry's program and icon are
# the installed ones.
desktop="$p/share/applications/$app.desktop"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$p/share/metainfo/$app.metainfo.xml" || fail "appstreamcli validate"
grep -qx "Exec=kovparlex" "$desktop" || fail "Exec"
grep -qx "Icon=$app" "$desktop" || fail "Icon"
grep -q "<launchable type=\"desktop-id\">$app.desktop</launchable>" "$p/share/metainfo/$app.metainfo.xml" ||
  fail "the metainfo names the desktop entry"
grep -q "<release version=\"$version\"" "$p/share/metainfo/$app.metainfo.xml" || fail "the metainfo's release"

# Manual pages render without a warning and name the version.
for page in kovparlex kovparlex-calls kovparlex-archive; do
  out="$(MANWIDTH=80 man --warnings -l "$p/share/man/man1/$page.1.gz" 2>"$work/man.err")"
  [ ! -s "$work/man.err" ] || { cat "$work/man.err" >&2; fail "warnings in $page.1"; }
  grep -q "Kov Parlex $version" <<<"$out" || fail "$page.1 names the version"
  grep -q "EXIT STATUS" <<<"$out" || fail "$page.1 has its exit status"
done

# The installed programs run.
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/kovparlex" --version)" = "kovparlex $version" ] || fail "kovparlex --version"
[ "$("$p/bin/kovparlex-calls" --version)" = "kovparlex-calls $version" ] || fail "kovparlex-calls --version"
[ "$("$p/bin/kovparlex-archive" --version)" = "kovparlex-archive $version" ] || fail "kovparlex-archive --version"

# A second install keeps machine-wide settings that are there, changed or not.
printf 'changed by the administrator\n' > "$settings"
printf 'written by the companion player\n' > "$player"
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local > "$work/install.log"
[ "$(cat "$settings")" = "changed by the administrator" ] || fail "the program's global.xml was replaced"
[ "$(cat "$player")" = "written by the companion player" ] || fail "the player's global.xml was replaced"
grep -q "Kept: .*Kov Parlex/Configuration/global.xml" "$work/install.log" || fail "no word of the kept file"

# The README's way back: removing what the install manifest lists (paths
# with spaces included) leaves no file of a fresh install. The manifest
# names the files without DESTDIR.
dest="$work/dest_uninstall"
DESTDIR="$dest" cmake --install "$build" --prefix /usr/local > "$work/install.log"
sed "s|^|$dest|" "$build/install_manifest.txt" | xargs -d '\n' rm -f --
leftover="$(find "$dest" ! -type d)"
[ -z "$leftover" ] || fail "left after removing the manifest's files: $leftover"

echo "install tree: ok"

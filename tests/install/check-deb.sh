#!/usr/bin/env bash
# The Debian package built by CPack from the build: lintian's verdict, its
# control fields, its files, its configuration file list, its documents, the
# hardening of its programs, its maintainer scripts (run against a temporary
# root) and the programs unpacked from it.
#
#   check-deb.sh BUILD_DIR SOURCE_DIR APP_ID VERSION
source "$(dirname "$0")/install-check-lib.sh"

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] || fail "one package expected, got: ${debs[*]}"
deb=${debs[0]}
arch="$(dpkg --print-architecture)"
[ "$(basename "$deb")" = "kovparlex_${version}_${arch}.deb" ] || fail "file name $(basename "$deb")"

# Debian's own checks: any error or warning fails (informational notes do
# not); the package's overrides are read from the package.
lintian -EvIL +pedantic --fail-on error,warning "$deb" > "$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian"; }

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = kovparlex ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture"
[ "$(field Maintainer)" = "Keldane Support <support@keldane.example>" ] || fail "Maintainer"
[ "$(field Section)" = comm ] || fail "Section"
[ "$(field Description | sed -n 1p)" = "companion program of the Kov Call Tessel call recorder" ] || fail "Description"
[ "$(field Description | wc -l)" -gt 3 ] || fail "the Description has a long text"
depends="$(field Depends)"
# From shlibdeps (the libraries the programs and the modules link),
# and what is loaded or started at run time.
for dep in 'libc6 (>=' 'libqt6widgets6 (>=' libqt6svg6 'libtinyxml2-9' 'libcurl4 (>=' 'libzip4 (>=' \
  'libgstreamer1.0-0 (>=' gstreamer1.0-plugins-good qt6-qpa-plugins libqt6sql6-sqlite libqt6sql6-psql libssl3 xdg-utils; do
  grep -qF "$dep" <<<"$depends" || fail "Depends lacks $dep: $depends"
done
# A Wayland session runs it natively.
[ "$(field Recommends)" = qt6-wayland ] || fail "Recommends $(field Recommends)"

# Files: the install rules' files with prefix /usr, without the player's
# setting (postinst writes it), and no build-time path in the programs.
expected_files /usr package > "$work/expected"
dpkg-deb -c "$deb" > "$work/listing"
grep -v '^d' "$work/listing" | sed 's|^.* \./|/|' | LC_ALL=C sort > "$work/files"
diff -u "$work/expected" "$work/files" || fail "package files"
grep -Eq '^-rwxr-xr-x root/root .* \./usr/bin/kovparlex$' "$work/listing" || fail "kovparlex is root's, mode 0755"

# The program's machine-wide settings are a configuration file.
dpkg-deb --ctrl-tarfile "$deb" | tar -xf - -C "$work" ./conffiles ./postinst ./postrm
[ "$(cat "$work/conffiles")" = "/etc/xdg/Keldane/Kov Parlex/Configuration/global.xml" ] || fail "conffiles"

dpkg-deb -x "$deb" "$work/root"
doc="$work/root/usr/share/doc/kovparlex"

# The change log's newest entry is this version, of the release date the
# AppStream data gives; the copyright notice carries that year.
release_date="$(sed -n "s|.*<release version=\"$version\" date=\"\([0-9-]*\)\".*|\1|p" \
  "$work/root/usr/share/metainfo/$app.metainfo.xml")"
[ -n "$release_date" ] || fail "the metainfo's release date"
zcat "$doc/changelog.gz" > "$work/changelog"
[ "$(dpkg-parsechangelog -l "$work/changelog" -S Version)" = "$version" ] || fail "the change log has no entry for $version"
[ "$(date -u -d "$(dpkg-parsechangelog -l "$work/changelog" -S Date)" +%F)" = "$release_date" ] ||
  fail "the change log's date is not the release date $release_date"
grep -q "^Copyright (C) ${release_date:0:4} " "$doc/copyright" || fail "the copyright notice's year"

# Every program and library carries Debian's hardening: read-only
# relocations bound at start (RELRO, BIND_NOW), fortified calls (some
# __*_chk), the stack protector; programs are position-independent.
if grep -q '^KP_HARDENING:BOOL=ON$' "$build/CMakeCache.txt"; then
  # awk reads to the end: leaving early would kill ldconfig with SIGPIPE, and
  # pipefail would end the script without a word.
  libc=$(ldconfig -p | awk '!found && /libc\.so\.6 .*x86-64|libc\.so\.6 \(libc6/ { print $NF; found = 1 }')
  readelf -W --dyn-syms "${libc:-/lib/x86_64-linux-gnu/libc.so.6}" |
    grep -oE '__[a-z0-9_]+_chk' | sed 's/^__//; s/_chk$//' | sort -u > "$work/protectable"
  [ -s "$work/protectable" ] || fail "the C library's protectable functions were not found"
  # Whether every object of the build was compiled with fortification.
  commands=$(grep -c '"command":' "$build/compile_commands.json" || true)
  fortified=$(grep '"command":' "$build/compile_commands.json" | grep -c -- '-D_FORTIFY_SOURCE=' || true)
  elves=0
  while IFS= read -r -d '' f; do
    readelf -h "$f" > /dev/null 2>&1 || continue
    elves=$((elves + 1))
    name=${f#"$work/root"}
    readelf -dW "$f" > "$work/dynamic"
    readelf -lW "$f" > "$work/segments"
    readelf -W --dyn-syms "$f" > "$work/symbols"
    grep -Eq '\(FLAGS\) +BIND_NOW|\(FLAGS_1\) +Flags:.* NOW' "$work/dynamic" || fail "$name is not bound at start (BIND_NOW)"
    grep -q GNU_RELRO "$work/segments" || fail "$name has no RELRO"
    # As Debian's hardening-check: a file that calls none of the C library's
    # protectable functions (those with a __*_chk twin) has nothing to fortify.
    # A library may call them only where the compiler cannot know the sizes
    # (the firmware module does): then the build must show that it was
    # compiled with fortification. A program must show a fortified call.
    if ! grep -Eq ' UND __[a-z0-9_]+_chk(@|$)' "$work/symbols"; then
      awk '$7 == "UND" { sub(/@.*/, "", $8); print $8 }' "$work/symbols" | sort -u > "$work/imported"
      # Not `| grep -q`: under pipefail a SIGPIPE of comm would read as "none".
      if [ -n "$(comm -12 "$work/imported" "$work/protectable")" ]; then
        case "$name" in
          */bin/*) fail "$name has no fortified call" ;;
          *) [ "$commands" -gt 0 ] && [ "$fortified" = "$commands" ] ||
               fail "$name has no fortified call, and not every object was compiled with fortification" ;;
        esac
      fi
    fi
    grep -Eq ' UND __stack_chk_fail(@|$)' "$work/symbols" || fail "$name has no stack protector"
    case "$name" in
      */bin/*) grep -Eq '\(FLAGS_1\) +Flags:.* PIE' "$work/dynamic" || fail "$name is not position-independent" ;;
    esac
  done < <(find "$work/root" -type f -print0)
  [ "$elves" -ge 2 ] || fail "the programs were not found for the hardening check"
else
  echo "hardening not checked: this build has KP_HARDENING=OFF"
fi

# Unpacked, the programs answer --version (stripped, nothing from the build).
[ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/kovparlex" --version)" = "kovparlex $version" ] || fail "kovparlex --version"
[ "$("$work/root/usr/bin/kovparlex-calls" --version)" = "kovparlex-calls $version" ] || fail "kovparlex-calls --version"
[ "$("$work/root/usr/bin/kovparlex-archive" --version)" = "kovparlex-archive $version" ] || fail "kovparlex-archive --version"
[[ "$(file "$work/root/usr/bin/kovparlex")" != *"with debug_info"* ]] || fail "kovparlex is not stripped"
! grep -q "$(realpath "$build")" "$work/root/usr/bin/kovparlex" || fail "the build folder is named in kovparlex"

# The maintainer scripts, with their paths moved into a temporary root: the
# player's setting appears when missing, stays when there, and a purge takes
# back only an unchanged copy.
fake="$work/fake"
for s in postinst postrm; do
  sed -e "s|/etc/xdg|$fake/etc/xdg|g" -e "s|/usr/share/kovparlex|$work/root/usr/share/kovparlex|g" \
    "$work/$s" > "$work/$s.fake"
done
player="$fake/etc/xdg/Keldane/Kov Desktop/Configuration/global.xml"
sh "$work/postinst.fake" configure
cmp "$source/packaging/kov-desktop-global.xml" "$player" || fail "postinst writes the player's setting"
[ "$(stat -c %a "$player")" = 644 ] || fail "the player's setting is world-readable"
[ -z "$(find "$fake" -name '.global.xml.*')" ] || fail "postinst leaves a temporary file"
sh "$work/postrm.fake" remove
[ -f "$player" ] || fail "remove keeps the player's setting"
sh "$work/postrm.fake" purge
[ ! -e "$fake/etc/xdg/Keldane" ] || fail "purge takes back the unchanged setting and its folders"
mkdir -p "$(dirname "$player")"
printf 'the companion player'"'"'s own\n' > "$player"
sh "$work/postinst.fake" configure
sh "$work/postrm.fake" purge
[ "$(cat "$player")" = "the companion player's own" ] || fail "the scripts touched an existing setting"

echo "Debian package: ok"

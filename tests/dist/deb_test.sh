#!/bin/sh
# The Debian package as a user gets it: made by CPack from the build, unpacked
# into a temporary root with dpkg -x, its control fields, its files and its
# programs run from there. Exits 77 (skipped) without cpack or dpkg's tools.
#   deb_test.sh CPACK BUILD_DIR VERSION
set -eu
cpack=$1 build=$2 version=$3
for tool in "$cpack" dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null 2>&1 || { echo "skipped: no $tool"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 ||
  { cat "$tmp/cpack.log"; fail "cpack"; }
deb=$(ls "$tmp"/out/*.deb)
[ "$(dpkg-deb -f "$deb" Package)" = fenwax ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
for dep in console-data libsdl2 libarchive zlib1g libgif libc6; do
  echo "$depends" | grep -q "$dep" || fail "no $dep in Depends: $depends"
done

dpkg -x "$deb" "$tmp/root"
usr=$tmp/root/usr
for f in bin/fenwax bin/screenshow lib/fenwax/fenwax-sdl.so lib/fenwax/fenwax-pack.so \
         share/man/man1/fenwax.1 \
         share/man/man1/screenshow.1 share/applications/fenwax.desktop \
         share/mime/packages/fenwax.xml; do
  [ -e "$usr/$f" ] || fail "$f is not in the package"
done
for prog in fenwax screenshow; do
  out=$("$usr/bin/$prog" --version) || fail "$prog --version"
  [ "$out" = "$prog $version" ] || fail "$prog --version said: $out"
done
# A piece played by the installed program, headless.
printf '\033[2J\033[1;33mHI\032' >"$tmp/HI.ANS"
(cd "$tmp" && "$usr/bin/fenwax" --display=none --clock=fast --dump=hi.bin HI.ANS) ||
  fail "the installed fenwax did not play"
[ "$(head -c 4 "$tmp/hi.bin" | od -An -tx1 | tr -d ' \n')" = "480e490e" ] || fail "dump"

# The installed fenwax finds its window and sound module: without a screen
# SDL (inside the module) is what says there is no window.
(cd "$tmp" && env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER \
  "$usr/bin/fenwax" --display=window --clock=fast HI.ANS 2>"$tmp/err") ||
  fail "the installed fenwax in a window: $(cat "$tmp/err")"
if grep -q "cannot load" "$tmp/err"; then fail "no module: $(cat "$tmp/err")"; fi
# ... and its art pack module: a piece in a pack only.
mkdir "$tmp/p"
cp "$tmp/HI.ANS" "$tmp/p/INPACK.ANS"
tar -C "$tmp/p" -cf "$tmp/PACK.tar" INPACK.ANS
rm -f "$tmp/hi.bin"
(cd "$tmp" && "$usr/bin/fenwax" --display=none --clock=fast --dir=PACK.tar --dump=hi.bin \
  INPACK.ANS 2>"$tmp/err") || fail "the installed fenwax did not play a pack: $(cat "$tmp/err")"
[ "$(head -c 4 "$tmp/hi.bin" | od -An -tx1 | tr -d ' \n')" = "480e490e" ] || fail "pack dump"

# The desktop entry opens ANSI art in a window; the MIME type knows *.ans.
grep -qx 'Exec=fenwax --display=window /P %f' "$usr/share/applications/fenwax.desktop" ||
  fail "desktop entry's Exec"
grep -qx 'MimeType=text/x-ansi;' "$usr/share/applications/fenwax.desktop" ||
  fail "desktop entry's MimeType"
if command -v desktop-file-validate >/dev/null 2>&1; then
  desktop-file-validate "$usr/share/applications/fenwax.desktop" || fail "desktop-file-validate"
else
  echo "the desktop entry not checked: no desktop-file-validate (desktop-file-utils)"
fi
if command -v update-mime-database >/dev/null 2>&1; then
  update-mime-database "$usr/share/mime" || fail "update-mime-database"
  grep -q 'text/x-ansi:\*\.ans' "$usr/share/mime/globs2" || fail "no *.ans in globs2"
else
  echo "the MIME type not checked: no update-mime-database (shared-mime-info)"
fi
echo "fenwax $version: the package installs and runs"

#!/bin/sh
# The programs as `cmake --install` puts them, in a temporary prefix: they
# link no SDL and no libarchive, find the window and sound module where the
# install put it and open a window through it (on a private Xvfb, when there
# is one); with the module moved aside, or SDL2 not loadable, a run says so in
# one line and plays on without a display or sound. An art pack plays through
# the art pack module; with that moved aside a run naming a pack says so in
# one line and ends with status 2, having played nothing.
#   install_test.sh CMAKE BUILD_DIR
set -eu
cmake=$1 build=$2
tmp=$(mktemp -d)
xvfb=
cleanup() {
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAILED: $*"; exit 1; }

"$cmake" --install "$build" --prefix "$tmp/usr" >"$tmp/install.log" 2>&1 ||
  { cat "$tmp/install.log"; fail "cmake --install"; }
bin=$tmp/usr/bin
module=$(find "$tmp/usr" -name fenwax-sdl.so)
[ -n "$module" ] || fail "no fenwax-sdl.so installed"
for prog in fenwax screenshow; do
  needed=$(readelf -d "$bin/$prog" | grep NEEDED) || fail "readelf $prog"
  if echo "$needed" | grep -qi -e sdl -e x11 -e wayland -e pulse -e asound -e archive -e icu; then
    fail "$prog links what only a module needs: $needed"
  fi
  # The C++ runtime is linked in, but for a sanitizer build (whose runtime
  # needs the shared one).
  if ! echo "$needed" | grep -q libasan && echo "$needed" | grep -q 'libstdc++'; then
    fail "$prog links the shared C++ runtime: $needed"
  fi
  # With the runtime linked in, nothing needs the maths library: a headless
  # run maps the C library alone.
  if ! echo "$needed" | grep -q -e libasan -e 'libstdc++' && echo "$needed" | grep -q 'libm\.'; then
    fail "$prog links libm: $needed"
  fi
done
readelf -d "$module" | grep -q 'NEEDED.*libSDL2' || fail "the module does not link SDL2"
pack_module=$(find "$tmp/usr" -name fenwax-pack.so)
[ -n "$pack_module" ] || fail "no fenwax-pack.so installed"
readelf -d "$pack_module" | grep -q 'NEEDED.*libarchive' || fail "the pack module does not link libarchive"

printf '\033[2J\033[1;33mHI\032' >"$tmp/HI.ANS"
# Runs fenwax with the environment ENV (words for env, unset ones first) and
# OPTIONS in the temporary folder; its stderr in $tmp/err; fails unless it
# played HI.ANS.
#   play ENV OPTIONS...
play() {
  envs=$1
  shift
  rm -f "$tmp/hi.bin"
  # shellcheck disable=SC2086
  (cd "$tmp" && env $envs "$bin/fenwax" "$@" --dump=hi.bin HI.ANS 2>"$tmp/err") ||
    fail "fenwax $* ended with $?: $(cat "$tmp/err")"
  [ "$(head -c 4 "$tmp/hi.bin" | od -An -tx1 | tr -d ' \n')" = "480e490e" ] ||
    fail "fenwax $* did not play"
}
# The one line of stderr must match the pattern.
said_one_line() {
  [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "not one line: $(cat "$tmp/err")"
  grep -q "$1" "$tmp/err" || fail "said: $(cat "$tmp/err")"
}
no_x="-u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR -u SDL_VIDEODRIVER"

# The module there: the window opens on an X server, or SDL says why not.
if [ -x /usr/bin/Xvfb ]; then
  mkfifo "$tmp/displayfd"
  /usr/bin/Xvfb -displayfd 3 -nolisten tcp -screen 0 800x600x24 3>"$tmp/displayfd" \
    >/dev/null 2>&1 &
  xvfb=$!
  read -r number <"$tmp/displayfd" || fail "Xvfb gave no display"
  # What SDL's X11 and D-Bus libraries keep until the process ends is not
  # this test's to check, in a sanitizer build.
  on_x="-u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:$number ASAN_OPTIONS=detect_leaks=0"
  play "$on_x" --display=window --clock=fast
  [ ! -s "$tmp/err" ] || fail "a window on Xvfb: $(cat "$tmp/err")"
  # shellcheck disable=SC2086
  (cd "$tmp" && env $on_x "$bin/screenshow" --display=window --clock=fast --keys=x 2>"$tmp/err") ||
    fail "screenshow in a window: $(cat "$tmp/err")"
  [ ! -s "$tmp/err" ] || fail "screenshow in a window on Xvfb: $(cat "$tmp/err")"
else
  play "$no_x" --display=window --clock=fast
  said_one_line '^fenwax: no window: no screen.*; running without a display$'
fi

# The module moved aside: the window, and live sound on the real clock, are
# each told in one line; a run that asks for both says it once.
mv "$module" "$module.aside"
missing='cannot load the window and sound module: no fenwax-sdl.so in .* nor in .*'
play "$no_x" --display=window --clock=fast
said_one_line "^fenwax: no window: $missing; running without a display\$"
play "" --display=none --clock=real
said_one_line "^fenwax: no live sound: $missing; running without sound\$"
play "$no_x" --display=window --clock=real
said_one_line "^fenwax: no window: $missing; running without a display\$"
play "" --display=none --clock=fast --audio=none
[ ! -s "$tmp/err" ] || fail "a run that needs no module: $(cat "$tmp/err")"
mv "$module.aside" "$module"

# The module there but SDL2 not loadable (a broken library found first).
mkdir "$tmp/broken"
: >"$tmp/broken/libSDL2-2.0.so.0"
play "$no_x LD_LIBRARY_PATH=$tmp/broken" --display=window --clock=fast
said_one_line "^fenwax: no window: cannot load the window and sound module $module: .*libSDL2-2.0.so.0.*; running without a display\$"

# An art pack (a tar: tar is on every Debian system) whose piece is in the
# pack only, played with and without its module.
mkdir "$tmp/p"
printf '\033[2J\033[1;33mHI\032' >"$tmp/p/INPACK.ANS"
tar -C "$tmp/p" -cf "$tmp/PACK.tar" INPACK.ANS
# Runs fenwax on INPACK.ANS of PACK.tar; its status in $status.
play_pack() {
  rm -f "$tmp/hi.bin"
  status=0
  (cd "$tmp" && "$bin/fenwax" --display=none --clock=fast --dir=PACK.tar --dump=hi.bin \
    INPACK.ANS 2>"$tmp/err") || status=$?
}
play_pack
[ "$status" -eq 0 ] || fail "the pack ended with $status: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "the pack: $(cat "$tmp/err")"
[ "$(head -c 4 "$tmp/hi.bin" | od -An -tx1 | tr -d ' \n')" = "480e490e" ] ||
  fail "the pack did not play"
mv "$pack_module" "$pack_module.aside"
play_pack
[ "$status" -eq 2 ] || fail "the pack without its module ended with $status: $(cat "$tmp/err")"
said_one_line '^fenwax: cannot read PACK.tar (--dir): cannot load the art pack module: no fenwax-pack.so in .* nor in .*$'
[ ! -e "$tmp/hi.bin" ] || fail "the pack without its module played"
mv "$pack_module.aside" "$pack_module"
# A folder as drive C: needs no module.
mv "$pack_module" "$pack_module.aside"
rm -f "$tmp/hi.bin"
(cd "$tmp" && "$bin/fenwax" --display=none --clock=fast --dir=p --dump=hi.bin INPACK.ANS \
  2>"$tmp/err") || fail "a --dir folder without the pack module: $(cat "$tmp/err")"
[ ! -s "$tmp/err" ] || fail "a --dir folder without the pack module: $(cat "$tmp/err")"
mv "$pack_module.aside" "$pack_module"
echo "the installed programs find their modules, and run without them"

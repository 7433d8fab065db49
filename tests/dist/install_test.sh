#!/bin/sh
# The programs as `cmake --install` puts them, in a temporary prefix: they
# link no SDL, find the window and sound module where the install put it and
# open a window through it (on a private Xvfb, when there is one); with the
# module moved aside, or SDL2 not loadable, a run says so in one line and
# plays on without a display or sound.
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
  if echo "$needed" | grep -qi -e sdl -e x11 -e wayland -e pulse -e asound; then
    fail "$prog links what only the module needs: $needed"
  fi
done
readelf -d "$module" | grep -q 'NEEDED.*libSDL2' || fail "the module does not link SDL2"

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
echo "the installed programs find their module, and run without it"

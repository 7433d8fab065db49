#!/bin/sh
# The code blocks of the README and of docs/DEVELOPING.md marked runnable work
# as written: each file's blocks run in their order, from the top of a copy of
# the source tree whose build/ is this build, headless (no terminal, no
# keyboard), each under sh -e. A block is marked by the fence's info string
# "sh runnable", optionally followed by needs=TOOL[,TOOL...]: without one of
# those tools the block is skipped, and said so. A "sh" fence with any other
# words is an error, so that a mistyped marker does not quietly run nothing.
#   doc_blocks_test.sh SOURCE_DIR BUILD_DIR
set -eu
src=$1
build=$2
for p in fenwax screenshow; do
  [ -x "$build/apps/$p" ] || { echo "skipped: $build/apps/$p is not built"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree" "$work/blocks"
(cd "$src" && tar -cf - --exclude='./build*' --exclude=./.git --exclude=node_modules .) |
  (cd "$work/tree" && tar -xf -)
ln -s "$(cd "$build" && pwd)" "$work/tree/build"

failed=0
ran=0
for doc in README.md docs/DEVELOPING.md; do
  # Each marked block into blocks/DOC-N.sh, its tools in blocks/DOC-N.needs.
  name=$(echo "$doc" | tr / _)
  awk -v out="$work/blocks/$name" -v doc="$doc" '
    /^```/ && !inside {
      info = substr($0, 4)
      if (info ~ /^sh runnable( needs=[a-z0-9.,+-]+)?$/) {
        inside = 1; n++
        file = sprintf("%s-%02d.sh", out, n)
        needs = info; sub(/^sh runnable( needs=)?/, "", needs)
        print needs > sprintf("%s-%02d.needs", out, n)
        printf "" > file
      } else if (info ~ /^sh/ && info != "sh") {
        printf "%s:%d: a sh block with an unknown marker: %s\n", doc, NR, $0 > "/dev/stderr"
        bad = 1
      } else {
        other = 1
      }
      next
    }
    /^```/ && (inside || other) { inside = 0; other = 0; next }
    inside { print >> file }
    END { exit bad }
  ' "$src/$doc" || failed=1
  for block in "$work/blocks/$name"-*.sh; do
    [ -e "$block" ] || { echo "$doc: no block marked runnable"; failed=1; continue; }
    label="$doc block ${block##*-}"
    label=${label%.sh}
    missing=""
    for tool in $(tr , ' ' <"${block%.sh}.needs"); do
      command -v "$tool" >/dev/null 2>&1 || missing="$missing $tool"
    done
    if [ -n "$missing" ]; then
      echo "$label: skipped, no$missing"
      continue
    fi
    ran=$((ran + 1))
    if (cd "$work/tree" && setsid sh -e "$block") </dev/null >"$block.log" 2>&1; then
      echo "$label: ok"
    else
      echo "$label: FAILED:"
      sed 's/^/    /' "$block"
      echo "  said:"
      sed 's/^/    /' "$block.log" | tail -20
      failed=1
    fi
  done
done
[ "$failed" = 0 ] || exit 1
echo "$ran blocks ran"

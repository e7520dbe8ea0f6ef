#!/usr/bin/env bash
# Without a display the program must stop with a message, not run on with a
# window nobody can see.
set -u
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$BUILD_DIR/vorlunex" "$folder/"
cd "$folder"
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy timeout 60 ./vorlunex > console.txt 2>&1
rc=$?
if [ $rc -eq 124 ]; then
    echo "FAIL the program was still running after 60 s without a display"
    exit 1
fi
if [ $rc -eq 0 ] || ! grep -q "no display to open a window on" console.txt; then
    echo "FAIL exit $rc without the message; console:"
    cat console.txt
    exit 1
fi
echo "ok   no display: exit $rc with a message"

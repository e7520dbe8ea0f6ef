#!/usr/bin/env bash
# Without a display the program must stop with a message, not run on with a
# window nobody can see. Asking for help needs no display at all: the usage
# text on standard output, README.txt beside the program, exit code 0.
set -u
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$BUILD_DIR/vorlunex" "$folder/"
cd "$folder"
failed=0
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

rm -rf .Vorlunex
for ask in --help -h --version -v --HELP=1; do
    rm -f README.txt
    env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy \
        timeout 60 ./vorlunex "$ask" > out.txt 2> err.txt
    rc=$?
    if [ $rc -eq 0 ] && grep -q -- "--MODE=X  Toggle Model" out.txt && [ -f README.txt ] &&
        cmp -s out.txt README.txt && ! [ -s err.txt ] && ! [ -e Vorlunex.sav ] && ! [ -e .Vorlunex ]; then
        echo "ok   $ask without a display: usage printed, README.txt written, exit 0"
    else
        echo "FAIL $ask without a display: exit $rc; stdout:"
        head -5 out.txt
        echo "stderr:"
        cat err.txt
        ls -la
        failed=1
    fi
done
exit $failed

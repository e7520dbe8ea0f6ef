#!/usr/bin/env bash
# Runs a command under an X server of its own. Xvfb picks a free display
# itself (-displayfd), so tests started side by side never share one or
# connect to one that another test's server held and then closed.
set -u
if ! command -v Xvfb > /dev/null; then
    echo "skipped: Xvfb is not installed"
    exit 77
fi
dir=$(mktemp -d)
# -noreset: the server would otherwise reset whenever its last client goes,
# and a program started in that moment finds no display.
Xvfb -displayfd 3 -screen 0 1600x1200x24 -nolisten tcp -noreset 3> "$dir/display" > "$dir/xvfb.log" 2>&1 &
server=$!
# The display number is written once the server takes connections.
for _ in $(seq 600); do
    grep -q '^[0-9]' "$dir/display" 2> /dev/null && break
    kill -0 $server 2> /dev/null || break
    sleep 0.1
done
number=$(head -n 1 "$dir/display" 2> /dev/null)
if ! [[ "$number" =~ ^[0-9]+$ ]]; then
    echo "Xvfb did not start:"
    cat "$dir/xvfb.log"
    kill $server 2> /dev/null
    rm -rf "$dir"
    exit 1
fi
DISPLAY=":$number" "$@"
rc=$?
kill $server 2> /dev/null
wait $server 2> /dev/null
rm -rf "$dir"
exit $rc

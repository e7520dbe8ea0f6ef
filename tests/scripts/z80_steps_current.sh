#!/usr/bin/env bash
# The generated Z80 step files match their generator.
set -eu
tmp=$(mktemp)
run=$(mktemp)
trap 'rm -f "$tmp" "$run"' EXIT
python3 "$SOURCE_DIR/scripts/z80_steps.py" "$tmp" "$run"
if ! cmp -s "$tmp" "$SOURCE_DIR/machine/z80_steps.inc"; then
  echo "machine/z80_steps.inc is out of date: run scripts/z80_steps.py"
  exit 1
fi
if ! cmp -s "$run" "$SOURCE_DIR/machine/z80_run.inc"; then
  echo "machine/z80_run.inc is out of date: run scripts/z80_steps.py"
  exit 1
fi
echo "z80_steps.inc and z80_run.inc are current"

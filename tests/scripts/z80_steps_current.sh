#!/usr/bin/env bash
# The generated Z80 step file matches its generator.
set -eu
tmp=$(mktemp)
trap 'rm -f "$tmp"' EXIT
python3 "$SOURCE_DIR/scripts/z80_steps.py" "$tmp"
if ! cmp -s "$tmp" "$SOURCE_DIR/machine/z80_steps.inc"; then
  echo "machine/z80_steps.inc is out of date: run scripts/z80_steps.py"
  exit 1
fi
echo "z80_steps.inc is current"

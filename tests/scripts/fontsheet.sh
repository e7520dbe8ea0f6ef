#!/usr/bin/env bash
# tools/fontsheet draws every glyph of the UI font; it fails when a glyph that
# should show draws nothing. The sheet must be a PNG of the expected size.
set -eu
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$BUILD_DIR/tools/fontsheet" "$out/sheet.png"
python3 - "$out/sheet.png" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n', 'not a PNG'
w, h = struct.unpack('>II', data[16:24])
rows = (1921 + 15) // 16
assert (w, h) == (16 * 56, rows * 12 + 2), (w, h)
print('fontsheet.sh: %dx%d sheet' % (w, h))
PY
if "$BUILD_DIR/tools/fontsheet" 2>/dev/null; then echo "fontsheet ran without an output path"; exit 1; fi

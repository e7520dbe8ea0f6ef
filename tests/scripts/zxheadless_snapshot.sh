#!/usr/bin/env bash
# zxheadless --snapshot: a 48K and a 128K SNA with "HELLO" on the screen and a
# loop at 0x8000 load on the model the content asks for, run, and show the
# text; a file that is no snapshot fails with exit code 1.
set -eu
# The glyphs come from the 48K ROM file; both models boot their own ROMs.
rom="$SHARED_DIR/roms/48.rom"
if [ ! -f "$rom" ]; then echo "zxheadless_snapshot.sh: skipped: needs the 48K ROM image ($rom)"; exit 77; fi
for role in 48 128; do
  case ",${VORLUNEX_ROMS-48,128}," in
    *",$role,"*) ;;
    *) echo "zxheadless_snapshot.sh: skipped: needs the ${role}K ROM image (../shared/roms)"; exit 77 ;;
  esac
done
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
python3 - "$rom" "$out" <<'PY'
import struct, sys
rom = open(sys.argv[1], 'rb').read()
ram = bytearray(49152)
for col, ch in enumerate("HELLO"):
    glyph = rom[0x3D00 + (ord(ch) - 32) * 8:][:8]
    for k in range(8):
        ram[k * 256 + col] = glyph[k]
for i in range(768):
    ram[0x1800 + i] = 0x38
ram[0x4000:0x4003] = bytes([0xF3, 0x18, 0xFE])          # DI; JR $
def header(sp):
    # I, HL' DE' BC' AF' HL DE BC IY IX, IFF, R, AF, SP, IM, border
    return (bytes([0x3F]) + struct.pack('<9H', 1, 2, 3, 4, 5, 6, 7, 8, 9)
            + bytes([0, 0x40]) + struct.pack('<HH', 0x1234, sp) + bytes([1, 1]))
r48 = bytearray(ram)
r48[0xFF00 - 0x4000:0xFF02 - 0x4000] = struct.pack('<H', 0x8000)
open(sys.argv[2] + '/hello48.sna', 'wb').write(header(0xFF00) + r48)
open(sys.argv[2] + '/hello128.sna', 'wb').write(header(0xFF00) + ram + struct.pack('<HBB', 0x8000, 0x10, 0) + bytes(5 * 16384))
open(sys.argv[2] + '/junk.bin', 'wb').write(b'not a snapshot')
PY
for model in 48 128; do
  got="$("$BUILD_DIR/tools/zxheadless" --snapshot "$out/hello$model.sna" --frames 3 --screen-text)"
  first="$(printf '%s\n' "$got" | sed -n 1p)"
  second="$(printf '%s\n' "$got" | sed -n 2p)"
  if [ "$first" != "snapshot sna model $model" ] || [ "$second" != "HELLO" ]; then
    echo "zxheadless_snapshot.sh: $model K SNA gave:"; printf '%s\n' "$got" | head -3; exit 1
  fi
done
if "$BUILD_DIR/tools/zxheadless" --snapshot "$out/junk.bin" 2>"$out/err"; then
  echo "zxheadless_snapshot.sh: junk loaded"; exit 1
fi
grep -q "is not a snapshot" "$out/err"
echo "zxheadless_snapshot.sh: ok"

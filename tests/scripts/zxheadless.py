#!/usr/bin/env python3
"""zxheadless end to end: every model reaches its start screen, 48K BASIC
prints 2+2, BORDER 2 paints the border red in the PNG, the state hash is
stable, bad command lines are refused."""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from tapes import tap_block  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")
failures = 0
passes = 0


def check(ok, what):
    global failures, passes
    print(("ok   " if ok else "FAIL ") + what)
    if ok:
        passes += 1
    else:
        failures += 1


def run(*args):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=120)


def png_pixels(path):
    """Width, height and RGBA rows of an 8-bit RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, width, height = 8, b"", 0, 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour == 6
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, rows, prev = width * 4, [], bytearray(width * 4)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b = prev[i]
            c = prev[i - 4] if i >= 4 else 0
            if f == 1:
                line[i] = (line[i] + a) & 255
            elif f == 2:
                line[i] = (line[i] + b) & 255
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        prev = line
    return width, height, rows


def pixel(rows, x, y):
    return tuple(rows[y][x * 4:x * 4 + 4])


# The checks of screen texts need the real ROM set (a build without it embeds
# only a stand-in 48K BASIC and refuses the other models).
real_roms = run("--model", "128", "--frames", "1").returncode == 0
if not real_roms:
    print("skip screen-text checks: this build holds no 128K ROM image")
starts = {
    "16": ["1982 Sinclair Research Ltd"],
    "48": ["1982 Sinclair Research Ltd"],
    "128": ["Tape Loader", "128 BASIC", "Calculator", "48 BASIC", "1986 Sinclair Research Ltd"],
    "129": ["Tape Loader", "128 BASIC", "48 BASIC", "TR-DOS"],
    "200": ["Tape Loader", "128 BASIC", "48 BASIC", "Amstrad"],
    "210": ["128 +2A", "Loader", "+3 BASIC", "48 BASIC"],
    "300": ["128 +3", "Loader", "+3 BASIC", "48 BASIC"],
}
for model, texts in (starts.items() if real_roms else []):
    r = run("--model", model, "--frames", "200", "--screen-text")
    screen = r.stdout
    check(r.returncode == 0 and len(screen.splitlines()) == 24, "model %s prints 24 rows" % model)
    for t in texts:
        check(t in screen, "model %s start screen shows %r" % (model, t))
if real_roms:
    check("\u00a9 1982 Sinclair" in run("--model", "48", "--frames", "200", "--screen-text").stdout,
          "the copyright sign prints as UTF-8")
    r = run("--model", "48", "--frames", "150", "--type", "p2+2\\n", "--frames", "20", "--screen-text")
    lines = [l for l in r.stdout.splitlines() if l]
    check(lines[:1] == ["4"], "48K: PRINT 2+2 gives 4 (%r)" % lines[:2])
    r = run("--model", "128", "--frames", "150", "--type", "\\d\\n", "--frames", "50",
            "--type", "print 2*3\\n", "--frames", "20", "--screen-text")
    check("\n6\n" in r.stdout, "128 BASIC: print 2*3 typed letter by letter gives 6")

with tempfile.TemporaryDirectory() as tmp:
    png = os.path.join(tmp, "b2.png")
    r = run("--model", "48", "--frames", "150", "--type", "b2\\n", "--frames", "10", "--png", png)
    check(r.returncode == 0 and os.path.exists(png), "--png writes the canvas")
    if os.path.exists(png) and real_roms:
        w, h, rows = png_pixels(png)
        check((w, h) == (384, 303), "canvas is 384 x 303")
        red = [pixel(rows, x, y) for x, y in ((0, 0), (383, 0), (10, 150), (370, 150), (200, 302))]
        check(all(p[0] > 150 and p[1] < 40 and p[2] < 40 and p[3] == 255 for p in red),
              "BORDER 2 makes the border red %r" % red[:2])
        paper = pixel(rows, 200, 100)
        check(paper[0] == paper[1] == paper[2], "the paper stays white/grey %r" % (paper,))
    # A write that fails part-way (a file size limit stands in for a full
    # disk) leaves the picture that was there before.
    kept = os.path.join(tmp, "kept.png")
    with open(kept, "wb") as f:
        f.write(b"old picture")

    def small_files():
        import resource
        import signal
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (1000, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
    r = subprocess.run([TOOL, "--frames", "1", "--png", kept], capture_output=True, text=True,
                       timeout=120, preexec_fn=small_files)
    check(r.returncode == 1 and open(kept, "rb").read() == b"old picture"
          and all(n in ("b2.png", "kept.png") for n in os.listdir(tmp)),
          "a failed --png leaves the old file whole and no temporary")
    bad = os.path.join(tmp, "missing", "x.png")
    r = run("--frames", "1", "--png", bad)
    check(r.returncode == 1 and "cannot write" in r.stderr, "an unwritable PNG path fails with a message")

# --tape-map: one line of the 1,001 progress cells; gaps (0) at the leading
# silence and the pauses, the blocks' bits in colour 1.
with tempfile.TemporaryDirectory() as tmp:
    tap = os.path.join(tmp, "code.tap")
    data = bytes(range(256)) * 8
    header = bytes([3]) + b"map       " + struct.pack("<HHH", len(data), 32768, 32768)
    with open(tap, "wb") as f:
        f.write(tap_block(0, header) + tap_block(0xFF, data))
    r = run("--tape", tap, "--tape-map")
    lines = r.stdout.splitlines()
    cells = lines[0][len("tape-map "):] if lines else ""
    check(r.returncode == 0 and len(lines) == 1 and lines[0].startswith("tape-map ") and len(cells) == 1001
          and set(cells) <= set("0123456"), "--tape-map prints one line of 1,001 digits")
    kinds = [l.split()[3] for l in run("--pulses", tap).stdout.splitlines()]
    n = len(kinds)
    pauses = [j for j, k in enumerate(kinds) if k == "u"]
    bits = [j for j, k in enumerate(kinds) if k == "t"]
    gap = pauses[len(pauses) * 3 // 4]
    check(len(pauses) == 1100 and cells[gap * 1000 // n] == "0", "the pause between the blocks is a gap in the map")
    middle = bits[len(bits) * 3 // 4]
    check(cells[middle * 1000 // n] == "1" and cells[0] == "0", "the data block's bits show in colour 1 %r" % cells[:40])
    r = run("--tape-map")
    check(r.stdout == "tape-map " + "0" * 1001 + "\n", "an empty deck maps to gaps only")

a = run("--model", "48", "--frames", "100", "--state-hash").stdout
b = run("--model", "48", "--frames", "100", "--state-hash").stdout
c = run("--model", "48", "--frames", "101", "--state-hash").stdout
check(a.startswith("state-hash ") and len(a.strip()) == 27 and a == b, "state hash is one stable line")
check(a != c, "state hash changes as the machine runs")

for args in (["--bogus"], ["--frames"], ["--frames", "x"], ["--model", "64"], ["--model", "0"],
             ["--model", "4294967344"]):
    r = run(*args)
    check(r.returncode in (1, 2) and r.stderr, "refused: %s" % " ".join(args))

print("%d passed, %d failed" % (passes, failures))
sys.exit(1 if failures else 0)

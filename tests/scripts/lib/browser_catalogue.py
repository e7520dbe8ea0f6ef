"""The catalogue and the server of the game browser's window tests.

The catalogue is a few hundred titles of scripts/catalogue_make.py's
synthetic generator with records of the test's own: every synthetic title
or alias that begins with K, every record holding "elite" and every record
with one of the test's ids is left out, so the 'K' tab and a search for
"elite" list the test's records alone. File paths all lead to the local
server of the catalogue tests (ZX_SITE for "/pub/" and "/zxdb/", ZX_MIRROR
for "/nvg/"; other hosts are moved under "/pub/"), which answers 404 for
what it does not hold.

    import browser_catalogue as bc
    server = catalogue_server.Server(bc.served_files(tmp))
    folder = bc.program_folder(base, "name", server, extra_settings)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib
import io

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import catalogue_server  # noqa: E402
import marker_tape  # noqa: E402
import program_window as pw  # noqa: E402

MAKE = catalogue_server.MAKE
MACHINE = "A03,ZX-Spectrum 48K"
MARKER = "KITE RUNNER LOADED"
TAPE_PATH = "/pub/k/KiteRunner.tap.zip"


def rec(line, *more):
    return "".join(x + "\r\n" for x in (line,) + more)


# The 'K' tab: sorted Kelp, Keystone (an alias), kite flyer, Kite Runner;
# an adult, a missing and an adult missing title hidden by default.
K_RECORDS = (
    rec("61001|1984|Kite Runner||Kappa Soft|%s|7|7Arcade Game: Action|" % MACHINE,
        "%s|0|8|Tape image" % TAPE_PATH) +
    rec("61002|9999|kite flyer||Kite Works|%s|||" % MACHINE) +
    rec("61003|1987|Kelp|||%s||1Adventure: Text|" % MACHINE, "@CKira Coder@GKen Artist") +
    rec("61004|1990|Zorro|Keystone|Zed Soft|%s|||" % MACHINE) +
    rec("61005|1986|Kiss Adult||X Soft|AX3,ZX-Spectrum 48K|||") +
    rec("61006|1985|Kilo Missing||Y Soft|N03,ZX-Spectrum 48K|||") +
    rec("61007|1988|Kinky Lost||Z Soft|NX3,ZX-Spectrum 48K|||"))
K_ROWS = ["Kelp(1987)(Kira Coder)", "Keystone(1990)(Zed Soft)", "Kite flyer(?)(Kite Works)",
          "Kite Runner(1984)(Kappa Soft)"]

# "elite" in one searched field each: title, tag, author, publisher, alias, genre.
ELITE_RECORDS = (
    rec("61010|1991|Elite Sky||A Soft|%s|||" % MACHINE) +
    rec("61011|1991|Nova||B Soft|%s|||#Space#elite" % MACHINE) +
    rec("61012|1991|Orbit||C Soft|%s|||" % MACHINE, "@CElite Coder") +
    rec("61013|1991|Pulsar||Elite Systems|%s|||" % MACHINE) +
    rec("61014|1991|Quasar|Red Elite|D Soft|%s|||" % MACHINE) +
    rec("61015|1991|Rigel||E Soft|%s||21Strategy: Elite War|" % MACHINE) +
    rec("61016|1991|Vega||F Soft|%s|||" % MACHINE, "/pub/e/elite.tap.zip|0|8|Tape image"))
ELITE_TITLES = ["Elite Sky", "Nova", "Orbit", "Pulsar", "Quasar", "Rigel"]

# The grid titles (the grid test bookmarks them): a screen, a picture, none,
# a flashing screen, a screen the server answers late.
GRID = [(61020, "Gamma Screen", "/pub/g/screen.scr"), (61021, "Gamma Picture", "/pub/g/picture.png"),
        (61022, "Gamma Blank", None), (61023, "Gamma Flash", "/pub/g/flash.scr"),
        (61024, "Gamma Slow", "/pub/g/slow.scr")]
GRID_RECORDS = "".join(
    rec("%d|1992|%s||G Soft|%s|||" % (i, t, MACHINE), *(["%s|0|1|Loading screen" % p] if p else []))
    for i, t, p in GRID)

OWN_IDS = {int(r.split("|", 1)[0]) for r in (K_RECORDS + ELITE_RECORDS + GRID_RECORDS).split("\r\n")
           if re.match(r"\d+\|", r)}


def synthetic(count=300, seed=5):
    """The generator's records, without K titles, "elite" and the test's ids,
    every path on the local server."""
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "synthetic.txt")
        subprocess.run([sys.executable, MAKE, "--synthetic", str(count), "--seed", str(seed), "--plain", "-o", path],
                       check=True, capture_output=True)
        with open(path, encoding="utf-8", newline="") as f:
            out = f.read()
    records, current = [], []
    for line in out.split("\r\n"):
        if not line:
            continue
        if re.match(r"\d+\|", line) and current:
            records.append(current)
            current = []
        current.append(line)
    if current:
        records.append(current)
    kept = []
    for r in records:
        fields = r[0].split("|")
        ident, title, alias = int(fields[0]), fields[2], fields[3]
        if ident in OWN_IDS or "elite" in "\n".join(r).lower():
            continue
        if title[:1].upper() == "K" or alias[:1].upper() == "K":
            continue
        lines = [r[0]]
        for line in r[1:]:
            if line.startswith("http:/") or line.startswith("https:/"):
                line = line[line.index(":/") + 1:]
            if line.startswith("/") and not re.match(r"/(pub|zxdb|nvg)/", line):
                line = "/pub" + line
            lines.append(line)
        kept.append("".join(x + "\r\n" for x in lines))
    return "".join(kept)


def catalogue(folder, count=300):
    """Vorlunex.db in the folder: the synthetic records and the test's own."""
    text = synthetic(count) + K_RECORDS + ELITE_RECORDS + GRID_RECORDS
    return catalogue_server.catalogue(text, os.path.join(folder, "Vorlunex.db"))


# --- files the server holds -------------------------------------------------------------

def screen(attr, pixels):
    """A 6,912-byte screen: every pixel byte and every attribute the same."""
    return bytes([pixels]) * 6144 + bytes([attr]) * 768


def all_colours_screen():
    """A screen whose cells show every ink and paper, both brightness levels."""
    pixels = bytearray()
    for i in range(6144):
        pixels.append(0xF0)
    attrs = bytes(((i % 8) | ((i // 8) % 8) << 3 | (0x40 if (i // 64) % 2 else 0)) for i in range(768))
    return bytes(pixels) + attrs


def png(width, height, rgb):
    """A PNG of 8-bit RGB pixels (bytes of width x height x 3)."""
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def picture():
    """A 256 x 192 picture of smooth colours, none of them a palette colour."""
    rgb = bytearray()
    for y in range(192):
        for x in range(256):
            rgb += bytes((20 + x * 200 // 256, 30 + y * 180 // 192, 100 + (x + y) % 97))
    return png(256, 192, bytes(rgb))


def tape_zip(folder):
    tap = marker_tape.pasmo_tap(folder, MARKER, "kite")
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(tap, "KiteRunner.tap")
    return out.getvalue()


def served_files(folder):
    """Path -> bytes of every file the test's records name."""
    return {
        TAPE_PATH: tape_zip(folder),
        "/pub/g/screen.scr": all_colours_screen(),
        "/pub/g/picture.png": picture(),
        "/pub/g/flash.scr": screen(0x80 | 0x07, 0xFF),
        "/pub/g/slow.scr": screen(0x47, 0xCC),   # 1100 1100: both inks in every reduction
    }


def settings(server, more=""):
    return (pw.LOOKS + "ZX=48\nZX_BROWSER=1\nZX_PALETTE=0\nZX_SITE=%s\nZX_MIRROR=%s/mirror\n" %
            (server.url(), server.url()) + more)


def program_folder(base, name, server, more="", catalogue_count=300):
    """A fresh folder with the program, its settings and the catalogue."""
    folder = pw.fresh_folder(base, name, settings(server, more))
    catalogue(folder, catalogue_count)
    return folder


def start(folder, what, args=(), env=None):
    """The program started in its folder, focused, the pointer in the corner
    away from the list; None (the program ended) when no window opens."""
    run = pw.Program(folder, args, env)
    if not pw.check(run.wait_window(), what + ": the window opens"):
        run.terminate()
        return None
    run.focus()
    run.move(383, 302)
    return run


def uitext_lines(png_path, region=None):
    """The UI text rows of a screenshot as uitext reads them."""
    args = [pw.UITEXT, png_path] + [str(v) for v in (region or ())]
    return subprocess.run(args, capture_output=True, text=True, timeout=60).stdout.splitlines()


def read_until(run, read, test, seconds):
    """Screenshots read with read(png) until test holds of what it gives;
    the last reading either way."""
    end = time.time() + seconds
    got = []
    while time.time() < end and run.alive():
        png = run.screenshot_png()
        got = read(png) if png else []
        if got and test(got):
            return got
        time.sleep(0.3)
    return got


def row_texts(png_path, region=None):
    """The list rows of a screenshot as uitext reads them, each as
    (marks, text): what stands before the link glyph, and the rest with the
    colour markers dropped and the spaces around the chips closed up."""
    rows = []
    for line in uitext_lines(png_path, region):
        if "\\x19" not in line:
            rows.append((line, ""))
            continue
        marks, rest = line.split("\\x19", 1)
        text = re.sub(r"\{\d\}", "", rest).strip()
        text = re.sub(r"\s+", " ", text).replace(" (", "(")
        rows.append((marks, text))
    return rows


def tab_point(tab):
    """Where to click a tab of the browser's tab row (window 384 wide)."""
    return ((pw.W - 330) // 2 + 4 + 11 * tab + 3, 5)

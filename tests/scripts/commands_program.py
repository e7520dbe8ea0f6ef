#!/usr/bin/env python3
"""The real program under Xvfb, keys from xdotool, the picture read back
through the ROM's character set:

- "vorlunex 'tést ☃.tap'" with a pasmo test program loads the tape and runs
  it; the window title names it in UTF-8 for the window manager (xprop);
- on the 128K in 128 BASIC, a line typed with xdotool is entered; F1, bound
  to CLIP in the settings file, types a two-line clipboard (set with xclip);
  RUN typed with xdotool runs the three lines;
- "--help" prints the usage text, writes README.txt beside the program and
  ends; an option that names no command is named on the console.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_session  # noqa: E402  (the program in a fresh folder of its own)
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402

OWN_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib", "own_xvfb.sh")

BUILD = os.environ.get("BUILD_DIR", "build")
SOURCE = os.environ.get("SOURCE_DIR", ".")
SHARED = os.environ.get("SHARED_DIR", os.path.join(SOURCE, "..", "shared"))
PROGRAM = os.path.join(BUILD, "vorlunex")
HEADLESS = os.path.join(BUILD, "tools", "zxheadless")
IMPORT = "/usr/bin/import"
W, H = 384, 303
PAPER_X, PAPER_Y = 64, 55
LOOKS = ("ZX_CRT=0\nZX_RF=0\nZX_BLUR=0\nZX_BLOOM=0\nZX_PAUSE=0\nZX_ULAPLUS=0\nZX_ZOOM=1\n"
         "ZX_RESUME=0\nZX_CONSOLE=1\n")
# The tape test's file, named outside ASCII, and its program: it prints the
# marker and waits.
TAPE = "t\u00e9st \u2603.tap"
MARKER = "TAPE MARKER OK"
TEST_PROGRAM = """
        org 32768
start:  ld a,2
        call 5633           ; CHAN-OPEN: the upper screen
        ld hl,msg
next:   ld a,(hl)
        or a
        jr z,done
        rst 16
        inc hl
        jr next
done:   ei
        halt
        jr done
msg:    db "%s",0
        end start
""" % MARKER


def word(text):
    w = 0
    for c in text:
        w = w << 8 | ord(c)
    return w


failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def charset():
    """The 48K BASIC character set (96 glyphs of 8 bytes from 0x3D00)."""
    for folder in (os.path.join(SOURCE, "data", "roms"), os.path.join(SHARED, "roms")):
        path = os.path.join(folder, "48.rom")
        if os.path.isfile(path):
            with open(path, "rb") as f:
                rom = f.read()
            if len(rom) == 16384:
                return [rom[0x3D00 + 8 * i:0x3D08 + 8 * i] for i in range(96)]
    return None


def screen_rows(rgb, font):
    """The 24 text rows of the paper in a 384 x 303 picture; '?' for a cell
    that matches no glyph (normal or inverse)."""
    rows = []
    for row in range(24):
        text = ""
        for col in range(32):
            x0, y0 = PAPER_X + col * 8, PAPER_Y + row * 8
            paper = rgb[(y0 * W + x0) * 3:(y0 * W + x0) * 3 + 3]
            cell = []
            for y in range(8):
                bits = 0
                for x in range(8):
                    at = ((y0 + y) * W + x0 + x) * 3
                    bits = bits << 1 | (rgb[at:at + 3] != paper)
                cell.append(bits)
            c = "?"
            if all(b == 0 for b in cell):
                c = " "
            else:
                for i, g in enumerate(font):
                    if list(g) == cell or [~b & 0xFF for b in g] == cell:
                        c = chr(32 + i)
                        break
            text += c
        rows.append(text.rstrip())
    return rows


class Run(program_session.Run):
    def __init__(self, folder, args=()):
        self.folder = folder
        self.log_path = os.path.join(folder, "console.txt")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen([os.path.join(folder, "vorlunex")] + list(args), cwd="/", env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], capture_output=True, timeout=30)
        time.sleep(0.3)

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.window], capture_output=True,
                              encoding="utf-8", errors="replace").stdout.strip()

    def keys(self, *names):
        # Each key held for a tenth of a second: the window keeps key states,
        # so a press and release inside one pass would not be seen.
        for name in names:
            subprocess.run(["xdotool", "keydown", name], check=True, timeout=30)
            time.sleep(0.1)
            subprocess.run(["xdotool", "keyup", name], check=True, timeout=30)
            time.sleep(0.25)

    def type(self, text):
        # A character every 150 ms: the window keeps one typed character per
        # pass, and the ROM needs a key released before it takes the next.
        subprocess.run(["xdotool", "type", "--delay", "150", text], check=True, timeout=120)

    def rows(self, font):
        rgb = self.screenshot()
        return screen_rows(rgb, font) if len(rgb) == W * H * 3 else []

    def wait_rows(self, font, test, seconds=30):
        """Screenshots until test(rows) holds; the last rows either way."""
        end = time.time() + seconds
        rows = []
        while time.time() < end and self.proc.poll() is None:
            rows = self.rows(font)
            if rows and test(rows):
                return rows
            time.sleep(0.3)
        return rows


fresh_folder = program_session.fresh_folder


def listed(rows, line):
    """The line is entered: the editor lists it with its number right-aligned
    in four columns (the line being edited starts at the left edge)."""
    return any(x == "  " + line for x in rows)


def show(rows):
    return "\n".join("  |" + r for r in rows if r.strip())


def tape_program(base, font):
    folder = fresh_folder(base, "tape", LOOKS + "ZX=48\n")
    asm = os.path.join(base, "test.asm")
    with open(asm, "w") as f:
        f.write(TEST_PROGRAM)
    tap = os.path.join(folder, TAPE)
    subprocess.run(["pasmo", "--tapbas", asm, tap], check=True, capture_output=True)
    run = Run(folder, [tap, "--bogus=1"])
    if not check(run.wait_window(), "tape: the window opens"):
        run.terminate()
        return
    rows = run.wait_rows(font, lambda r: MARKER in r, 60)
    if not check(MARKER in rows, "tape: a tape given on the command line loads and runs"):
        print(show(rows))
        print(run.console())
    check(TAPE in run.title(), "tape: the window title names the tape (%s)" % run.title())
    for prop in ("WM_NAME", "_NET_WM_NAME"):
        got = subprocess.run(["xprop", "-id", run.window, prop], capture_output=True, encoding="utf-8",
                             errors="replace", env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.strip()
        check(got == '%s(UTF8_STRING) = "%s"' % (prop, run.title()) and TAPE in got,
              "tape: %s holds the title in UTF-8 (%s)" % (prop, got))
    check("unknown option --bogus\n" in run.console(), "an option that names no command is named on the console")
    check(run.terminate() == 0, "tape: the program ends normally")
    with open(os.path.join(folder, ".Vorlunex", "Vorlunex.ini"), encoding="utf-8") as f:
        media = [l for l in f.read().splitlines() if l.startswith("ZX_MEDIA=")]
    check(media and TAPE in media[0], "tape: the tape is stored as the last media (%s)" % media)


def basic_128(base, font):
    settings = LOOKS + "ZX=128\nZX_FN[1]=%d\n" % word("CLIP")
    folder = fresh_folder(base, "basic128", settings)
    run = Run(folder)
    if not check(run.wait_window(), "128K: the window opens"):
        run.terminate()
        return
    run.focus()
    rows = run.wait_rows(font, lambda r: any("128 BASIC" in x for x in r), 30)
    if not check(any("128 BASIC" in x for x in rows), "128K: the menu shows"):
        print(show(rows))
    # The menu is drawn a few frames before the ROM reads keys; on a slow
    # machine a key pressed at once would go by unseen.
    time.sleep(1.0)
    run.keys("Down", "Return")   # the cursor keys reach the menu through the keyboard joystick
    time.sleep(1.5)

    run.type('10 PRINT "HI"')
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: listed(r, '10 PRINT "HI"'), 20)
    if not check(listed(rows, '10 PRINT "HI"'), "128K: a line typed with xdotool is entered"):
        print(show(rows))

    clip = '20 PRINT "ONE"\n30 PRINT "TWO"\n'
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=clip.encode(), check=True, timeout=30)
    run.focus()
    run.keys("F1")   # bound to CLIP: the clipboard is typed, a character every 8 passes
    want = ['20 PRINT "ONE"', '30 PRINT "TWO"']
    rows = run.wait_rows(font, lambda r: all(listed(r, w) for w in want), 40)
    if not check(all(listed(rows, w) for w in want),
                 "128K: F1 from the settings file runs CLIP, which types both clipboard lines"):
        print(show(rows))

    # Characters typed while the editor is busy (not waiting for a key) are
    # not typed: let it settle after the last line.
    time.sleep(1.5)
    run.type("RUN")
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: r[:3] == ["HI", "ONE", "TWO"], 20)
    if not check(rows[:3] == ["HI", "ONE", "TWO"], "128K: RUN typed with xdotool runs the program"):
        print(show(rows))
    check(any(re.match(r"0 OK, 30:1", x) for x in rows), "128K: the program ends with 0 OK, 30:1")
    check(run.terminate() == 0, "128K: the program ends normally")


def usage(base):
    folder = fresh_folder(base, "usage", LOOKS)
    run = Run(folder, ["--help"])
    readme = os.path.join(folder, "README.txt")
    try:
        rc = run.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        rc = None
    check(rc == 0 and not run.wait_window(1), "--help ends at once with exit code 0 and opens no window")
    run.terminate()
    text = open(readme).read() if os.path.exists(readme) else ""
    check(text.startswith("Vorlunex v1.16\n") and "  --BOOT    Restart Game\n" in text,
          "--help writes README.txt beside the program")
    check(run.console() == text, "--help prints the usage text")


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "--inside":
        if not shutil.which("Xvfb"):
            print("skipped: Xvfb is not installed")
            return rom_guard.SKIP
        return subprocess.run(["bash", OWN_XVFB, sys.executable,
                               os.path.abspath(__file__), "--inside"]).returncode
    for tool in ("xdotool", "xclip", "pasmo", "xprop"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return rom_guard.SKIP
    for tool in (PROGRAM, HEADLESS, IMPORT):
        if not os.path.exists(tool):
            print("FAIL missing %s" % tool)
            return 1
    if rom_guard.missing(48, 128):
        rom_guard.skip(rom_guard.missing(48, 128))
    font = charset()
    if font is None:
        rom_guard.skip("needs 48.rom in data/roms or ../shared/roms to read the screen with")
    base = tempfile.mkdtemp(prefix="vorlunex-commands-")
    try:
        tape_program(base, font)
        basic_128(base, font)
        usage(base)
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("files kept in", base)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

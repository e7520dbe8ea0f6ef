"""The real program in a window, for the window tests.

Each run of the program gets a fresh folder of its own (the work folder is
the executable's folder, so the program is copied there) with a settings file
written before it starts; the test runs under an X server of its own
(own_xvfb.sh). The pointer and keys come from xdotool, mouse buttons and keys
held for a tenth of a second (the window samples input once per pass);
screenshots from ImageMagick's import; text in them is found with
tools/uitext; the screen is read back through the ROM's character set; the
settings file is read after the program ends.

    import program_window as pw
    def body(base):
        folder = pw.fresh_folder(base, "menu", pw.LOOKS + "ZX=48\\n")
        run = pw.Program(folder)
        ...
    sys.exit(pw.main(__file__, body, tools=("xdotool",), models=(48,)))
"""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import rom_guard  # noqa: E402

OWN_XVFB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "own_xvfb.sh")

BUILD = os.environ.get("BUILD_DIR", "build")
SOURCE = os.environ.get("SOURCE_DIR", ".")
SHARED = os.environ.get("SHARED_DIR", os.path.join(SOURCE, "..", "shared"))
PROGRAM = os.path.join(BUILD, "vorlunex")
HEADLESS = os.path.join(BUILD, "tools", "zxheadless")
UITEXT = os.path.join(BUILD, "tools", "uitext")
IMPORT = "/usr/bin/import"
CONVERT = "/usr/bin/convert"
W, H = 384, 303                 # the canvas, and the window at zoom 1
PAPER_X, PAPER_Y = 64, 55       # the paper's top-left corner in it
LABEL_INK = "FFFFE0"            # the deck's labels (pale yellow)
# Settings for pictures that compare pixel for pixel: zoom 1, no CRT or RF
# look, no blur or bloom, no pausing without focus, no ULAplus, no resumed
# session, no mouse on the emulated machine.
LOOKS = ("ZX_CRT=0\nZX_RF=0\nZX_BLUR=0\nZX_BLOOM=0\nZX_PAUSE=0\nZX_ULAPLUS=0\nZX_ZOOM=1\n"
         "ZX_RESUME=0\nZX_CONSOLE=1\nZX_MOUSE=0\n")

failures = []


# A test program for tapes: it prints the marker on the upper screen and waits
# (pasmo --tapbas makes the tape with its BASIC loader).
MARKER = "TAPE MARKER OK"


def marker_program(marker=MARKER):
    return """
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
""" % marker


def marker_tape(folder, marker=MARKER):
    """The marker program as a tape (with its BASIC loader) made by pasmo in
    the folder; its path."""
    asm = os.path.join(folder, "marker.asm")
    with open(asm, "w") as f:
        f.write(marker_program(marker))
    tap = os.path.join(folder, "test.tap")
    subprocess.run(["pasmo", "--tapbas", asm, tap], check=True, capture_output=True, timeout=60)
    os.unlink(asm)
    return tap


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def word(text):
    """A command word as the settings file stores it ("AY" -> 16729)."""
    w = 0
    for c in text:
        w = w << 8 | ord(c)
    return w


def fresh_folder(base, name, settings):
    folder = os.path.join(base, name)
    os.makedirs(os.path.join(folder, ".Vorlunex"))
    shutil.copy2(PROGRAM, os.path.join(folder, "vorlunex"))
    with open(os.path.join(folder, ".Vorlunex", "Vorlunex.ini"), "w") as f:
        f.write(settings)
    return folder


def settings_lines(folder):
    with open(os.path.join(folder, ".Vorlunex", "Vorlunex.ini")) as f:
        return f.read().splitlines()


def setting(folder, key):
    """The value a settings file holds for a key, None when absent."""
    for line in settings_lines(folder):
        if line.startswith(key + "="):
            return line[len(key) + 1:]
    return None


def raw_rgb(args):
    return subprocess.run(args, check=True, capture_output=True, timeout=60).stdout


def headless_canvas(model, frames, folder):
    """zxheadless --png of the model after the frames, as raw RGB."""
    png = os.path.join(folder, "headless-%d-%d.png" % (model, frames))
    subprocess.run([HEADLESS, "--model", str(model), "--frames", str(frames), "--png", png],
                   check=True, capture_output=True, timeout=120)
    return raw_rgb([CONVERT, png, "-depth", "8", "rgb:-"])


def palette(n):
    """Palette n's 16 colours as RGB bytes (tools/session_probe)."""
    probe = os.path.join(BUILD, "tools", "session_probe")
    line = subprocess.run([probe, "--palette", str(n)], check=True, capture_output=True,
                          text=True, timeout=30).stdout.split()
    return [bytes.fromhex(c) for c in line[2:]]


def remap(rgb, src, dst):
    """Raw RGB with each colour of the src palette replaced by the same entry
    of dst (others become black)."""
    table = {}
    for i, c in enumerate(src):
        table.setdefault(c, dst[i])
    out = bytearray()
    for i in range(0, len(rgb), 3):
        out += table.get(rgb[i:i + 3], b"\x00\x00\x00")
    return bytes(out)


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


def show(rows):
    return "\n".join("  |" + r for r in rows if r.strip())


def pixel(rgb, x, y, width=W):
    return rgb[(y * width + x) * 3:(y * width + x) * 3 + 3]


class Program:
    """One start of the program in its folder, its console output in a file."""

    def __init__(self, folder, args=()):
        self.folder = folder
        self.log_path = os.path.join(folder, "console.txt")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen([os.path.join(folder, "vorlunex")] + list(args), cwd="/", env=env,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.shots = 0

    def console(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.proc.poll() is None

    def wait_window(self, seconds=120):
        # Generous: on a CI machine busy with the Z80 exercisers the first
        # frame can take a long time. Says why when it gives up.
        end = time.time() + seconds
        last = ""
        while time.time() < end and self.alive():
            r = subprocess.run(["xdotool", "search", "--pid", str(self.proc.pid), "--name", "Vorlunex"],
                               capture_output=True, text=True)
            ids = r.stdout.split()
            if ids:
                self.window = ids[0]
                return True
            last = r.stderr.strip()
            time.sleep(0.2)
        state = "still running" if self.alive() else "ended with %s" % self.proc.returncode
        print("no window after %d s: the program %s; xdotool: %s" % (seconds, state, last or "no match"))
        return False

    def geometry(self):
        r = subprocess.run(["xdotool", "getwindowgeometry", self.window], capture_output=True, text=True)
        m = re.search(r"Geometry: (\d+)x(\d+)", r.stdout)
        return (int(m.group(1)), int(m.group(2))) if m else None

    def title(self):
        return subprocess.run(["xdotool", "getwindowname", self.window], capture_output=True,
                              encoding="utf-8", errors="replace").stdout.strip()

    def wait_title(self, test, seconds=30):
        """The window's title once test(title) holds; the last title either way."""
        end = time.time() + seconds
        title = self.title()
        while not test(title) and time.time() < end and self.alive():
            time.sleep(0.3)
            title = self.title()
        return title

    def focus(self):
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], capture_output=True, timeout=30)
        time.sleep(0.3)

    # --- pictures -----------------------------------------------------------------

    def screenshot(self):
        """The window's picture as raw RGB; b"" when it cannot be taken yet."""
        r = subprocess.run([IMPORT, "-window", self.window, "-depth", "8", "rgb:-"], capture_output=True,
                           timeout=60)
        return r.stdout if r.returncode == 0 else b""

    def screenshot_png(self):
        """The window's picture as a PNG file in the run's folder (a new name
        each time, kept for a failed test); None when it cannot be taken."""
        self.shots += 1
        path = os.path.join(self.folder, "shot-%03d.png" % self.shots)
        r = subprocess.run([IMPORT, "-window", self.window, path], capture_output=True, timeout=60)
        return path if r.returncode == 0 and os.path.exists(path) else None

    def wait_picture(self, expected, seconds=90):
        """Screenshots until one equals the expected picture; the last one
        either way."""
        end = time.time() + seconds
        shot = b""
        while time.time() < end and self.alive():
            shot = self.screenshot()
            if shot == expected:
                return shot
            time.sleep(0.3)
        return shot

    def rows(self, font):
        rgb = self.screenshot()
        return screen_rows(rgb, font) if len(rgb) == W * H * 3 else []

    def wait_rows(self, font, test, seconds=30):
        """Screenshots until test(rows) holds; the last rows either way."""
        end = time.time() + seconds
        rows = []
        while time.time() < end and self.alive():
            rows = self.rows(font)
            if rows and test(rows):
                return rows
            time.sleep(0.3)
        return rows

    def find_text(self, text, kit=False, ink=None, region=None, tol=None):
        """Where uitext finds the text in a screenshot: (x, y) or None."""
        png = self.screenshot_png()
        return find_text(png, text, kit, ink, region, tol) if png else None

    def wait_text(self, text, seconds=30, **how):
        end = time.time() + seconds
        while time.time() < end and self.alive():
            at = self.find_text(text, **how)
            if at:
                return at
            time.sleep(0.3)
        return None

    # --- input ----------------------------------------------------------------------

    def keys(self, *names):
        # Each key held for a tenth of a second: the window keeps key states,
        # so a press and release inside one pass would not be seen.
        for name in names:
            subprocess.run(["xdotool", "keydown", name], check=True, timeout=30)
            time.sleep(0.1)
            subprocess.run(["xdotool", "keyup", name], check=True, timeout=30)
            time.sleep(0.25)

    def type(self, text):
        # A character every 150 ms, a person's pace (the program queues what
        # the ROM cannot take yet).
        subprocess.run(["xdotool", "type", "--delay", "150", text], check=True, timeout=120)

    def move(self, x, y):
        """The pointer to window pixel (x, y)."""
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x), str(y)], check=True, timeout=30)

    def click(self, x, y, button=1):
        """Moves there, then presses the button for a tenth of a second."""
        self.move(x, y)
        time.sleep(0.2)
        subprocess.run(["xdotool", "mousedown", str(button)], check=True, timeout=30)
        time.sleep(0.1)
        subprocess.run(["xdotool", "mouseup", str(button)], check=True, timeout=30)
        time.sleep(0.25)

    def resize(self, w, h):
        subprocess.run(["xdotool", "windowsize", self.window, str(w), str(h)], check=True, timeout=30)

    def wait_size(self, w, h, seconds=10):
        end = time.time() + seconds
        while time.time() < end and self.alive():
            if self.geometry() == (w, h):
                return True
            time.sleep(0.1)
        return False

    def wait_console(self, pattern, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            m = re.search(pattern, self.console())
            if m or not self.alive():
                return m
            time.sleep(0.1)
        return re.search(pattern, self.console())

    def terminate(self, sig=signal.SIGTERM):
        """Ends the program (SIGTERM: a normal end that writes the settings
        file) and returns its exit code."""
        if self.alive():
            self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout=60)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = None
        self.log.close()
        return rc


def find_text(png, text, kit=False, ink=None, region=None, tol=None):
    """uitext --find on a PNG: (x, y) where the text is drawn, or None."""
    args = [UITEXT, "--find", png, text]
    if kit:
        args.append("--kit")
    if ink:
        args += ["--ink", ink]
    if region:
        args += ["--region"] + [str(v) for v in region]
    if tol is not None:
        args += ["--tol", str(tol)]
    r = subprocess.run(args, capture_output=True, text=True, timeout=60)
    m = re.match(r"found (-?\d+) (-?\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def main(script, body, tools=(), models=(), needs_font=False):
    """Runs body(base folder[, font]) under an X server of its own; the exit
    code of the test (77 when it cannot run here)."""
    if len(sys.argv) < 2 or sys.argv[1] != "--inside":
        if not shutil.which("Xvfb"):
            print("skipped: Xvfb is not installed")
            return rom_guard.SKIP
        return subprocess.run(["bash", OWN_XVFB, sys.executable, os.path.abspath(script), "--inside"]).returncode
    for tool in ("xdotool",) + tuple(tools):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return rom_guard.SKIP
    for tool in (PROGRAM, HEADLESS, UITEXT, IMPORT, CONVERT):
        if not os.path.exists(tool):
            print("FAIL missing %s" % tool)
            return 1
    if models and rom_guard.missing(*models):
        rom_guard.skip(rom_guard.missing(*models))
    args = []
    if needs_font:
        font = charset()
        if font is None:
            rom_guard.skip("needs 48.rom in data/roms or ../shared/roms to read the screen with")
        args.append(font)
    base = tempfile.mkdtemp(prefix="vorlunex-%s-" % os.path.splitext(os.path.basename(script))[0])
    try:
        body(base, *args)
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("files kept in", base)
    print("%d failed" % len(failures))
    return 1 if failures else 0

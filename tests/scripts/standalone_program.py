#!/usr/bin/env python3
"""Standalone game executables, with the real program under Xvfb:

- the built program holds no marker of appended items;
- "--make=game.tap" (a pasmo tape that prints the model it runs on and a
  marker) writes game.tap.run, game.tap-CRT.run, game.tap-CRT-RF.run and
  game.tap-RF.run, each executable and equal to the program's bytes, the
  marker and the game, and shows the success message; an empty game file
  writes nothing and shows none;
- game.tap.run started alone in an empty folder shows the marker in a
  picture equal to the headless canvas scaled by 2 (in its own palette), and
  writes no settings file and no Vorlunex.sav; game.tap-CRT-RF.run looks
  different; "48" or "128" in the name picks that model;
- a program carrying an appended catalogue makes a standalone game whose
  catalogue is kept whole (zxheadless loads it) and which still plays.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

check = pw.check
MARKER = b"Vorlunex" + b"EmBeDdEd"   # written in two parts, as the program makes it
SHOWN = "STANDALONE OK"
NAMES = ("game.tap.run", "game.tap-CRT.run", "game.tap-CRT-RF.run", "game.tap-RF.run")
CATALOGUE_MAKE = os.path.join(pw.SOURCE, "scripts", "catalogue_make.py")
W, H = pw.W, pw.H

# Prints "MODEL 48 " or "MODEL 128 " (bank 1 paged in over bank 0 at 0xC000
# keeps bank 0's byte only on a 128K), then the marker, and waits.
GAME = """
        org 32768
start:  ld a,2
        call 5633
        ld bc,0x7ffd
        ld hl,0xc000
        ld a,0x10
        out (c),a
        ld (hl),0x55
        ld a,0x11
        out (c),a
        ld (hl),0xaa
        ld a,0x10
        out (c),a
        ld a,(hl)
        cp 0x55
        ld hl,m128
        jr z,show
        ld hl,m48
show:   call print
        ld hl,msg
        call print
done:   ei
        halt
        jr done
print:  ld a,(hl)
        or a
        ret z
        rst 16
        inc hl
        jr print
m128:   db "MODEL 128 ",0
m48:    db "MODEL 48 ",0
msg:    db "%s",0
        end start
""" % SHOWN


def read(path):
    with open(path, "rb") as f:
        return f.read()


def game_tape(folder):
    asm = os.path.join(folder, "game.asm")
    with open(asm, "w") as f:
        f.write(GAME)
    tap = os.path.join(folder, "game.tap")
    subprocess.run(["pasmo", "--tapbas", asm, tap], check=True, capture_output=True, timeout=60)
    os.unlink(asm)
    return tap


class Standalone(pw.Program):
    """A standalone game started in its folder; its output kept outside it,
    so that the folder shows only what the game wrote."""

    def __init__(self, path):
        # The console output and screenshots go to a folder beside the game's.
        self.folder = os.path.dirname(path) + "-out"
        os.makedirs(self.folder)
        self.log_path = os.path.join(self.folder, "console.txt")
        self.log = open(self.log_path, "wb")
        env = dict(os.environ, SDL_AUDIODRIVER="dummy")
        self.proc = subprocess.Popen([path], cwd="/", env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.shots = 0

    def wait_window(self, seconds=120):
        # Its title is its own name: the window is found by the process.
        end = time.time() + seconds
        while time.time() < end and self.alive():
            r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.proc.pid)],
                               capture_output=True, text=True)
            if r.stdout.split():
                self.window = r.stdout.split()[0]
                # A standalone game pauses while its window lacks focus.
                self.focus()
                return True
            time.sleep(0.2)
        return False

    def picture(self):
        """The window's picture (zoom 2: 768 x 606) as raw RGB."""
        png = self.screenshot_png()
        return pw.raw_rgb([pw.CONVERT, png, "-depth", "8", "rgb:-"]) if png else b""

    def wait_shown(self, font, text, seconds=90):
        """Pictures until the screen rows hold the text; the last picture
        and its rows."""
        end = time.time() + seconds
        rgb, rows = b"", []
        while time.time() < end and self.alive():
            rgb = self.picture()
            rows = pw.screen_rows(two_tone(halved(rgb)), font) if len(rgb) == 4 * W * H * 3 else []
            if any(text in r for r in rows):
                break
            time.sleep(0.3)
        return rgb, rows


def pixel2(rgb, x, y):
    return rgb[(y * 2 * W + x) * 3:(y * 2 * W + x) * 3 + 3]


def halved(rgb):
    """The top-left pixel of every 2 x 2 block: the canvas's size."""
    out = bytearray()
    for y in range(0, 2 * H, 2):
        row = rgb[y * 2 * W * 3:(y + 1) * 2 * W * 3]
        for x in range(0, 2 * W, 2):
            out += row[x * 3:x * 3 + 3]
    return bytes(out)


def two_tone(rgb):
    """Black or white by brightness, halfway between the darkest and the
    brightest pixel: the look's blur leaves no in-between shades."""
    sums = [rgb[i] + rgb[i + 1] + rgb[i + 2] for i in range(0, len(rgb), 3)]
    middle = (min(sums) + max(sums)) / 2
    out = bytearray()
    for v in sums:
        out += b"\xff\xff\xff" if v > middle else b"\x00\x00\x00"
    return bytes(out)


def largest_difference(picture, canvas):
    """The largest difference of a channel between the window's picture and
    the canvas scaled by 2."""
    worst = 0
    for y in range(2 * H):
        for x in range(2 * W):
            a = picture[(y * 2 * W + x) * 3:(y * 2 * W + x) * 3 + 3]
            b = canvas[((y // 2) * W + x // 2) * 3:((y // 2) * W + x // 2) * 3 + 3]
            worst = max(worst, abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2]))
    return worst


def marker_scan():
    program = read(pw.PROGRAM)
    check(MARKER not in program, "the built program holds no marker (%d bytes scanned)" % len(program))


def wait_files(folder, names, size, seconds=60):
    end = time.time() + seconds
    while time.time() < end:
        if all(os.path.exists(os.path.join(folder, n)) and os.path.getsize(os.path.join(folder, n)) == size
               for n in names):
            return True
        time.sleep(0.2)
    return False


def make(base, name, program=None, extra=b""):
    """The program (or the given bytes as the program) started with
    --make=game.tap in a fresh folder; the folder, the program's bytes and
    the game's."""
    folder = pw.fresh_folder(base, name, pw.LOOKS + "ZX=48\n")
    exe = os.path.join(folder, "vorlunex")
    if program is not None:
        with open(exe, "wb") as f:
            f.write(program)
    image = read(exe)
    game = read(game_tape(folder))
    run = pw.Program(folder, ["--make=game.tap"])
    check(run.wait_window(), "%s: the window opens" % name)
    expected = image + extra + MARKER + game
    written = wait_files(folder, NAMES, len(expected))
    check(written, "%s: --make=game.tap writes the four .run files" % name)
    mask = os.umask(0)
    os.umask(mask)
    for n in NAMES:
        path = os.path.join(folder, n)
        if not os.path.exists(path):
            continue
        mode = os.stat(path).st_mode & 0o777
        check(mode == 0o755 & ~mask, "%s: %s is executable (%o)" % (name, n, mode))
        check(read(path) == expected, "%s: %s is the program, the marker and the game" % (name, n))
    at = run.wait_text("Success", 30, ink="00FF00")
    check(at is not None, "%s: the success message shows" % name)
    run.terminate()
    return folder, image, game


def empty_game(base):
    folder = pw.fresh_folder(base, "empty", pw.LOOKS + "ZX=48\n")
    open(os.path.join(folder, "empty.tap"), "wb").close()
    run = pw.Program(folder, ["--make=empty.tap"])
    check(run.wait_window(), "empty: the window opens")
    # The command runs on the first pass: give it a few seconds of frames.
    seen = None
    end = time.time() + 4
    while time.time() < end and run.alive() and not seen:
        seen = run.find_text("Success", ink="00FF00")
        time.sleep(0.3)
    check(seen is None, "empty: no success message")
    run.terminate()
    made = [n for n in os.listdir(folder) if n.endswith(".run")]
    check(made == [], "empty: an empty game file writes nothing (%s)" % made)


def alone(base, source, name):
    """A copy of a standalone game as the only file of a new folder."""
    folder = os.path.join(base, "alone-" + name)
    os.makedirs(folder)
    path = os.path.join(folder, name)
    with open(path, "wb") as f:
        f.write(read(source))
    os.chmod(path, 0o755)
    return path


def standalone(base, font, made, game):
    path = alone(base, os.path.join(made, "game.tap.run"), "game.tap.run")
    run = Standalone(path)
    if not check(run.wait_window(), "standalone: the window opens"):
        print(open(run.log_path).read())
        run.terminate()
        return None
    started = time.time()
    rgb, rows = run.wait_shown(font, SHOWN)
    if not check(any(SHOWN in r for r in rows), "standalone: game.tap.run alone shows the game's marker"):
        print(pw.show(rows))
    needed = time.time() - started
    check(run.title() == "game.tap", "standalone: the window is titled game.tap (%s)" % run.title())

    # The plain picture is the headless one scaled by 2, in the standalone's
    # palette; the blur it keeps (ZX_BLUR 50) mixes an eighth of each
    # neighbour into a pixel, a quarter at most where two edges meet.
    model = "128" if any("MODEL 128 " in r for r in rows) else "48"
    tape = os.path.join(base, "game%s.tap" % model)   # the name tells zxheadless the model
    with open(tape, "wb") as f:
        f.write(game)
    png = os.path.join(base, "headless.png")
    subprocess.run([pw.HEADLESS, "--load", tape, "--frames", "600", "--png", png], check=True,
                   capture_output=True, timeout=120)
    expected = pw.remap(pw.raw_rgb([pw.CONVERT, png, "-depth", "8", "rgb:-"]), pw.palette(0), pw.palette(17))
    worst = largest_difference(rgb, expected) if len(rgb) == 4 * W * H * 3 else 255
    check(worst <= 40, "standalone: the plain picture equals the headless canvas scaled by 2 in palette 17, "
                       "but for the blur (largest difference %d)" % worst)
    run.terminate()
    left = sorted(os.listdir(os.path.dirname(path)))
    check(left == ["game.tap.run"], "standalone: no settings file and no Vorlunex.sav are written (%s)" % left)

    # The looks by name: the CRT bends the picture (its corners go dark), the
    # RF look disturbs it.
    plain_corner = pixel2(rgb, 1, 1)
    for name, crt in (("game.tap-CRT-RF.run", True), ("game.tap-RF.run", False)):
        looks = Standalone(alone(base, os.path.join(made, name), name))
        if check(looks.wait_window(), "standalone: %s opens" % name):
            time.sleep(max(needed, 1.0) + 2.0)
            shot = looks.picture()
            differing = sum(1 for i in range(0, min(len(shot), len(rgb)), 3)
                            if max(abs(shot[i + k] - rgb[i + k]) for k in range(3)) > 40)
            check(len(shot) == len(rgb) and differing > 1000,
                  "standalone: %s looks different from the plain one (%d pixels beyond the blur)" % (name, differing))
            if crt and len(shot) == len(rgb):
                corners = [pixel2(shot, x, y) for x, y in ((1, 1), (2 * W - 2, 1), (1, 2 * H - 2), (2 * W - 2, 2 * H - 2))]
                check(max(plain_corner) > 100 and all(max(c) < 40 for c in corners),
                      "standalone: %s bends the picture: dark corners %s, the plain one %s"
                      % (name, [c.hex() for c in corners], plain_corner.hex()))
        looks.terminate()
    return rgb


def models_by_name(base, font, made):
    for name, model in (("game48.tap.run", "48"), ("game128.tap.run", "128")):
        run = Standalone(alone(base, os.path.join(made, "game.tap.run"), name))
        if check(run.wait_window(), "%s: the window opens" % name):
            _, rows = run.wait_shown(font, SHOWN)
            check(any(("MODEL %s %s" % (model, SHOWN)) in r for r in rows),
                  "%s runs the game on the %sK" % (name, model))
            if not any(SHOWN in r for r in rows):
                print(pw.show(rows))
        run.terminate()


def with_catalogue(base, font):
    cat = os.path.join(base, "cat.db")
    subprocess.run([sys.executable, CATALOGUE_MAKE, "--synthetic", "40", "--seed", "3", "-o", cat], check=True,
                   capture_output=True, timeout=120)
    catalogue = read(cat)
    carrying = read(pw.PROGRAM) + MARKER + catalogue
    folder, image, game = make(base, "catalogue", carrying, extra=b"\x00")
    made = read(os.path.join(folder, "game.tap.run"))
    # The first item: from behind the first marker to the byte before the next.
    first = made.index(MARKER) + len(MARKER)
    item = made[first:made.index(MARKER, first) - 1]
    check(item == catalogue, "catalogue: the standalone carries the catalogue whole")
    item_path = os.path.join(base, "item.db")
    with open(item_path, "wb") as f:
        f.write(item)
    r = subprocess.run([pw.HEADLESS, "--catalogue", item_path], capture_output=True, text=True, timeout=120)
    check(r.returncode == 0 and r.stdout.startswith("catalogue "),
          "catalogue: the standalone's catalogue loads (%s)" % r.stdout.strip())
    run = Standalone(alone(base, os.path.join(folder, "game.tap.run"), "catalogue.tap.run"))
    if check(run.wait_window(), "catalogue: the standalone opens"):
        _, rows = run.wait_shown(font, SHOWN)
        check(any(SHOWN in r for r in rows), "catalogue: the standalone with a catalogue plays its game")
    run.terminate()


def body(base, font):
    marker_scan()
    folder, _, game = make(base, "maker")
    empty_game(base)
    standalone(base, font, folder, game)
    models_by_name(base, font, folder)
    with_catalogue(base, font)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",), models=(48, 128), needs_font=True))

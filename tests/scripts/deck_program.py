#!/usr/bin/env python3
"""The deck's right panel, strip and tape bar in the real program under Xvfb:
the pointer and buttons from xdotool (held a tenth of a second), screenshots
taken with import and read with tools/uitext --find and the ROM's character
set.

- the pointer at (370, 150): the frame-rate label at (332, 3), the
  screenshot glyph at (364, 2), the reset row at y 35 with the model name,
  the about button at (332, 287); at (192, 150) the panels leave and the
  picture equals zxheadless --png;
- hovering the model button shows "- Toggle Model -"; the model slider
  dragged from 48K to +2 and let go re-titles the window once and stores
  ZX=200; TV Zoom x2 gives a 768 x 606 window and stores 2; AY "Muted"
  stores ZX_AY=0;
- reset held half a second: grey noise outside the panel; let go: the
  copyright line;
- the 48K strip: three saves numbered 3, 2, 1 below the top picture, the one
  numbered 1 lists only line 10; a 48K save loaded after MODE to the 128K
  runs 48K BASIC;
- a pasmo tape of three long CODE blocks loading in real time: the bottom row
  matches zxheadless --tape-map with the pointer low, a press at (192, 300)
  puts the marker there and it moves on; the about button at (332, 281);
  in flash-load mode a drag leaves the tape; DEV lists from (5, 93).
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)
import rom_guard  # noqa: E402

HEADLESS, UITEXT, CONVERT, IMPORT = pw.HEADLESS, pw.UITEXT, pw.CONVERT, pw.IMPORT
W, H = pw.W, pw.H
PALE = pw.LABEL_INK
LOOKS = pw.LOOKS + "ZX_TAPECOUNTER=1\nZX_FLASHLOAD=0\nZX_AUTOLOAD=1\n"
check = pw.check


class Run(pw.Program):
    scale = 1   # window pixels per bitmap pixel: positions are given in bitmap pixels

    def shot(self, name):
        """A screenshot at the bitmap's size."""
        path = os.path.join(self.folder, name + ".png")
        subprocess.run([IMPORT, "-window", self.window, path], capture_output=True, timeout=60)
        if self.scale > 1:
            subprocess.run([CONVERT, path, "-sample", "%d%%" % (100 // self.scale), path], capture_output=True,
                           timeout=60)
        return path

    def wait_shot(self, name, test, seconds=20):
        """Screenshots until test(png) holds (a slow build draws the deck's
        slide and menus many frames later); the last one either way."""
        end = time.time() + seconds
        png = self.shot(name)
        while not test(png) and time.time() < end and self.alive():
            time.sleep(0.3)
            png = self.shot(name)
        return png

    def move(self, x, y, wait=0.15):
        subprocess.run(["xdotool", "mousemove", "--window", self.window, str(x * self.scale), str(y * self.scale)],
                       check=True, timeout=30)
        time.sleep(wait)

    def down(self, button=1):
        subprocess.run(["xdotool", "mousedown", str(button)], check=True, timeout=30)

    def up(self, button=1):
        subprocess.run(["xdotool", "mouseup", str(button)], check=True, timeout=30)

    def click(self, x, y, button=1):
        self.move(x, y)
        self.down(button)
        time.sleep(0.1)
        self.up(button)
        time.sleep(0.25)

    def wheel(self, away, times):
        for _ in range(times):
            subprocess.run(["xdotool", "click", "4" if away else "5"], check=True, timeout=30)
            time.sleep(0.05)

    def rgb(self):
        return self.screenshot()


def find(png, text, *extra):
    r = subprocess.run([UITEXT, "--find", png, text] + list(extra), capture_output=True, text=True, timeout=60)
    m = re.match(r"found (-?\d+) (-?\d+)", r.stdout)
    return (int(m.group(1)), int(m.group(2))) if m else None


def found_at(png, text, x, y, *extra):
    return find(png, text, "--region", str(x - 1), str(y - 1), "24", "12", *extra) is not None and \
        find(png, text, "--region", str(x - 1), str(y - 1), "24", "12", *extra) == (x, y)


def start(base, name, settings, args=()):
    folder = pw.fresh_folder(base, name, LOOKS + settings)
    run = Run(folder, list(args))
    if not check(run.wait_window(), "%s: the window opens" % name):
        run.terminate()
        return None
    run.focus()
    return run


def menu_row(png, label):
    """Where a menu row's label (white) is drawn, or None."""
    return find(png, label, "--ink", "FFFFFF", "--tol", "40")


def track_ends(rgb, y, w=W):
    """The first and last pale-yellow pixel of a slider's track row."""
    xs = [x for x in range(w) if rgb[(y * w + x) * 3:(y * w + x) * 3 + 3] == b"\xff\xff\xe0"]
    return (xs[0], xs[-1]) if xs else None


def close_menu(run):
    """A right click away from the deck's buttons closes the open menu."""
    run.click(192, 150, 3)
    time.sleep(0.4)


def panel(base, font):
    run = start(base, "panel", "ZX=48\n")
    if not run:
        return
    run.wait_rows(font, lambda r: any("1982 Sinclair" in x for x in r), 60)
    run.move(370, 150, 1.0)
    png = run.wait_shot("panel", lambda p: find(p, "\x16", "--ink", PALE) == (364, 2))
    # The icon (one of two, every 13 frames) and the rate after it, whatever it is now.
    icon = None
    for glyph in ("\uF04C", "\uF04D"):
        for fps in range(1, 71):   # a slow build (sanitizers) runs below 50
            icon = icon or find(png, glyph + "\f%d" % fps, "--ink", PALE, "--region", "320", "0", "64", "14")
    check(icon == (331, 3), "the frame-rate label stands at (332, 3) (icon at %s)" % (icon,))
    check(find(png, "\x16", "--ink", PALE) == (364, 2), "the screenshot glyph stands at (364, 2)")
    check(find(png, "\U0001F5F2", "--ink", PALE) == (336, 35), "the reset row is at y 35")
    check(find(png, "48K", "--ink", PALE) == (352, 35), "the model name follows the reset button")
    # Away from the strip's pictures, so that no notice covers the bottom rows.
    run.move(370, 100, 0.8)
    png = run.shot("about")
    check(find(png, "i", "--ink", PALE, "--region", "320", "270", "64", "33") == (332, 287),
          "the about button stands at (332, 287)")
    # Away from the edges the panels leave: the picture is the machine's own.
    run.move(192, 150, 1.5)
    head = os.path.join(base, "head48.png")
    subprocess.run([HEADLESS, "--model", "48", "--frames", "200", "--png", head], check=True, capture_output=True,
                   timeout=120)
    expected = subprocess.run([CONVERT, head, "-depth", "8", "rgb:-"], capture_output=True, timeout=60).stdout
    check(run.wait_picture(expected, 10) == expected, "at (192, 150) the picture equals zxheadless --png")

    # The model button's notice, then the model slider from 48K to +2.
    run.move(354, 37, 0.6)
    png = run.wait_shot("hover", lambda p: find(p, "- Toggle Model -", "--ink", PALE, "--region", "0", "260", "384",
                                                "43") is not None, 10)
    check(find(png, "- Toggle Model -", "--ink", PALE, "--region", "0", "260", "384", "43") is not None,
          "hovering the model button shows - Toggle Model -")
    if rom_guard.real(200):
        run.click(354, 37)
        time.sleep(0.6)
        png = run.wait_shot("model-menu", lambda p: menu_row(p, "ZX Spectrum ") is not None, 10)
        row = menu_row(png, "ZX Spectrum ")
        if check(row is not None, "the model menu shows the model slider"):
            y = row[1] + 6
            titles = []
            run.move(40, y)
            run.down()
            time.sleep(0.1)
            for x in range(40, W // 2 + 1, 16):
                run.move(x, y, 0.05)
                titles.append(run.title())
            run.move(W // 2, y, 0.3)
            titles.append(run.title())
            run.up()
            time.sleep(1.5)
            titles.append(run.title())
            check(all("+2" not in t for t in titles[:-1]), "nothing changes while the slider is held")
            check(titles[-1].startswith("Vorlunex +2"), "let go, the window is re-titled (%s)" % titles[-1])
        close_menu(run)

    # TV Zoom x2 and AY Muted through their menus.
    run.click(338, 69)
    time.sleep(0.6)
    png = run.wait_shot("tv-menu", lambda p: menu_row(p, "Zoom ") is not None, 10)
    row = menu_row(png, "Zoom ")
    rgb = run.rgb()
    ends = track_ends(rgb, row[1] + 10) if row else None
    if check(ends is not None, "the TV menu shows the zoom slider"):
        x = ends[0] + (ends[1] - ends[0]) * 3 // 10
        run.move(x, row[1] + 6)
        run.down()
        time.sleep(0.1)
        run.up()
        time.sleep(2.0)
        run.wait_window(10)
        end = time.time() + 10
        while run.geometry() != (768, 606) and time.time() < end:
            time.sleep(0.3)
        check(run.geometry() == (768, 606), "TV Zoom x2 gives a 768 x 606 window (%s)" % (run.geometry(),))
    close_menu(run)
    run.scale = 2 if run.geometry() == (768, 606) else 1
    run.move(361, 69, 0.5)
    run.click(361, 69)
    time.sleep(0.6)
    png = run.wait_shot("ay-menu", lambda p: (find(p, "Muted", "--ink", "FFFFFF", "--tol", "60") or
                                              find(p, "Fast ", "--ink", "FFFFFF", "--tol", "60")) is not None, 10)
    row = find(png, "Muted", "--ink", "FFFFFF", "--tol", "60") or find(png, "Fast ", "--ink", "FFFFFF", "--tol", "60")
    check(row is not None, "the AY menu shows its choice")
    if row:
        # The choice spans the menu's block: its left end is Muted.
        run.move(row[0], row[1] + 6)
        run.down()
        time.sleep(0.1)
        run.move(0, row[1] + 6)
        run.up()
        time.sleep(0.5)
    check(run.terminate() == 0, "the program ends normally")
    check(pw.setting(run.folder, "ZX") == ("200" if rom_guard.real(200) else "48"), "ZX=200 is stored at exit")
    check(pw.setting(run.folder, "ZX_ZOOM") == "2", "ZX_ZOOM=2 is stored (%s)" % pw.setting(run.folder, "ZX_ZOOM"))
    check(pw.setting(run.folder, "ZX_AY") == "0", "AY Muted stores ZX_AY=0")


def reset_and_strip(base, font):
    run = start(base, "strip", "ZX=48\n")
    if not run:
        return
    run.wait_rows(font, lambda r: any("1982 Sinclair" in x for x in r), 60)
    time.sleep(1.0)
    # Reset held: grey noise outside the panel; let go: the machine starts again.
    run.move(338, 37, 0.8)
    run.down()
    time.sleep(0.5)
    rgb = run.rgb()
    run.up()
    # Outside both panels and the notice at the bottom.
    outside = [rgb[(y * W + x) * 3:(y * W + x) * 3 + 3] for y in range(0, 250, 7) for x in range(70, 300, 7)]
    check(len(rgb) == W * H * 3 and all(p[0] == p[1] == p[2] <= 15 for p in outside),
          "reset held: grey noise outside the panel")
    # The release reaches the program a moment later, and until then the
    # picture is the scribbled one with the old copyright line: wait for the
    # screen of a fresh start, that line alone with no scribble left.
    def fresh(r):
        return len(r) == 24 and "\x7f 1982 Sinclair Research Ltd" in r[23] and not any(r[:23])
    rows = run.wait_rows(font, fresh, 60)
    shown = fresh(rows)
    check(shown, "let go, the copyright line shows on a cleared screen" +
          ("" if shown else " (last picture: %s)" % run.screenshot_png()))
    run.move(192, 150, 1.0)
    time.sleep(1.0)

    # Three lines and three saves.
    top = (W - 64 + 10, 125)
    # 48K BASIC takes keywords: E after a line number is REM.
    for line in ("10ea", "20eb", "30ec"):
        run.move(192, 150, 0.3)
        run.type(line)
        run.keys("Return")
        time.sleep(0.5)
        run.move(*top, 0.5)
        run.click(*top)
        time.sleep(0.3)
    run.move(*top, 0.5)
    png = run.shot("strip")
    numbers = [find(png, str(n), "--kit", "--ink", PALE, "--region", str(W - 64), str(int(115 + k * 38.4)), "64", "48")
               for k, n in ((1, 3), (2, 2), (3, 1))]
    check(all(numbers), "three saves show 3, 2, 1 below the top picture (%s)" % numbers)
    # The first save holds line 10 alone.
    run.click(W - 54, int(115 + 3 * 38.4) + 30)
    run.move(192, 150, 0.5)
    run.type("k")   # LIST
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: any(x.startswith("  10 REM a") for x in r), 10)
    check(any(x.startswith("  10 REM a") for x in rows) and not any("20 REM b" in x for x in rows),
          "the picture numbered 1 lists only line 10 (%s)" % [x for x in rows if x])
    if rom_guard.real(128):
        run.click(W - 30, 37, 3)   # MODE: to the 128K
        title = run.wait_title(lambda t: "128" in t)
        check("128" in title, "MODE makes the 128K (%s)" % title)
        time.sleep(1.0)
        run.move(*top, 0.5)
        run.click(W - 54, int(115 + 38.4) + 30)   # the latest save, a 48K one
        time.sleep(0.5)
        run.move(192, 150, 0.5)
        run.type("p42")   # PRINT 42
        run.keys("Return")
        rows = run.wait_rows(font, lambda r: "42" in r, 10)
        check("42" in rows and "48" in run.title(), "the 48K save runs 48K BASIC after MODE (%s)" % run.title())
    check(run.terminate() == 0, "the program ends normally")


TAPE_PROGRAM = """
        org 32768
start:  ei
        halt
        jr start
        ds 12000
        end start
"""


def tape_bar(base, font):
    asm = os.path.join(base, "long.asm")
    with open(asm, "w") as f:
        f.write(TAPE_PROGRAM)
    parts = []
    for n in range(3):
        tap = os.path.join(base, "part%d.tap" % n)
        subprocess.run(["pasmo", "--tap", asm, tap], check=True, capture_output=True)
        parts.append(open(tap, "rb").read())
    tap = os.path.join(base, "long.tap")
    with open(tap, "wb") as f:
        f.write(b"".join(parts))
    cells = subprocess.run([HEADLESS, "--tape", tap, "--tape-map"], capture_output=True, text=True,
                           timeout=60).stdout.split()[1]
    run = start(base, "tape", "ZX=48\nZX_FASTTAPE=0\nZX_TURBOROM=0\n", [tap])
    if not run:
        return
    time.sleep(2.0)
    run.move(192, 301, 1.0)   # low in the bar's band
    rgb = run.rgb()
    px = [rgb[(302 * W + x) * 3:(302 * W + x) * 3 + 3] for x in range(W)]
    played = max([x for x in range(W) if rgb[(297 * W + x) * 3] == 255] or [0])
    expect = []
    for x in range(W):
        m = int(cells[x * 1000 // W])
        white = m and ((x & 1) if m & 1 else (x & 5))
        expect.append(bool(white))
    seen = [p == b"\xff\xff\xff" for p in px]
    check(seen[played + 3:] == expect[played + 3:], "the bottom row matches zxheadless --tape-map")
    run.move(370, 100, 0.8)
    png = run.shot("tape")
    check(find(png, "i", "--ink", PALE, "--region", "320", "260", "64", "43") == (332, 281),
          "with a tape the about button stands at (332, 281)")
    run.move(192, 300)
    run.down()
    time.sleep(0.1)
    run.up()
    time.sleep(0.3)
    rgb = run.rgb()
    marks = [x for x in range(W) if rgb[(297 * W + x) * 3:(297 * W + x) * 3 + 3] == b"\xff\xff\xff"]
    centre = sum(marks) // len(marks) if marks else -1
    check(abs(centre - 192) <= 1, "a press at (192, 300) puts the marker there (%d)" % centre)
    time.sleep(3.0)
    rgb = run.rgb()
    marks = [x for x in range(W) if rgb[(297 * W + x) * 3:(297 * W + x) * 3 + 3] == b"\xff\xff\xff"]
    check(marks and sum(marks) // len(marks) > centre, "then the marker moves on")
    # The debugger lists from the program counter.
    run.click(369, 283)   # the bottom row stands 6 higher with a tape
    run.move(192, 150, 1.0)   # the panels leave the listing's left edge
    png = run.shot("dev")
    listing = find(png, "0520 ", "--region", "4", "92", "60", "12", "--ink", PALE) or \
        find(png, "0520 ", "--region", "4", "92", "60", "12")
    check(listing == (5, 93), "DEV lists the code from (5, 93) (%s)" % (listing,))
    check(run.terminate() == 0, "the program ends normally")

    # Flash loading: the bar cannot seek.
    run = start(base, "flash", "ZX=48\nZX_FLASHLOAD=1\nZX_FASTTAPE=0\n", [tap])
    if not run:
        return
    time.sleep(2.0)
    run.move(96, 300, 1.0)
    before = run.rgb()
    run.down()
    run.move(300, 300, 0.3)
    run.up()
    time.sleep(0.3)
    after = run.rgb()
    row = lambda rgb: [rgb[(297 * W + x) * 3] for x in range(W)]
    check(row(before) == row(after), "in flash-load mode a drag leaves the tape where it is")
    check(run.terminate() == 0, "the program ends normally")


def body(base, font):
    panel(base, font)
    reset_and_strip(base, font)
    tape_bar(base, font)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",), models=(48,), needs_font=True))

#!/usr/bin/env python3
"""The game browser's thumbnail grids in the real program (own X server, the
grid titles bookmarked before the start, their screens on the local server):

- clicking the bookmarks tab again switches to the 3 x 3 grid; a title whose
  screen the server holds back shows its id and a spinner until it comes;
- a served Spectrum screen appears in its cell as the screen reduced by point
  sampling (the picture zxheadless draws of the same file, one pixel in two,
  four, eight), in views 3, 6 and 12;
- a served PNG appears snapped to the palette: no colour outside it;
- a title without a screen shows the question mark;
- a flashing screen differs between the two flash phases.
"""
import os
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import browser_catalogue as bc  # noqa: E402
import catalogue_server  # noqa: E402
import program_window as pw  # noqa: E402

check = pw.check
W, H = pw.W, pw.H
BOOKMARKS = 28
SLOW = 61024
# Sorted by title: Blank, Flash, Picture, Screen, Slow.
CELL_BLANK, CELL_FLASH, CELL_PICTURE, CELL_SCREEN, CELL_SLOW = range(5)


def canvas_of_screen(base, data):
    """zxheadless's picture of a screen file: 384 x 303 raw RGB."""
    scr = os.path.join(base, "all-colours.scr")
    with open(scr, "wb") as f:
        f.write(data)
    out = os.path.join(base, "all-colours.png")
    subprocess.run([pw.HEADLESS, "--snapshot", scr, "--frames", "2", "--png", out], check=True, capture_output=True,
                   timeout=120)
    return pw.raw_rgb([pw.CONVERT, out, "-depth", "8", "rgb:-"])


def cell_origin(view, index):
    n = view
    cw, ch = W // n, (H - 16) // n
    return (index % n) * cw, 16 + (index // n) * ch, cw, ch


def expected_cell(canvas, step, w, h):
    """The screen reduced by point sampling: pixel (x, y) of the thumbnail is
    screen pixel (step x + step / 2, step y + step / 2)."""
    return [pw.pixel(canvas, pw.PAPER_X + step * x + step // 2, pw.PAPER_Y + step * y + step // 2)
            for y in range(h) for x in range(w)]


def cell_pixels(shot, view, index, w, h):
    x0, y0, _, _ = cell_origin(view, index)
    return [pw.pixel(shot, x0 + x, y0 + y) for y in range(h) for x in range(w)]


def wait_shot(run, test, seconds=60):
    end = time.time() + seconds
    shot = b""
    while time.time() < end and run.alive():
        shot = run.screenshot()
        if len(shot) == W * H * 3 and test(shot):
            return shot
        time.sleep(0.25)
    return shot


def body(base):
    catalogue_server.no_proxies()
    canvas = canvas_of_screen(base, bc.all_colours_screen())
    palette = {pw.pixel(canvas, pw.PAPER_X + x, pw.PAPER_Y + y) for y in range(192) for x in range(256)}
    # Black is the same in both brightness levels.
    check(len(palette) == 15, "the all-colours screen shows 15 colours (%d)" % len(palette))
    # Cell 0: black ink on black paper; cell 71: bright white ink (left half).
    black = pw.pixel(canvas, pw.PAPER_X + 1, pw.PAPER_Y + 1)
    white = pw.pixel(canvas, pw.PAPER_X + 7 * 8 + 1, pw.PAPER_Y + 2 * 8 + 1)
    with tempfile.TemporaryDirectory() as tmp:
        server = catalogue_server.Server(bc.served_files(tmp), delays={"/pub/g/slow.scr": 12})
        try:
            folder = bc.program_folder(base, "grid", server, "ZX_TABS=%d\n" % BOOKMARKS)
            words = [0] * 65536
            for ident, _, _ in bc.GRID:
                words[ident] = 1
            with open(os.path.join(folder, ".Vorlunex", "Vorlunex.fav"), "wb") as f:
                f.write(struct.pack("<65536H", *words))
            run = bc.start(folder, "grids")
            if not run:
                return
            run.keys("Escape")
            rows = []
            end = time.time() + 60
            while time.time() < end and [t.split("(")[0] for t in rows] != [g[1] for g in sorted(bc.GRID, key=lambda g: g[1])]:
                png = run.screenshot_png()
                rows = [t for _, t in bc.row_texts(png) if t] if png else []
                time.sleep(0.3)
            check([t.split("(")[0] for t in rows] == sorted(g[1] for g in bc.GRID),
                  "the bookmarks tab lists the grid titles (%s)" % rows)

            # View 3: the held-back title waits with its id and a spinner.
            run.click(*bc.tab_point(BOOKMARKS))
            run.move(383, 302)
            x0, y0, cw, ch = cell_origin(3, CELL_SLOW)
            spinner = run.wait_text("%x" % SLOW, 10, ink=pw.LABEL_INK, region=(x0, y0, cw, ch))
            check(spinner == (x0 + 2, y0 + 2), "a title the server holds back shows its id at its cell (%s)" % (spinner,))
            check(server.count("/pub/g/slow.scr") == 1, "its screen was asked for once")

            screen3 = expected_cell(canvas, 2, 128, 95)
            shot = wait_shot(run, lambda s: cell_pixels(s, 3, CELL_SCREEN, 128, 95) == screen3)
            check(cell_pixels(shot, 3, CELL_SCREEN, 128, 95) == screen3, "view 3: the served screen in its cell")
            picture = set(cell_pixels(shot, 3, CELL_PICTURE, 128, 95))
            check(picture <= palette and len(picture) >= 4,
                  "view 3: the served PNG snapped to the palette (%d colours, %d outside)" %
                  (len(picture), len(picture - palette)))
            blank = [pw.pixel(shot, x, y) for y in range(35, 105) for x in range(20, 110)]
            whites = [(i % 90 + 20, i // 90 + 35) for i, p in enumerate(blank) if p == white]
            centre = (sum(x for x, _ in whites) / max(1, len(whites)), sum(y for _, y in whites) / max(1, len(whites)))
            check(set(blank) <= {white, black} and len(whites) > 300 and abs(centre[0] - 64) < 8 and
                  abs(centre[1] - (16 + 48)) < 10,
                  "a title without a screen shows the question mark (%d white pixels about %s)" % (len(whites), centre))
            fx, fy, _, _ = cell_origin(3, CELL_FLASH)
            phases = set()
            end = time.time() + 20
            while time.time() < end and len(phases) < 2:
                s = run.screenshot()
                if len(s) == W * H * 3:
                    phases.add(pw.pixel(s, fx + 64, fy + 48))
                time.sleep(0.1)
            check(len(phases) == 2, "the flashing screen differs between the phases (%s)" % sorted(phases))

            slow = wait_shot(run, lambda s: set(cell_pixels(s, 3, CELL_SLOW, 128, 95)) == {white, black}, 40)
            check(set(cell_pixels(slow, 3, CELL_SLOW, 128, 95)) == {white, black},
                  "the held-back screen replaces the spinner once it comes")

            # Views 6 and 12: the same screen, one pixel in four and in eight.
            for view, step in ((6, 4), (12, 8)):
                run.click(*bc.tab_point(BOOKMARKS))
                run.move(383, 302)
                w, h = 256 // step, cell_origin(view, 0)[3]
                want = expected_cell(canvas, step, w, h)
                shot = wait_shot(run, lambda s: cell_pixels(s, view, CELL_SCREEN, w, h) == want, 20)
                check(cell_pixels(shot, view, CELL_SCREEN, w, h) == want, "view %d: the served screen in its cell" % view)
                check(set(cell_pixels(shot, view, CELL_PICTURE, w, h)) <= palette,
                      "view %d: the PNG's thumbnail holds palette colours only" % view)
            check(server.count("/pub/g/screen.scr") == 1 and server.count("/pub/g/picture.png") == 1,
                  "each screen was fetched once (%s)" % server.counts)
            check(run.terminate() == 0, "the program ends normally")
        finally:
            server.close()


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",)))

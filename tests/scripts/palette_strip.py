#!/usr/bin/env python3
"""The palette strip in the real program under Xvfb (48K, zoom 1), clicks
from xdotool, screenshots read pixel by pixel and with tools/uitext:

- started with ZX_PALETTE_PREVIEW=0 and --palp=1, the strip shows; its 16
  swatches hold the colours session_probe --palette 0 prints;
- swatch 3 then swatch 12 swap them, in the strip and on the screen: after
  BORDER 3 the border has colour 12's value;
- swatch 5 twice, with a stub zenity first on PATH answering rgb(1,2,3),
  turns swatch 5 and a BORDER 5 to (1, 2, 3);
- swatch 2 and then a click on the paper makes the border red;
- "<" on palette 0 gives 33 and ">" on 33 gives 0 (the names read back);
- the "#rrggbb" line names the pixel under the pointer;
- the palette menu's "Editor" box, reached with a right click on a swatch,
  hides the strip and shows it again.
"""
import os
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

check = pw.check
W = pw.W
PROBE = os.path.join(pw.BUILD, "tools", "session_probe")
CX = W // 2


def swatch_point(i, corner=False):
    """A point of swatch i: its middle for clicks, a corner clear of the
    strip's text for reading."""
    x0 = CX - 64 + 16 * (i & 7)
    if corner:
        return x0 + 1, 4 if i < 8 else 31
    return x0 + 8, 6 if i < 8 else 30


def palette(n):
    out = subprocess.run([PROBE, "--palette", str(n)], capture_output=True, text=True, timeout=60).stdout.split()
    return [bytes.fromhex(c) for c in out[2:18]]


def swatches(rgb):
    return [pw.pixel(rgb, *swatch_point(i, True)) for i in range(16)]


# A point of the bottom border, away from the deck's panels.
BORDER_AT = (100, 270)


def border(rgb):
    return pw.pixel(rgb, *BORDER_AT)


def name(run, text):
    """The palette's name is shown centred at the top of the strip."""
    return run.wait_text(text, 10, ink=pw.LABEL_INK, tol=40, region=(CX - 64, 9, 128, 12)) is not None


def wait_for(run, test, seconds=20):
    end = time.time() + seconds
    rgb = b""
    while time.time() < end and run.alive():
        rgb = run.screenshot()
        if len(rgb) == W * pw.H * 3 and test(rgb):
            return rgb
        time.sleep(0.2)
    return rgb


def strip(base, font):
    stub = os.path.join(base, "stub")
    os.makedirs(stub)
    zenity = os.path.join(stub, "zenity")
    with open(zenity, "w") as f:
        f.write("#!/bin/sh\necho 'rgb(1,2,3)'\n")
    os.chmod(zenity, stat.S_IRWXU)
    os.environ["PATH"] = stub + os.pathsep + os.environ.get("PATH", "")

    folder = pw.fresh_folder(base, "strip", pw.LOOKS + "ZX=48\nZX_PALETTE=0\nZX_PALETTE_PREVIEW=0\n")
    run = pw.Program(folder, ["--palp=1"])
    if not check(run.wait_window(), "the window opens"):
        run.terminate()
        return
    run.focus()
    run.wait_rows(font, lambda r: any("1982 Sinclair" in x for x in r), 60)
    run.move(CX, 150)
    colours = palette(0)
    rgb = wait_for(run, lambda p: swatches(p) == colours)
    check(swatches(rgb) == colours, "--palp=1 shows the strip with palette 0's colours")

    # 3 then 12: swapped, and the border follows the swapped colour.
    run.click(*swatch_point(3))
    run.click(*swatch_point(12))
    swapped = list(colours)
    swapped[3], swapped[12] = colours[12], colours[3]
    rgb = wait_for(run, lambda p: swatches(p) == swapped)
    check(swatches(rgb) == swapped, "swatches 3 and 12 swap")
    run.move(CX, 150)
    run.type("b3")   # BORDER 3
    run.keys("Return")
    rgb = wait_for(run, lambda p: border(p) == colours[12])
    check(border(rgb) == colours[12], "BORDER 3 shows colour 12's value (%s)" % border(rgb).hex())

    # 5 twice: the colour picker (the stub) answers rgb(1,2,3).
    run.click(*swatch_point(5))
    run.click(*swatch_point(5))
    picked = list(swapped)
    picked[5] = bytes([1, 2, 3])
    rgb = wait_for(run, lambda p: swatches(p) == picked)
    check(swatches(rgb) == picked, "swatch 5 twice takes the picker's colour (%s)" % swatches(rgb)[5].hex())
    run.move(CX, 150)
    run.type("b5")
    run.keys("Return")
    rgb = wait_for(run, lambda p: border(p) == bytes([1, 2, 3]))
    check(border(rgb) == bytes([1, 2, 3]), "BORDER 5 shows (1, 2, 3) (%s)" % border(rgb).hex())

    # 2, then a click on the paper: a red border.
    run.click(*swatch_point(2))
    run.click(CX, 150)
    rgb = wait_for(run, lambda p: border(p) == colours[2])
    check(border(rgb) == colours[2], "swatch 2 then a click elsewhere makes the border red (%s)" % border(rgb).hex())

    # The colour under the pointer: here the border's.
    run.move(*BORDER_AT)
    time.sleep(0.5)
    png = run.screenshot_png()
    rgb = run.screenshot()
    hex_line = "#" + pw.pixel(rgb, *BORDER_AT).hex()
    check(png is not None and pw.find_text(png, hex_line, ink=pw.LABEL_INK, tol=40, region=(CX - 40, 17, 80, 12)),
          "the strip names the pixel under the pointer (%s)" % hex_line)

    # "<" from palette 0 is palette 33, ">" from there palette 0 again.
    run.move(CX, 150)
    check(name(run, "Vorlunex"), "palette 0's name is shown")
    run.click(CX - 72 + 2, 14 + 4)
    check(name(run, "External"), "\"<\" on palette 0 gives palette 33")
    run.click(CX + 64 + 2, 14 + 4)
    check(name(run, "Vorlunex"), "\">\" on palette 33 gives palette 0")

    # The palette menu's Editor box hides the strip and shows it again.
    run.click(*swatch_point(9), button=3)
    editor = run.wait_text("Editor", 10, ink="FFFFFF", tol=40)
    if check(editor is not None, "a right click on a swatch opens the palette menu"):
        run.click(editor[0] + 8, editor[1] + 4)
        run.move(CX, 250)
        gone = wait_for(run, lambda p: pw.pixel(p, CX, 4) == pw.pixel(p, CX, 40), 10)
        check(pw.pixel(gone, CX, 4) == pw.pixel(gone, CX, 40), "the Editor box hides the strip")
        run.click(editor[0] + 8, editor[1] + 4)
        run.move(CX, 250)
        back = wait_for(run, lambda p: pw.pixel(p, CX, 4) != pw.pixel(p, CX, 40), 10)
        check(pw.pixel(back, CX, 4) != pw.pixel(back, CX, 40), "ticked again, the strip is back")
    check(run.terminate() == 0, "the program ends normally")
    check(pw.setting(folder, "ZX_PALETTE_PREVIEW") == "1", "ZX_PALETTE_PREVIEW=1 is stored")


if __name__ == "__main__":
    sys.exit(pw.main(__file__, strip, models=(48,), needs_font=True))

#!/usr/bin/env python3
"""The overlay UI in the real program's window (zoom 1, no CRT or RF look),
the pointer and keys from xdotool, screenshots read with tools/uitext:

- the pointer near the right edge slides the panels in (the browser button at
  (3, 2)); at (192, 150) they leave and the picture equals zxheadless --png;
- an unbound F5 draws its bind menu; a click on a row binds it (ZX_FN[5] in
  the settings file at exit); Escape leaves the bare picture;
- HELP (bound to F2) draws the about box;
- resizing the window by one pixel each way, and down to 32 x 32 and below,
  with a menu up and a tape loading: no fault (run in the sanitizer build
  too);
- a poke file opened after a pasmo tape's program runs (in the resumed
  session) opens "-Select Cheat-"; a click on its trainer pokes the screen,
  read back through the ROM's character set.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402

check = pw.check
FRAMES = 200   # the 48K's start screen is still from well before this


def same_picture(run, expected, seconds=20):
    return run.wait_picture(expected, seconds) == expected


def menus_and_panels(base):
    folder = pw.fresh_folder(base, "panels", pw.LOOKS + "ZX=48\nZX_BROWSER=1\nZX_FN[2]=%d\n" % pw.word("HELP"))
    expected = pw.headless_canvas(48, FRAMES, base)
    run = pw.Program(folder)
    if not check(run.wait_window(), "the window opens"):
        run.terminate()
        return
    run.focus()
    run.move(192, 150)
    check(same_picture(run, expected, 90), "the 48K's start screen, as zxheadless draws it")

    # The panels.
    run.move(370, 150)
    time.sleep(1.0)
    at = run.find_text("\x15", ink=pw.LABEL_INK, region=(0, 0, 20, 20))
    check(at == (3, 2), "pointer at (370, 150): the left panel's browser button at (3, 2) (%s)" % (at,))
    shot = run.screenshot()
    check(pw.pixel(shot, 30, 150) != pw.pixel(expected, 30, 150), "the left panel darkens the picture under it")
    run.move(192, 150)
    time.sleep(1.0)
    check(same_picture(run, expected), "pointer at (192, 150): the panels leave the bare picture")

    # An unbound F5: its bind menu; a row binds it.
    run.keys("F5")
    title = run.wait_text("- Bind command to ")
    check(title is not None, "F5 draws its bind menu (%s)" % (title,))
    row = run.find_text("KEYB")
    if check(row is not None, "the bind menu lists KEYB"):
        run.click(row[0] + 14, row[1] + 4)
    check(same_picture(run, expected), "a click on the row closes the menu")

    # Escape leaves the bare picture.
    run.keys("F6")
    check(run.wait_text("- Bind command to ") is not None, "F6 draws its bind menu")
    run.keys("Escape")
    check(same_picture(run, expected), "Escape closes the menu: the bare picture")

    # HELP: the about box.
    run.keys("F2")
    check(run.wait_text("Vorlunex v1.16") is not None, "HELP (F2) draws the about box")
    check(run.find_text("Local library 100% fine") is not None, "the about box shows the local library's share")
    run.keys("Escape")
    check(same_picture(run, expected), "Escape closes the about box")

    rc = run.terminate()
    check(rc == 0, "the program ends normally (%s)" % rc)
    check(pw.setting(folder, "ZX_FN[5]") == str(pw.word("KEYB")),
          "F5 bound to KEYB in the settings file (%s)" % pw.setting(folder, "ZX_FN[5]"))


def resizing(base):
    # A tape loading in real time (the tape bar and counter up), a menu up,
    # the pointer near the bottom edge.
    folder = pw.fresh_folder(base, "resize", pw.LOOKS + "ZX=48\nZX_FLASHLOAD=0\nZX_TAPECOUNTER=1\n")
    run = pw.Program(folder, [pw.marker_tape(folder)])
    if not check(run.wait_window(), "resizing: the window opens"):
        run.terminate()
        return
    run.focus()
    run.keys("F6")
    check(run.wait_text("- Bind command to ") is not None, "a menu is up for the resizing")
    run.move(192, 298)
    sizes = [(385, 303), (383, 303), (384, 304), (384, 302), (385, 304), (383, 302), (32, 32), (33, 31), (8, 8),
             (384, 303)]
    for w, h in sizes:
        run.resize(w, h)
        run.wait_size(w, h)
        time.sleep(0.4)
        if not check(run.alive(), "resized to %d x %d with a menu up: still running" % (w, h)):
            break
    check(run.geometry() == (384, 303), "back at 384 x 303 (%s)" % (run.geometry(),))
    check(run.wait_text("- Bind command to ") is not None, "the menu is drawn at the old size again")
    rc = run.terminate()
    check(rc == 0, "resizing: the program ends normally (%s)" % rc)
    console = run.console()
    check("AddressSanitizer" not in console and "runtime error" not in console, "resizing: no fault reported")


MARKER = pw.MARKER
POKED = "POKED"
POKE_ROW = 20


def cheat_menu(base, font):
    # Opening a file ejects the media, so the poke file comes once the tape's
    # program runs: the session is resumed with the poke file to open.
    folder = pw.fresh_folder(base, "cheat", pw.LOOKS.replace("ZX_RESUME=0", "ZX_RESUME=1") + "ZX=48\n")
    tap = pw.marker_tape(folder)
    run = pw.Program(folder, [tap])
    if not check(run.wait_window(), "cheats: the window opens"):
        run.terminate()
        return
    rows = run.wait_rows(font, lambda r: MARKER in r, 60)
    check(MARKER in rows, "cheats: the tape loads and runs")
    check(run.terminate() == 0, "cheats: the session is saved")

    # One trainer that writes the glyphs of POKED into the screen memory of
    # text row 20 (bank 8: whatever is paged in).
    pokes = []
    for col, c in enumerate(POKED):
        glyph = font[ord(c) - 32]
        for line in range(8):
            address = 0x4000 + ((POKE_ROW & 0x18) << 8) + ((POKE_ROW & 7) << 5) + (line << 8) + col
            pokes.append((8, address, glyph[line], 0))
    lines = ["NWrite on the screen"]
    for i, p in enumerate(pokes):
        lines.append("%s %d %d %d %d" % (("Z" if i == len(pokes) - 1 else "M",) + p))
    lines.append("Y")
    pok = os.path.join(folder, "cheat.pok")
    with open(pok, "w") as f:
        f.write("\r\n".join(lines) + "\r\n")

    run = pw.Program(folder, [pok])
    if not check(run.wait_window(), "cheats: the window opens again"):
        run.terminate()
        return
    run.focus()
    run.move(192, 20)
    check(run.wait_text("-Select Cheat-") is not None, "the poke file opens -Select Cheat-")
    rows = run.wait_rows(font, lambda r: MARKER in r, 30)
    check(MARKER in rows, "the resumed program runs under the menu")
    row = run.find_text("Write on the screen")
    if check(row is not None, "the menu lists the trainer"):
        run.click(row[0] + 20, row[1] + 4)
    rows = run.wait_rows(font, lambda r: len(r) > POKE_ROW and r[POKE_ROW] == POKED, 20)
    if not check(len(rows) > POKE_ROW and rows[POKE_ROW] == POKED, "the trainer's pokes read back as %s" % POKED):
        print(pw.show(rows))
    check(MARKER in rows, "the program's own text is still there")
    check(run.terminate() == 0, "cheats: the program ends normally")


def body(base, font):
    menus_and_panels(base)
    resizing(base)
    cheat_menu(base, font)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",), models=(48,), needs_font=True))

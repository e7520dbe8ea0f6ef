#!/usr/bin/env python3
"""The joystick menu and the mascot in the real program under Xvfb (ZX=128,
zoom 1, no keyboard joystick, the Kempston mouse on), the pointer, buttons
and keys from xdotool, screenshots read with tools/uitext and the ROM's
character set:

- the deck's joystick button opens "- Toggle Joysticks -", and the mascot
  stands in the window while the menu is open; closed, it is gone;
- clicking "Kempston" gives the deck's letter "K", and a zmakebas program
  printing IN 31 in a loop shows 8 while xdotool holds Up;
- ticking the mascot's box keeps the standing figure up after the menu is
  closed, and Tab makes it jump;
- at exit ZX_JOYSTICKS[0]=2, ZX_MOUSE=0 and ZX_RARURO=1 are stored.
"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

check = pw.check
PALE = pw.LABEL_INK
PROGRAM = '10 PRINT AT 0,0;IN 31;" ": GO TO 10\n'
FIGURE = "\uE001"


def deck_button(run, letter):
    """Where the deck's joystick button with the letter is drawn, the right
    panel brought out first and settled (found at the same place twice: a
    busy machine draws the slide slowly); None when it is not there."""
    run.move(370, 150)
    end = time.time() + 20
    last = None
    while time.time() < end:
        at = run.find_text("\x13\f" + letter, ink=PALE, region=(300, 0, 84, 120))
        if at and at == last:
            return at
        last = at
        time.sleep(0.3)
    return last


def menu_text(run, text, seconds=20, tol=40):
    return run.wait_text(text, seconds, ink="FFFFFF", tol=tol)


def figure_at(run, glyphs=(FIGURE,), seconds=1.0):
    """Where a mascot glyph (facing right) is drawn within the seconds, None
    when none is."""
    end = time.time() + seconds
    while True:
        png = run.screenshot_png()
        for g in glyphs:
            # Close enough to tell the pale figure from the menu's white one.
            at = png and pw.find_text(png, g, ink=PALE, tol=16)
            if at:
                return at
        if time.time() >= end:
            return None
        time.sleep(0.1)


def figure_gone(run, seconds=20):
    """Screenshots until one shows no standing figure."""
    end = time.time() + seconds
    while time.time() < end:
        png = run.screenshot_png()
        if png and not pw.find_text(png, FIGURE, ink=PALE, tol=16):
            return True
        time.sleep(0.3)
    return False


def close_menu(run):
    run.click(192, 150, 3)   # a right click away from every button
    time.sleep(0.5)


def joystick(base, font):
    folder = pw.fresh_folder(base, "joystick", pw.LOOKS + "ZX=128\nZX_JOYSTICKS[0]=0\nZX_MOUSE=1\n")
    bas = os.path.join(folder, "in31.bas")
    with open(bas, "w") as f:
        f.write(PROGRAM)
    tap = os.path.join(folder, "in31.tap")
    subprocess.run(["zmakebas", "-a", "10", "-o", tap, bas], check=True, capture_output=True, timeout=60)
    run = pw.Program(folder, [tap])
    if not check(run.wait_window(), "the window opens"):
        run.terminate()
        return
    run.focus()
    rows = run.wait_rows(font, lambda r: r and r[0][:1].isdigit(), 60)
    if not check(rows and rows[0][:1].isdigit(), "the IN 31 program runs"):
        print(pw.show(rows))

    at = deck_button(run, "0")
    if check(at is not None, "the deck shows the joystick button with 0"):
        run.click(at[0] + 3, at[1] + 4)
    check(menu_text(run, "- Toggle Joysticks -") is not None, "the deck's joystick button opens the joystick menu")
    run.move(192, 298)   # off the menu's rows
    check(figure_at(run, seconds=3) is not None, "the mascot stands in the window while the menu is open")

    kempston = menu_text(run, "Kempston")
    if check(kempston is not None, "the menu lists Kempston"):
        run.click(kempston[0] + 10, kempston[1] + 4)
        time.sleep(0.5)
    close_menu(run)
    run.move(192, 150)
    check(figure_gone(run), "the menu closed, the mascot is gone")
    check(deck_button(run, "K") is not None, "the deck's letter reads K")
    run.move(192, 150)
    time.sleep(0.5)

    subprocess.run(["xdotool", "keydown", "Up"], check=True, timeout=30)
    rows = run.wait_rows(font, lambda r: r and r[0].startswith("8"), 20)
    subprocess.run(["xdotool", "keyup", "Up"], check=True, timeout=30)
    check(rows and rows[0].startswith("8"), "holding Up, IN 31 reads 8 (%s)" % (rows[0] if rows else None))

    # The mascot's box ticked: the figure stays once the menu is closed.
    at = deck_button(run, "K")
    if at:
        run.click(at[0] + 3, at[1] + 4)
    box = menu_text(run, FIGURE, tol=16)   # the box's row shows the figure in the menu's white
    if check(box is not None, "the menu has the mascot's box"):
        run.click(box[0] + 4, box[1] + 4)
        time.sleep(0.5)
    close_menu(run)
    run.move(192, 150)
    standing = figure_at(run, seconds=10.0)
    check(standing is not None, "ticked, the standing figure shows once the menu is closed")
    # A jump is short and a screenshot of a busy machine slow: Tab again
    # until one catches the figure in the air.
    jumped = None
    for _ in range(40):
        if jumped:
            break
        run.keys("Tab")
        jumped = figure_at(run, ("\uE009", "\uE008"), seconds=0.2)
    check(jumped is not None and standing is not None and jumped[1] < standing[1],
          "Tab makes it jump (%s from %s)" % (jumped, standing))

    check(run.terminate() == 0, "the program ends normally")
    check(pw.setting(folder, "ZX_JOYSTICKS[0]") == "2", "ZX_JOYSTICKS[0]=2 is stored (%s)" %
          pw.setting(folder, "ZX_JOYSTICKS[0]"))
    check(pw.setting(folder, "ZX_MOUSE") == "0", "ZX_MOUSE=0 is stored (%s)" % pw.setting(folder, "ZX_MOUSE"))
    check(pw.setting(folder, "ZX_RARURO") == "1", "ZX_RARURO=1 is stored")


if __name__ == "__main__":
    sys.exit(pw.main(__file__, joystick, tools=("zmakebas",), models=(128,), needs_font=True))

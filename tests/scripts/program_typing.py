#!/usr/bin/env python3
"""Text typed with xdotool into the real program under Xvfb reaches BASIC
whole, the picture read back through the ROM's character set:

- 48 BASIC: after a REM (E in keyword mode), "Hello Mississippi Balloon
  Coffee" at 100 ms a key keeps its doubled letters;
- 128 BASIC: "print peek 23672+256*peek 23673" at 100 ms a key keeps the
  letters beside its shifted symbols, and runs;
- 128 BASIC: the same line typed at 20 ms a key (faster than the ROM takes
  keys) is queued and comes out whole.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

WORDS = "Hello Mississippi Balloon Coffee"
LINE = "print peek 23672+256*peek 23673"

check = pw.check


def joined(rows):
    """The rows as one text: a full row of 32 runs on into the next one."""
    text = ""
    for r in rows:
        text += r if len(r) == 32 else r + "\n"
    return text


def type_text(run, text, delay):
    subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True, timeout=120)


def start(base, model, font, ready):
    """The program on the model, focused, once the screen shows the ready
    text; None when its window does not open."""
    folder = pw.fresh_folder(base, "typing%d" % model, pw.LOOKS + "ZX=%d\n" % model)
    run = pw.Program(folder)
    if not check(run.wait_window(), "%dK: the window opens" % model):
        run.terminate()
        return None
    run.focus()
    run.wait_rows(font, lambda r: any(ready in x for x in r), 30)
    # The screen is drawn a few frames before the ROM reads keys.
    time.sleep(1.0)
    return run


def basic_48(base, font):
    run = start(base, 48, font, "1982 Sinclair")
    if not run:
        return
    type_text(run, "10e", 100)
    type_text(run, WORDS, 100)
    want = "10 REM " + WORDS
    rows = run.wait_rows(font, lambda r: want in joined(r), 20)
    if not check(want in joined(rows), "48K: '%s' typed at 100 ms a key after a REM" % WORDS):
        print(pw.show(rows))
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: re.search(r"10.REM " + WORDS, joined(r)), 20)
    check(re.search(r"10.REM " + WORDS, joined(rows)) is not None, "48K: the line is entered as typed")
    check(run.terminate() == 0, "48K: the program ends normally")


def basic_128(base, font):
    run = start(base, 128, font, "128 BASIC")
    if not run:
        return
    run.keys("Down", "Return")
    time.sleep(1.5)
    for delay in (100, 20):
        type_text(run, LINE, delay)
        rows = run.wait_rows(font, lambda r: LINE in r, 20)
        if not check(LINE in rows, "128K: '%s' typed at %d ms a key" % (LINE, delay)):
            print(pw.show(rows))
        run.keys("Return")
        rows = run.wait_rows(font, lambda r: any(x.startswith("0 OK") for x in r), 20)
        at = rows.index(LINE) if LINE in rows else -1
        ran = at >= 0 and at + 1 < len(rows) and rows[at + 1].isdigit()
        if not check(ran and any(x.startswith("0 OK") for x in rows), "128K: the line runs and prints a number"):
            print(pw.show(rows))
    check(run.terminate() == 0, "128K: the program ends normally")


def body(base, font):
    basic_48(base, font)
    basic_128(base, font)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, models=(48, 128), needs_font=True))

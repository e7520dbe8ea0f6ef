#!/usr/bin/env python3
"""The real program under Xvfb, keys from xdotool, the picture read back
through the ROM's character set:

- "vorlunex 'tést ☃.tap'" with a pasmo test program loads the tape and runs
  it; the window title names it in UTF-8 for the window manager (xprop); an
  option that names no command is named on the console;
- on the 128K in 128 BASIC, a line typed with xdotool is entered; F1, bound
  to CLIP in the settings file, types a two-line clipboard (set with xclip);
  RUN typed with xdotool runs the three lines;
- "--help" prints the usage text, writes README.txt beside the program and
  ends.
"""
import os
import re
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

LOOKS = pw.LOOKS
# The tape test's program: it prints the marker and waits; its file is named
# outside ASCII.
MARKER = pw.MARKER
TAPE = "t\u00e9st \u2603.tap"


def listed(rows, line):
    """The line is entered: the editor lists it with its number right-aligned
    in four columns (the line being edited starts at the left edge)."""
    return any(x == "  " + line for x in rows)


def tape_program(base, font):
    folder = pw.fresh_folder(base, "tape", LOOKS + "ZX=48\n")
    tap = os.path.join(folder, TAPE)
    os.rename(pw.marker_tape(folder), tap)
    run = pw.Program(folder, [tap, "--bogus=1"])
    if not pw.check(run.wait_window(), "tape: the window opens"):
        run.terminate()
        return
    rows = run.wait_rows(font, lambda r: MARKER in r, 60)
    if not pw.check(MARKER in rows, "tape: a tape given on the command line loads and runs"):
        print(pw.show(rows))
        print(run.console())
    pw.check(TAPE in run.title(), "tape: the window title names the tape (%s)" % run.title())
    for prop in ("WM_NAME", "_NET_WM_NAME"):
        got = subprocess.run(["xprop", "-id", run.window, prop], capture_output=True, encoding="utf-8",
                             errors="replace", env=dict(os.environ, LC_ALL="C.UTF-8")).stdout.strip()
        pw.check(got == '%s(UTF8_STRING) = "%s"' % (prop, run.title()) and TAPE in got,
                 "tape: %s holds the title in UTF-8 (%s)" % (prop, got))
    pw.check("unknown option --bogus\n" in run.console(), "an option that names no command is named on the console")
    pw.check(run.terminate() == 0, "tape: the program ends normally")
    with open(os.path.join(folder, ".Vorlunex", "Vorlunex.ini"), encoding="utf-8") as f:
        media = [l for l in f.read().splitlines() if l.startswith("ZX_MEDIA=")]
    pw.check(media and TAPE in media[0], "tape: the tape is stored as the last media (%s)" % media)


def basic_128(base, font):
    settings = LOOKS + "ZX=128\nZX_FN[1]=%d\n" % pw.word("CLIP")
    folder = pw.fresh_folder(base, "basic128", settings)
    run = pw.Program(folder)
    if not pw.check(run.wait_window(), "128K: the window opens"):
        run.terminate()
        return
    run.focus()
    rows = run.wait_rows(font, lambda r: any("128 BASIC" in x for x in r), 30)
    if not pw.check(any("128 BASIC" in x for x in rows), "128K: the menu shows"):
        print(pw.show(rows))
    # The menu is drawn a few frames before the ROM reads keys; on a slow
    # machine a key pressed at once would go by unseen.
    time.sleep(1.0)
    run.keys("Down", "Return")   # the cursor keys reach the menu through the keyboard joystick
    time.sleep(1.5)

    run.type('10 PRINT "HI"')
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: listed(r, '10 PRINT "HI"'), 20)
    if not pw.check(listed(rows, '10 PRINT "HI"'), "128K: a line typed with xdotool is entered"):
        print(pw.show(rows))

    clip = '20 PRINT "ONE"\n30 PRINT "TWO"\n'
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=clip.encode(), check=True, timeout=30)
    run.focus()
    run.keys("F1")   # bound to CLIP: the clipboard is typed at the pace the ROM takes keys
    want = ['20 PRINT "ONE"', '30 PRINT "TWO"']
    rows = run.wait_rows(font, lambda r: all(listed(r, w) for w in want), 40)
    if not pw.check(all(listed(rows, w) for w in want),
                 "128K: F1 from the settings file runs CLIP, which types both clipboard lines"):
        print(pw.show(rows))

    # The listing settles before the next line is typed.
    time.sleep(1.5)
    run.type("RUN")
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: r[:3] == ["HI", "ONE", "TWO"], 20)
    if not pw.check(rows[:3] == ["HI", "ONE", "TWO"], "128K: RUN typed with xdotool runs the program"):
        print(pw.show(rows))
    pw.check(any(re.match(r"0 OK, 30:1", x) for x in rows), "128K: the program ends with 0 OK, 30:1")
    pw.check(run.terminate() == 0, "128K: the program ends normally")


def usage(base):
    folder = pw.fresh_folder(base, "usage", LOOKS)
    run = pw.Program(folder, ["--help"])
    readme = os.path.join(folder, "README.txt")
    try:
        rc = run.proc.wait(timeout=30)
    except subprocess.TimeoutExpired:
        rc = None
    pw.check(rc == 0 and not run.wait_window(1), "--help ends at once with exit code 0 and opens no window")
    run.terminate()
    text = open(readme).read() if os.path.exists(readme) else ""
    pw.check(text.startswith("Vorlunex v1.16\n") and "  --BOOT    Restart Game\n" in text,
             "--help writes README.txt beside the program")
    pw.check(run.console() == text, "--help prints the usage text")


def body(base, font):
    tape_program(base, font)
    basic_128(base, font)
    usage(base)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("xclip", "pasmo", "xprop"), models=(48, 128), needs_font=True))

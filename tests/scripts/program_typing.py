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
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import commands_program as cp  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402

OWN_XVFB = cp.OWN_XVFB
WORDS = "Hello Mississippi Balloon Coffee"
LINE = "print peek 23672+256*peek 23673"

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def joined(rows):
    """The rows as one text: a full row of 32 runs on into the next one."""
    text = ""
    for r in rows:
        text += r if len(r) == 32 else r + "\n"
    return text


def type_text(run, text, delay):
    subprocess.run(["xdotool", "type", "--delay", str(delay), text], check=True, timeout=120)


def basic_48(base, font):
    folder = cp.fresh_folder(base, "typing48", cp.LOOKS + "ZX=48\n")
    run = cp.Run(folder)
    if not check(run.wait_window(), "48K: the window opens"):
        run.terminate()
        return
    run.focus()
    rows = run.wait_rows(font, lambda r: any("1982 Sinclair" in x for x in r), 30)
    time.sleep(0.5)
    type_text(run, "10e", 100)
    type_text(run, WORDS, 100)
    want = "10 REM " + WORDS
    rows = run.wait_rows(font, lambda r: want in joined(r), 20)
    if not check(want in joined(rows), "48K: '%s' typed at 100 ms a key after a REM" % WORDS):
        print(cp.show(rows))
    run.keys("Return")
    rows = run.wait_rows(font, lambda r: re.search(r"10.REM " + WORDS, joined(r)), 20)
    check(re.search(r"10.REM " + WORDS, joined(rows)) is not None, "48K: the line is entered as typed")
    check(run.terminate() == 0, "48K: the program ends normally")


def basic_128(base, font):
    folder = cp.fresh_folder(base, "typing128", cp.LOOKS + "ZX=128\n")
    run = cp.Run(folder)
    if not check(run.wait_window(), "128K: the window opens"):
        run.terminate()
        return
    run.focus()
    rows = run.wait_rows(font, lambda r: any("128 BASIC" in x for x in r), 30)
    time.sleep(1.0)
    run.keys("Down", "Return")
    time.sleep(1.5)
    for delay in (100, 20):
        type_text(run, LINE, delay)
        rows = run.wait_rows(font, lambda r: LINE in r, 20)
        if not check(LINE in rows, "128K: '%s' typed at %d ms a key" % (LINE, delay)):
            print(cp.show(rows))
        run.keys("Return")
        rows = run.wait_rows(font, lambda r: any(x.startswith("0 OK") for x in r), 20)
        at = rows.index(LINE) if LINE in rows else -1
        ran = at >= 0 and at + 1 < len(rows) and rows[at + 1].isdigit()
        if not check(ran and any(x.startswith("0 OK") for x in rows), "128K: the line runs and prints a number"):
            print(cp.show(rows))
    check(run.terminate() == 0, "128K: the program ends normally")


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "--inside":
        if not shutil.which("Xvfb"):
            print("skipped: Xvfb is not installed")
            return rom_guard.SKIP
        return subprocess.run(["bash", OWN_XVFB, sys.executable,
                               os.path.abspath(__file__), "--inside"]).returncode
    if not shutil.which("xdotool"):
        print("skipped: xdotool is not installed")
        return rom_guard.SKIP
    for tool in (cp.PROGRAM, cp.IMPORT):
        if not os.path.exists(tool):
            print("FAIL missing %s" % tool)
            return 1
    if rom_guard.missing(48, 128):
        rom_guard.skip(rom_guard.missing(48, 128))
    font = cp.charset()
    if font is None:
        rom_guard.skip("needs 48.rom in data/roms or ../shared/roms to read the screen with")
    base = tempfile.mkdtemp(prefix="vorlunex-typing-")
    try:
        basic_48(base, font)
        basic_128(base, font)
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("files kept in", base)
    print("%d failed" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The real program under Xvfb, each run in a fresh folder of its own (the
work folder is the executable's folder, so the program is copied there):

- the 128K opens a 768 x 606 window whose picture equals the headless canvas
  scaled by 2; SIGTERM ends it normally and writes the settings file (148
  integer keys then 7 strings) and "Vorlunex.sav"; a restart resumes the
  saved state (same state hash) and SIGINT ends it normally as well;
- a settings file with ZX=129 and ZX_PALETTE=22 boots a Pentagon drawn in
  palette 22, and the model is stored as 129 again.
"""
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

PROBE = os.path.join(pw.BUILD, "tools", "session_probe")
W, H = pw.W, pw.H
LOOKS = "ZX_CRT=0\nZX_RF=0\nZX_BLUR=0\nZX_BLOOM=0\nZX_PAUSE=0\nZX_CONSOLE=1\n"

check = pw.check
Run = pw.Program
fresh_folder = pw.fresh_folder
settings_lines = pw.settings_lines
headless_canvas = pw.headless_canvas


def scaled2(rgb):
    out = bytearray()
    for y in range(H):
        row = rgb[y * W * 3:(y + 1) * W * 3]
        wide = bytearray()
        for x in range(W):
            wide += row[x * 3:x * 3 + 3] * 2
        out += wide * 2
    return bytes(out)


palette = pw.palette
remap = pw.remap


def session_128(base):
    folder = fresh_folder(base, "m128", LOOKS)
    expected = scaled2(headless_canvas(128, 200, base))
    run = Run(folder)
    if not check(run.wait_window(), "128K: the window opens"):
        run.terminate()
        return
    check(run.geometry() == (768, 606), "128K: window of 768 x 606 (got %s)" % (run.geometry(),))
    shot = run.wait_picture(expected)
    if not check(shot == expected, "128K: the window shows the headless 128K menu scaled by 2"):
        with open(os.path.join(base, "shot-128.rgb"), "wb") as f:
            f.write(shot)
    check(run.terminate() == 0, "128K: SIGTERM ends the program with exit code 0")

    lines = settings_lines(folder)
    keys = [l.split("=", 1)[0] for l in lines]
    check(len(lines) == 155, "settings file of 148 + 7 lines (got %d)" % len(lines))
    check(keys[:1] == ["ZX"] and keys[-7:] == ["ZX_FOLDER", "ZX_TITLE", "ZX_MEDIA", "ZX_SHADER", "ZX_SITE",
                                               "ZX_MIRROR", "ZX_LOBBYSERVER"],
          "settings keys in file order")
    check(len(set(keys)) == len(keys), "every settings key once")
    check("ZX=128" in lines and "ZX_CRT=0" in lines and "ZX_ZOOM=2" in lines, "settings values kept")
    sav = os.path.join(folder, "Vorlunex.sav")
    check(os.path.isfile(sav) and os.path.getsize(sav) > 0, "Vorlunex.sav written")
    m = re.search(r"saved Vorlunex.sav: model 128, state hash ([0-9a-f]{16})", run.console())
    if not check(m is not None, "shutdown reports the saved state"):
        print(run.console())
        return
    saved = m.group(1)
    probe = subprocess.run([PROBE, "--sav", sav], capture_output=True, text=True, timeout=60).stdout
    check(("state-hash " + saved) in probe, "the file holds the state the program had (%s)" % probe.strip())

    again = Run(folder)
    m = again.wait_console(r"resumed Vorlunex.sav: model (\d+), state hash ([0-9a-f]{16})")
    check(m is not None and m.group(1) == "128" and m.group(2) == saved,
          "a restart resumes the same state (%s)" % (m.group(0) if m else "no resume line"))
    check(again.wait_window(), "the restarted program opens its window")
    check(again.terminate(signal.SIGINT) == 0, "the restarted program ends normally on SIGINT")
    check(re.search(r"saved Vorlunex.sav: model 128", again.console()) is not None,
          "SIGINT saves the session too")


def pentagon_palette(base):
    folder = fresh_folder(base, "p129", LOOKS + "ZX=129\nZX_PALETTE=22\n")
    pal0, pal22 = palette(0), palette(22)
    check(pal0 != pal22, "palette 22 differs from the default palette")
    expected = scaled2(remap(headless_canvas(129, 200, base), pal0, pal22))
    run = Run(folder)
    if not check(run.wait_window(), "Pentagon: the window opens"):
        run.terminate()
        return
    shot = run.wait_picture(expected)
    check(shot == expected, "Pentagon: the headless Pentagon menu in palette 22's colours")
    border = shot[0:3]
    check(border == pal22[7], "Pentagon: the border in palette 22's white (%s)" % border.hex())
    check(run.terminate() == 0, "Pentagon: SIGTERM ends the program")
    lines = settings_lines(folder)
    check("ZX=129" in lines and "ZX_PALETTE=22" in lines, "the Pentagon is stored as model 129")
    check(re.search(r"saved Vorlunex.sav: model 129,", run.console()) is not None,
          "the Pentagon's session is saved as model 129")

    again = Run(folder)
    m = again.wait_console(r"resumed Vorlunex.sav: model (\d+)")
    check(m is not None and m.group(1) == "129", "the Pentagon comes back as a Pentagon")
    check(again.wait_window() and again.wait_picture(expected) == expected,
          "the resumed Pentagon shows its menu in palette 22")
    again.terminate()


def body(base):
    if not os.path.exists(PROBE):
        check(False, "missing %s" % PROBE)
        return
    session_128(base)
    pentagon_palette(base)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, models=(128, 129)))

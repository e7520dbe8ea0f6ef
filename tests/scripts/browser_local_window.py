#!/usr/bin/env python3
"""The game browser's local screen in the real program (own X server, no
catalogue, ZX_BROWSER=0): a folder given on the command line is scanned;
Escape opens its list with the files in the colours of their sidecars; a
filter term keeps the files that hold it (and every folder); Backspace goes
to the parent folder and a folder row goes back down; Space bookmarks a file
in its sidecar; F2 renames a file through the input box (a stand-in zenity
first on the search path answers) and its sidecar follows it."""
import os
import re
import stat
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import browser_catalogue as bc  # noqa: E402
import catalogue_server  # noqa: E402
import program_window as pw  # noqa: E402

check = pw.check
CHIP = ((pw.W - 330) // 2 + 5, 19)


def lines_when(run, test, seconds=30):
    return bc.read_until(run, bc.uitext_lines, test, seconds)


def names(lines):
    """The row names of the local list (folders and files), in order."""
    out = []
    for line in lines:
        flat = re.sub(r"\{\d\}", "", line).replace(" ", "")
        m = re.search(r"\d+\.>?(?:\\x10|\\x12)?[\u2713\u2573]?(?:\\x17)?(.+)$", flat)
        if m:
            out.append(m.group(1))
    return out


def ink_of(lines, name):
    """The ink marker last set before the name on its row."""
    for line in lines:
        at = line.find(name)
        if at >= 0:
            marks = re.findall(r"\{(\d)\}", line[:at])
            return int(marks[-1]) if marks else None
    return None


def body(base):
    games = os.path.join(base, "games")
    os.makedirs(os.path.join(games, "more"))
    for name, side in (("a.tap", "3"), ("b.tap", "1"), ("c.tap", None), ("more/d.tap", None)):
        with open(os.path.join(games, name), "wb") as f:
            f.write(b"\x13\x00\x00\x00test      \x00\x00\x00\x00\x00\x00\x00")
        if side:
            with open(os.path.join(games, name + ".db"), "w") as f:
                f.write(side)
    bin_dir = os.path.join(base, "bin")
    os.makedirs(bin_dir)
    zenity = os.path.join(bin_dir, "zenity")
    with open(zenity, "w") as f:
        f.write("#!/bin/sh\necho renamed.tap\n")
    os.chmod(zenity, os.stat(zenity).st_mode | stat.S_IEXEC)

    folder = pw.fresh_folder(base, "local", pw.LOOKS + "ZX=48\nZX_BROWSER=0\n")
    run = bc.start(folder, "local", [games], env={"PATH": bin_dir + os.pathsep + os.environ.get("PATH", "")})
    if not run:
        return
    run.keys("Escape")
    want = ["..", "more", "a.tap", "b.tap", "c.tap"]
    lines = lines_when(run, lambda l: names(l) == want)
    check(names(lines) == want, "the scanned folder: parent, folder, files (%s)" % names(lines))
    check((ink_of(lines, "a.tap"), ink_of(lines, "b.tap"), ink_of(lines, "c.tap")) == (4, 2, 7),
          "sidecar colours: good green, fail red, none white (%s)" %
          [ink_of(lines, n) for n in ("a.tap", "b.tap", "c.tap")])

    run.type("b")
    run.keys("Return")
    lines = lines_when(run, lambda l: names(l) == ["..", "more", "b.tap"])
    check(names(lines) == ["..", "more", "b.tap"], "the term 'b' keeps b.tap and the folders (%s)" % names(lines))
    run.click(*CHIP)
    lines = lines_when(run, lambda l: names(l) == want)
    check(names(lines) == want, "the chip removed, every file is back")

    run.keys("BackSpace")
    lines = lines_when(run, lambda l: "games" in names(l))
    check(names(lines)[:1] == [".."] and "games" in names(lines) and "local" in names(lines),
          "Backspace lists the parent folder (%s)" % names(lines))
    row = names(lines).index("games")
    run.click(65, 26 + 11 * row + 4)   # the name, after the row label and the folder glyph
    lines = lines_when(run, lambda l: names(l) == want)
    check(names(lines) == want, "a folder row goes back down")

    run.keys("Down", "Down")
    run.keys("space")

    def sidecar():
        with open(os.path.join(games, "a.tap.db")) as f:
            return f.read()
    ok = catalogue_server.wait_until(lambda: sidecar() == str(66 * 256 + 3), 10)
    check(ok, "Space bookmarks a.tap in its sidecar (66 x 256 + 3)")
    run.keys("F2")
    catalogue_server.wait_until(lambda: os.path.exists(os.path.join(games, "renamed.tap")), 30)
    check(os.path.exists(os.path.join(games, "renamed.tap")) and not os.path.exists(os.path.join(games, "a.tap")),
          "F2 renames a.tap to the name the input box answers")
    side = os.path.join(games, "renamed.tap.db")
    check(os.path.exists(side) and open(side).read() == str(66 * 256 + 3) and
          not os.path.exists(os.path.join(games, "a.tap.db")), "the sidecar follows the file")
    lines = lines_when(run, lambda l: "renamed.tap" in names(l))
    check("renamed.tap" in names(lines), "the row shows the new name (%s)" % names(lines))
    check(run.terminate() == 0, "the program ends normally")


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body))

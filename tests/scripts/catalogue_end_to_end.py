#!/usr/bin/env python3
"""A catalogue record whose tape and bugfix tape (pasmo-made, zipped) lie on
a local server: zxheadless --catalogue C --site URL --load "#id" downloads
the bugfix tape ("play" takes it over the tape) and runs it to its marker;
the cache archive passes unzip -t; a second run makes no request; "#id#0"
loads the tape itself; a file name looks the title up."""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import catalogue_server  # noqa: E402
import marker_tape  # noqa: E402
import rom_guard  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")

TAPE_PATH = "/pub/sinclair/games/t/TestGame.tap.zip"
BUGFIX_PATH = "/pub/sinclair/games/t/TestGame(Bugfix).tap.zip"
RECORD = ("1000|1984|Test Game||Test Soft|A03,ZX-Spectrum 48K|7.5|7Arcade Game: Action|#Test\r\n"
          "@CTest Coder\r\n"
          "%s|0|8|Tape image\r\n"
          "%s|0|22|BUGFIX tape image\r\n"
          "999|1983|Another Game|||A03,ZX-Spectrum 48K|||\r\n" % (TAPE_PATH, BUGFIX_PATH))


def tape(tmp, marker):
    tap = marker_tape.pasmo_tap(tmp, marker, marker.split()[0])
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        z.write(tap, "TestGame.tap")
        z.writestr("readme.txt", "how to play")
    return out.getvalue()


def main():
    if not shutil.which("pasmo") or not shutil.which("unzip"):
        print("skipped: pasmo or unzip is not available")
        return rom_guard.SKIP
    if rom_guard.missing(48):
        rom_guard.skip(rom_guard.missing(48))
    catalogue_server.no_proxies()
    check = catalogue_server.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        server = catalogue_server.Server({TAPE_PATH: tape(tmp, "ORIGINAL TAPE"),
                                          BUGFIX_PATH: tape(tmp, "BUGFIX VERSION")})
        try:
            db = catalogue_server.catalogue(RECORD, os.path.join(tmp, "Vorlunex.db"))
            work = os.path.join(tmp, "work")
            os.mkdir(work)

            def run(*options):
                args = [TOOL, "--catalogue", db, "--site", server.url()] + list(options)
                return subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=120)

            r = run("--load", "#1000", "--frames", "300", "--screen-text")
            lines = r.stdout.splitlines()
            check(r.returncode == 0 and lines[:2] == ["catalogue 4 keys", "load 2 model 48"] and
                  "BUGFIX VERSION" in r.stdout, "\"#1000\" loads and runs the bugfix tape", r.stdout + r.stderr)
            check(server.count(BUGFIX_PATH) == 1 and server.count(TAPE_PATH) == 0,
                  "one request, for the bugfix tape only", str(server.counts))
            cache = os.path.join(work, ".Vorlunex", "T", "TestGame[1000].zip")
            t = subprocess.run(["unzip", "-t", cache], capture_output=True, text=True)
            check(t.returncode == 0 and "TestGame(Bugfix).tap.zip" in t.stdout, "the cache archive passes unzip -t",
                  t.stdout + t.stderr)

            requests = server.total()
            again = run("--load", "#1000", "--frames", "300", "--screen-text")
            check(again.stdout == r.stdout and server.total() == requests,
                  "a second run takes the file from the cache and makes no request",
                  again.stdout + again.stderr + str(server.counts))

            tape_run = run("--load", "#1000#0", "--frames", "300", "--screen-text")
            check(tape_run.returncode == 0 and "ORIGINAL TAPE" in tape_run.stdout and server.count(TAPE_PATH) == 1,
                  "\"#1000#0\" loads the tape itself", tape_run.stdout + tape_run.stderr)

            look = run("--lookup", "Test Game (1984)(Test Soft).tap", "--lookup", "#999", "--lookup", "Nothing.tap")
            check(look.stdout.splitlines()[1:] == ["lookup #1000 Test Game", "lookup #999 Another Game", "lookup none"],
                  "file names and references look titles up", look.stdout + look.stderr)

            fetch = run("--fetch", "#1000")
            check(fetch.returncode == 0 and fetch.stdout.splitlines()[-1].startswith("fetch ok ") and
                  fetch.stdout.splitlines()[-1].endswith(" bytes TestGame(Bugfix).tap.zip"),
                  "--fetch names the file it delivered", fetch.stdout + fetch.stderr)
        finally:
            server.close()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

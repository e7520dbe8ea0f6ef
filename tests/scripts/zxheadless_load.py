#!/usr/bin/env python3
"""zxheadless --load end to end: a tape inside a ZIP inside a gzip file loads
on the model its name asks for and prints its marker; a file that does not
load is reported and fails the run."""
import gzip
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import marker_tape  # noqa: E402
import rom_guard  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")

def main():
    if not shutil.which("pasmo"):
        print("skipped: pasmo is not available")
        return rom_guard.SKIP
    if rom_guard.missing(128):
        rom_guard.skip(rom_guard.missing(128))
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        tap = marker_tape.pasmo_tap(tmp, "LOADED FROM ARCHIVE", "m")
        zipped = io.BytesIO()
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
            z.writestr("docs/readme.txt", "not media")
            z.write(tap, "games/Game 128.tap")
        wrapped = os.path.join(tmp, "bundle.zip.gz")
        with gzip.GzipFile(wrapped, "wb", mtime=0) as g:
            g.write(zipped.getvalue())

        run = subprocess.run([TOOL, "--load", wrapped, "--frames", "300", "--screen-text"],
                             capture_output=True, text=True, timeout=120)
        lines = run.stdout.splitlines()
        ok = run.returncode == 0 and lines and lines[0] == "load 2 model 128" and "LOADED FROM ARCHIVE" in run.stdout
        print(("ok   " if ok else "FAIL ") + "tape in a zip in a gzip file loads on the 128K")
        if not ok:
            print(run.stdout, run.stderr)
            failures += 1

        missing = os.path.join(tmp, "missing.tap")
        run = subprocess.run([TOOL, "--load", missing], capture_output=True, text=True, timeout=60)
        ok = run.returncode == 1 and run.stdout.strip() == "load 0 model 48" and "could not be loaded" in run.stderr
        print(("ok   " if ok else "FAIL ") + "a missing file is reported")
        if not ok:
            print(run.stdout, run.stderr)
            failures += 1
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""zxheadless refuses files it cannot load and says why on standard error:
bytes no reader takes, an encrypted or damaged archive member, a file above
256 MiB (a sparse file, never read). Each --load ends with exit code 1
after "load 0 model 48", the line it prints when nothing loaded."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from tapes import tap_block  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")


def main():
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        def path(name):
            return os.path.join(tmp, name)

        rng = random.Random(18)
        with open(path("noise.bin"), "wb") as f:
            f.write(bytes(rng.randrange(256) for _ in range(5000)))
        tape = tap_block(0, b"\x03game      \x04\x00\x00\x80\x00\x80") + tap_block(0xFF, b"\x01\x02\x03\x04")
        with open(path("game.tap"), "wb") as f:
            f.write(tape)
        with zipfile.ZipFile(path("stored.zip"), "w", zipfile.ZIP_STORED) as z:
            z.writestr("game.tap", tape)
        damaged = bytearray(open(path("stored.zip"), "rb").read())
        damaged[30 + len("game.tap") + 5] ^= 0x40
        with open(path("damaged.zip"), "wb") as f:
            f.write(damaged)
        with open(path("zeros.tzx"), "wb") as f:
            f.truncate(3 << 30)
        cases = [
            (["--load", path("noise.bin")], "Warning: noise.bin is not a file this program can load."),
            (["--load", path("damaged.zip")], "Warning: damaged.zip could not be loaded: its member game.tap fails its CRC check."),
            (["--load", path("zeros.tzx")],
             "Warning: zeros.tzx could not be loaded: it is 3.0 GiB long, and files above 256 MiB are not loaded."),
            (["--tape", path("zeros.tzx")], "zxheadless: %s is 3.0 GiB long, and files above 256 MiB are not read"
             % path("zeros.tzx")),
        ]
        if shutil.which("zip"):
            subprocess.run(["zip", "-q", "-P", "secret", "locked.zip", "game.tap"], cwd=tmp, check=True)
            cases.append((["--load", path("locked.zip")],
                          "Warning: locked.zip could not be loaded: its member game.tap is encrypted."))
        else:
            print("skipped the encrypted member: zip is not installed")
        for args, reason in cases:
            run = subprocess.run([TOOL] + args + ["--state-hash"], capture_output=True, text=True, timeout=60)
            expected_out = "load 0 model 48\n" if args[0] == "--load" else ""
            ok = run.returncode == 1 and run.stdout == expected_out and reason in run.stderr.splitlines()
            print(("ok   " if ok else "FAIL ") + " ".join(os.path.basename(a) for a in args))
            if not ok:
                print("exit %d\nstdout: %r\nstderr: %r\nwanted: %r" % (run.returncode, run.stdout, run.stderr, reason))
                failures += 1
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""zxheadless refuses files it cannot load and says why on standard error:
bytes no reader takes, an encrypted or damaged archive member, a file above
256 MiB (a sparse file, never read), and files a reader knows by their
signature and then refuses (a TZX block no reader knows, a TZX too long to
load, a PZX version, a CSW compression, a damaged SZX, RZX, AY or +3 disk file),
named to ask for another model. Each --load ends with exit code 1 after
"load 0 model 48", the line it prints when nothing loaded (the model stays),
with exactly one "Warning: " line, the reason."""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
from tapes import tap_block  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")


def tzx(blocks):
    return b"ZXTape!\x1a\x01\x14" + blocks


def refused_by_their_readers():
    """(name, bytes, reason) of files that pass a signature test."""
    header = tap_block(0, b"\x00game      \x0a\x00\x00\x00\x0a\x00")
    recording = b"\x15\x4f\x00\x00\x00\x08" + struct.pack("<I", 1024)[:3] + bytes(1024)
    szx = b"ZXST\x01\x04\x02\x00RAMP" + struct.pack("<I", 43) + b"\x01\x00\x05" + b"\xa5" * 40
    snapshot = b"\x02\x00\x00\x00z80\x00" + struct.pack("<I", 300) + zlib.compress(b"\x77" * 300)
    frames = struct.pack("<IBII", 1, 0, 0, 0) + b"\x64\x00\x01\x00\xbf"
    rzx = (b"RZX!\x00\x0d" + bytes(4) + b"\x10" + struct.pack("<I", 29) + b"Test".ljust(20, b"\x00") + b"\x01\x00\x00\x00"
           + b"\x30" + struct.pack("<I", 5 + len(snapshot)) + snapshot + b"\x80" + struct.pack("<I", 5 + len(frames)) + frames)
    ay = b"ZXAYEMUL" + bytes(4) + b"\x7f\xf0" + bytes(6)  # the author text far past the end
    dsk = b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n".ljust(256 * 20, b"\x00")  # no sides
    return [
        ("unknown 128.tzx", tzx(b"\x10\xe8\x03" + header + b"\x4b\x01\x02\x03\x04"),
         "unknown 128.tzx is not a file this program can load."),
        ("loop 128.tzx", tzx(b"\x24\xff\xff" + recording + b"\x25"), "The tape is too long to load."),
        ("v2 128.pzx", b"PZXT\x08\x00\x00\x00\x02\x00v2 tap", "invalid pzx version found (2,0)"),
        ("packed 128.csw", b"Compressed Square Wave\x1a\x01\x01\x44\xac\x03\x00\x00\x00\x00" + b"\x10" * 64,
         "error: unsupported .csw compression method (3)"),
        ("damaged.szx", szx, "damaged.szx is not a file this program can load."),
        ("garbage.rzx", rzx, "Unable to start playback"),
        ("cut.ay", ay, "cut.ay is not a file this program can load."),
        ("sideless.dsk", dsk, "sideless.dsk is not a +3 disk image that can be read (error 23)."),
    ]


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
        for name, data, reason in refused_by_their_readers():
            with open(path(name), "wb") as f:
                f.write(data)
            cases.append((["--load", path(name)], "Warning: " + reason))
        # With a tape loaded first: it loads, the refused file changes no model.
        cases.append((["--load", path("game.tap"), "--load", path("unknown 128.tzx")],
                      "Warning: unknown 128.tzx is not a file this program can load.", "load 2 model 48\nload 0 model 48\n"))
        if shutil.which("zip"):
            subprocess.run(["zip", "-q", "-P", "secret", "locked.zip", "game.tap"], cwd=tmp, check=True)
            cases.append((["--load", path("locked.zip")],
                          "Warning: locked.zip could not be loaded: its member game.tap is encrypted."))
        else:
            print("skipped the encrypted member: zip is not installed")
        for case in cases:
            args, reason = case[0], case[1]
            run = subprocess.run([TOOL] + args + ["--state-hash"], capture_output=True, text=True, timeout=60)
            expected_out = case[2] if len(case) > 2 else "load 0 model 48\n" if args[0] == "--load" else ""
            warnings = [line for line in run.stderr.splitlines() if line.startswith("Warning: ")]
            ok = run.returncode == 1 and run.stdout == expected_out and reason in run.stderr.splitlines()
            ok = ok and (args[0] != "--load" or warnings == [reason])
            print(("ok   " if ok else "FAIL ") + " ".join(os.path.basename(a) for a in args))
            if not ok:
                print("exit %d\nstdout: %r\nstderr: %r\nwanted: %r" % (run.returncode, run.stdout, run.stderr, reason))
                failures += 1
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

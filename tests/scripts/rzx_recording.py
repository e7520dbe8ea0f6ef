#!/usr/bin/env python3
"""Input recordings end to end with zxheadless: BASIC typed on a 48K and a
128K is recorded and replayed to the same state hash with no overrun;
rzxdump lists our creator, one snapshot block and the frames; the files
libspectrum writes from ours (rzxtool -u, and the snapshot taken out as SZX,
deleted and put back in) replay to the same hash; bad command lines and
files are refused."""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")
if rom_guard.missing(48, 128):
    rom_guard.skip(rom_guard.missing(48, 128))
FUSE = shutil.which("rzxtool") and shutil.which("rzxdump")

failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures += 1


def run(*args, cwd=None):
    return subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=300, cwd=cwd)


def replay(path):
    """The replay's lines: frames and snapshot, end, hash."""
    r = run("--rzx", path, "--rzx-run", "--state-hash")
    return r.returncode, r.stdout.splitlines(), r.stderr


with tempfile.TemporaryDirectory() as tmp:
    for model in (48, 128):
        rec = os.path.join(tmp, "r%d.rzx" % model)
        r = run("--model", str(model), "--frames", "100", "--rzx-record", rec, "--type", "p2+2\\n", "--frames", "60",
                "--state-hash", "--rzx-stop")
        lines = r.stdout.splitlines()
        ok = r.returncode == 0 and len(lines) == 2 and lines[0].startswith("state-hash ")
        check(ok and lines[1].startswith("rzx recorded %s frames " % rec), "%dK recorded: %r %s" % (model, lines, r.stderr))
        if not ok:
            continue
        recorded, frames = lines[0], int(lines[1].split()[-1])
        code, got, err = replay(rec)
        check(code == 0 and got == ["rzx frames %d snapshot z80" % frames, "rzx end frames %d overruns 0" % frames,
                                    recorded], "%dK replayed: %r %s" % (model, got, err))
        if not FUSE:
            continue
        dump = subprocess.run(["rzxdump", rec], capture_output=True, text=True).stdout
        check("Creator: `Vorlunex'" in dump and "Creator canonical version: 1.16" in dump
              and dump.count("Found a snapshot block") == 1 and "Snapshot extension: `z80'" in dump
              and "Frame count: %d" % frames in dump, "%dK: rzxdump reads creator, snapshot, frames" % model)
        plain = os.path.join(tmp, "u%d.rzx" % model)
        subprocess.run(["rzxtool", "-u", rec, plain], check=True, capture_output=True)
        check(subprocess.run(["rzxdump", plain], capture_output=True, text=True).stdout.count("Instruction count:")
              == frames, "%dK: rzxdump lists every frame of the uncompressed copy" % model)
        # The snapshot out as SZX, the block deleted, the SZX put back in:
        # libspectrum converts it and writes it again as a compressed .z80.
        work = os.path.join(tmp, "w%d.rzx" % model)
        szx = os.path.join(tmp, "s%d.szx" % model)
        shutil.copy(rec, work)
        subprocess.run(["rzxtool", "-e", "0," + szx, work], check=True, capture_output=True)
        gone = os.path.join(tmp, "d%d.rzx" % model)
        subprocess.run(["rzxtool", "-d", "0", work, gone], check=True, capture_output=True)
        back = os.path.join(tmp, "i%d.rzx" % model)
        subprocess.run(["rzxtool", "-i", "0," + szx, gone, back], check=True, capture_output=True)
        for label, path in (("rzxtool -u", plain), ("SZX out and back in", back)):
            code, got, err = replay(path)
            check(code == 0 and got[1:] == ["rzx end frames %d overruns 0" % frames, recorded],
                  "%dK after %s: %r %s" % (model, label, got, err))

    # Refusals: stopping what never started, a recording with no frames, a
    # file without an input block.
    r = run("--rzx-stop")
    check(r.returncode == 1 and "without --rzx-record" in r.stderr, "--rzx-stop alone: %r" % r.stderr)
    none = os.path.join(tmp, "none.rzx")
    r = run("--rzx-record", none, "--rzx-stop")
    check(r.returncode == 1 and "Nothing was recorded" in r.stderr and not os.path.exists(none),
          "a recording without frames is not written: %r" % r.stderr)
    header_only = os.path.join(tmp, "header.rzx")
    creator = b"\x10\x1d\x00\x00\x00" + b"Someone".ljust(20, b"\0") + b"\x01\x00\x00\x00"
    open(header_only, "wb").write(b"RZX!\x00\x0D\x00\x00\x00\x00" + creator)
    r = run("--rzx", header_only)
    check(r.returncode == 1 and "Unable to start playback" in r.stderr, "no input block: %r" % r.stderr)
    r = run("--model", "48", "--frames", "50", "--rzx-record", os.path.join(tmp, "end.rzx"), "--frames", "3")
    check(r.returncode == 0 and r.stdout.strip() == "rzx recorded %s frames 3" % os.path.join(tmp, "end.rzx"),
          "the end of the run writes the recording: %r" % r.stdout)

sys.exit(1 if failures else 0)

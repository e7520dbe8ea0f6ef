"""TZX jumps, loops, call sequences and returns: the pulses the deck plays
(zxheadless --pulses) against those of FUSE's tape2pulses.

Two tapes, both written here. The first jumps forward and back around a loop
and the second block of a jump; tape2pulses plays it as it stands. The second
calls two sequences from two call blocks; the libspectrum that tape2pulses is
built on does not read call (0x26) and return (0x27) blocks, so it plays the
same blocks written out in the order the format description gives: the
called sequences in their turn, then the blocks after the call block."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import tapes  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
HEADLESS = os.path.join(BUILD, "tools", "zxheadless")
SKIP = 77

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def tzx(blocks):
    return b"ZXTape!\x1a\x01\x14" + b"".join(blocks)


def pulses(*lengths):
    """A pulse-sequence block: the lengths are played as stored."""
    return bytes([0x13, len(lengths)]) + b"".join(struct.pack("<H", n) for n in lengths)


def pure_data(data, pause_ms):
    """Pure data: 600/1200 T-state bits, then a pause."""
    return bytes([0x14]) + struct.pack("<HHBH", 600, 1200, 8, pause_ms) + struct.pack("<I", len(data))[:3] + data


def pause(ms):
    return bytes([0x20]) + struct.pack("<H", ms)


def jump(by):
    return bytes([0x23]) + struct.pack("<h", by)


def loop(times):
    return bytes([0x24]) + struct.pack("<H", times)


LOOP_END = bytes([0x25])
RETURN = bytes([0x27])


def call(*offsets):
    return bytes([0x26]) + struct.pack("<H", len(offsets)) + b"".join(struct.pack("<h", o) for o in offsets)


# --- the two pulse streams --------------------------------------------------------
# The deck: 100 pause units before the first block and a stop record at the
# end; a pause is a run of units of 3,547 T-states, one per millisecond, where
# tape2pulses writes one pulse of 3,500 T-states per millisecond.

def deck_stream(path):
    out = subprocess.run([HEADLESS, "--pulses", path], capture_output=True, text=True, check=True).stdout
    stream = []
    for line in out.splitlines()[100:-1]:
        d, r, _, kind = line.split()
        if kind in "uo":
            if stream and stream[-1][0] == "pause":
                stream[-1] = ("pause", stream[-1][1] + 1)
            else:
                stream.append(("pause", 1))
        else:
            stream.extend([("p", int(d))] * int(r))
    return stream


def t2p_stream(path, work):
    out = os.path.join(work, "t2p.txt")
    subprocess.run(["tape2pulses", path, out], check=True, capture_output=True, timeout=60)
    stream = []
    with open(out) as f:
        for line in f:
            d = int(line.split()[0])
            if d < 100000:
                stream.append(("p", d))
            elif stream and stream[-1][0] == "pause":  # pauses in a row are one silence on the deck
                stream[-1] = ("pause", stream[-1][1] + d // 3500)
            else:
                stream.append(("pause", d // 3500))
    return stream


def compare(name, mine, theirs):
    diff = tapes.difference(mine, theirs)
    if diff:
        fail("%s: %s" % (name, diff))
    else:
        print("%s: %d pulses and pauses agree" % (name, len(mine)))


def main():
    if not shutil.which("tape2pulses"):
        print("skipped: tape2pulses is not installed")
        return SKIP
    if not os.path.exists(HEADLESS):
        print("FAIL: %s missing" % HEADLESS)
        return 1
    work = tempfile.mkdtemp(prefix="vorlunex-tzx-flow-")
    try:
        a, b, c = pulses(1000, 1100), pulses(2000), pulses(3000, 3100, 3200)
        data = pure_data(b"\x5a\xa5\x0f", 200)
        # 0 a, 1 jump +3 -> 4, 2 b (played after the loop), 3 jump +5 -> 8,
        # 4 loop 3, 5 c, 6 loop end, 7 jump -5 -> 2, 8 data, 9 pause
        jumps = tzx([a, jump(3), b, jump(5), loop(3), c, LOOP_END, jump(-5), data, pause(300)])
        jumps_path = os.path.join(work, "jumps.tzx")
        with open(jumps_path, "wb") as f:
            f.write(jumps)
        compare("jumps and a loop", deck_stream(jumps_path), t2p_stream(jumps_path, work))

        # 0 a, 1 call -> 6, 8; 2 b, 3 call -> 8 (again), 4 jump +7 -> 11,
        # 5 pause, 6 c, 7 return, 8 data, 9 pause, 10 return, 11 pulses
        d = pulses(4000)
        called = tzx([a, call(5, 7), b, call(5), jump(7), pause(500), c, RETURN, data, pause(250), RETURN, d])
        played = tzx([a, c, data, pause(250), b, data, pause(250), d])
        called_path, played_path = os.path.join(work, "calls.tzx"), os.path.join(work, "played.tzx")
        with open(called_path, "wb") as f:
            f.write(called)
        with open(played_path, "wb") as f:
            f.write(played)
        compare("call sequences", deck_stream(called_path), t2p_stream(played_path, work))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


sys.exit(main())

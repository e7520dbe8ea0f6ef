#!/usr/bin/env python3
"""A test program on tape loads on the 48K, the 128K (48 BASIC) and the +2A:
as TAP in real time, with flash loading and with the turbo loader patch; as
TZX and CSW (made by tapeconv) and PZX (made here) as well. The pulse stream
of the TAP, TZX and CSW agrees with tape2pulses once the deck's own timing
changes are applied (see the mapping functions below)."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window  # noqa: E402
import rom_guard  # noqa: E402
import tapes  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
HEADLESS = os.path.join(BUILD, "tools", "zxheadless")
MARKER = program_window.MARKER
PROGRAM = program_window.marker_program()

# Keys that bring each model to a LOAD "" from the tape.
MODELS = {
    48: ["--frames", "120", "--type", 'j""\\n'],
    128: ["--frames", "150", "--type", "\\d\\d\\d\\n", "--frames", "150", "--type", 'j""\\n'],  # 48 BASIC
    210: ["--frames", "150", "--type", "\\n"],  # the menu's Loader
}

failures = []


def fail(text):
    failures.append(text)
    print("FAIL: " + text)


def tap_blocks(tap):
    blocks, at = [], 0
    while at + 2 <= len(tap):
        n = tap[at] | tap[at + 1] << 8
        blocks.append(tap[at + 2:at + 2 + n])
        at += 2 + n
    return blocks


def write_pzx(tap, path):
    """The TAP as PZX: ROM pilot and sync pulses, the bytes as DATA with
    two-pulse bits, a second of pause after each block."""
    def block(tag, data):
        return tag + struct.pack("<I", len(data)) + data
    out = block(b"PZXT", bytes([1, 0]) + b"test\0")
    for b in tap_blocks(tap):
        pilot = 8063 if b[0] < 0x80 else 3223
        out += block(b"PULS", struct.pack("<HHHH", 0x8000 | pilot, 2168, 667, 735))
        # PULS begins low; after the odd number of pilot and sync pulses the
        # data begins high (bit 31).
        data = struct.pack("<IHBB", len(b) * 8 | 0x80000000, 945, 2, 2) + struct.pack("<HHHH", 855, 855, 1710, 1710) + b
        out += block(b"DATA", data)
        out += block(b"PAUS", struct.pack("<I", 3500000))
    with open(path, "wb") as f:
        f.write(out)


def headless(args):
    return subprocess.Popen([HEADLESS] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def deck_records(path):
    out = subprocess.run([HEADLESS, "--pulses", path], capture_output=True, text=True, check=True).stdout
    recs = []
    for line in out.splitlines():
        d, r, level, kind = line.split()
        recs.append((int(d), int(r), int(level), kind))
    return recs


def t2p_pulses(path, work):
    out = os.path.join(work, "t2p.txt")
    subprocess.run(["tape2pulses", path, out], check=True, capture_output=True)
    pulses = []
    with open(out) as f:
        for line in f:
            d, _, level = line.split()
            pulses.append(int(d))
    return pulses


# --- the mapping between the two pulse streams ---------------------------------------
# The deck: 100 pause units of silence before the first block and a stop
# record at the end; pilot pulses of ROM blocks 5 % longer (2,168 -> 2,276);
# a pause is a run of units of 3,547 T-states, one per millisecond, where
# tape2pulses writes one pulse of 3,500 T-states per millisecond. For TZX the
# reader plays no pause after a program header that is block 0 or 1.

def deck_rom_stream(recs):
    """Pulses ('p', T-states) and pauses ('pause', ms) of a TAP or TZX tape."""
    recs = recs[100:-1]
    out = []
    for d, r, level, kind in recs:
        if kind in "uo":
            if out and out[-1][0] == "pause":
                out[-1] = ("pause", out[-1][1] + 1)
            else:
                out.append(("pause", 1))
        else:
            out.extend([("p", d)] * r)
    return out


def t2p_rom_stream(pulses, drop_pause_after_first_block=False):
    out, blocks = [], 0
    for d in pulses:
        if d >= 100000:
            blocks += 1
            if drop_pause_after_first_block and blocks == 1:
                continue
            out.append(("pause", d // 3500))
        else:
            out.append(("p", int(d * 1.05) if d == 2168 else d))
    return out


# CSW: each pulse is a run of samples; the deck plays a sample as 3,483,900 /
# rate T-states (79 at 44,100 Hz), tape2pulses as 3,500,000 / rate.

def deck_csw_samples(recs, per_sample):
    out, last_level = [], None
    for d, r, level, kind in recs[100:-1]:
        if kind != "L":
            continue
        assert d == per_sample, d
        if level == last_level:
            out[-1] += r
        else:
            out.append(r)
        last_level = level
    return out


def t2p_csw_samples(pulses, rate):
    return [round(d * rate / 3500000) for d in pulses]


# tape2pulses writes a pulse of a second or more (the silence between blocks)
# as the length of the pause it stands for, not as its samples: such pulses
# compare in tenths of a second.
def coarse(samples, rate):
    return [("long", round(n / rate, 1)) if n >= rate // 2 else n for n in samples]


def compare(name, mine, theirs):
    diff = tapes.difference(mine, theirs)
    if diff:
        fail("%s: %s" % (name, diff))
    else:
        print("%s: %d edges agree" % (name, len(mine)))


def main():
    for tool in ("pasmo", "tapeconv", "tape2pulses"):
        if not shutil.which(tool):
            print("skipped: %s is not installed" % tool)
            return rom_guard.SKIP
    if not os.path.exists(HEADLESS):
        print("FAIL: %s missing" % HEADLESS)
        return 1
    work = tempfile.mkdtemp(prefix="vorlunex-tape-")
    try:
        asm = os.path.join(work, "marker.asm")
        with open(asm, "w") as f:
            f.write(PROGRAM)
        tap = os.path.join(work, "marker.tap")
        subprocess.run(["pasmo", "--tapbas", asm, tap], check=True, capture_output=True)
        tzx, csw, pzx = (os.path.join(work, "marker." + e) for e in ("tzx", "csw", "pzx"))
        subprocess.run(["tapeconv", tap, tzx], check=True, capture_output=True)
        subprocess.run(["tapeconv", tap, csw], check=True, capture_output=True)
        with open(tap, "rb") as f:
            tap_data = f.read()
        write_pzx(tap_data, pzx)

        # The loads need each model's own ROM (its tape loader); the pulse
        # streams below need none.
        models, skipped = [], []
        for m in MODELS:
            if rom_guard.real(m):
                models.append(m)
            else:
                skipped.append("model %d: %s" % (m, rom_guard.why(m)))
                print("skipped %s" % skipped[-1])
        runs = []
        for m in models:
            for path, modes in ((tap, ("real", "flash", "turbo")), (tzx, ("real", "flash", "turbo")),
                                (csw, ("real", "flash")), (pzx, ("real", "flash"))):
                for mode in modes:
                    args = ["--model", str(m), "--flash", "1" if mode == "flash" else "0",
                            "--turbo", "1" if mode == "turbo" else "0", "--tape", path]
                    args += MODELS[m] + ["--frames", "1400", "--screen-text"]
                    runs.append(("%s on %d, %s" % (os.path.basename(path), m, mode), headless(args)))
        for name, p in runs:
            out, err = p.communicate(timeout=600)
            if p.returncode != 0 or MARKER not in out:
                fail("%s: no marker (exit %d)\n%s%s" % (name, p.returncode, out, err))
            else:
                print("%s: loaded" % name)

        compare("TAP", deck_rom_stream(deck_records(tap)), t2p_rom_stream(t2p_pulses(tap, work)))
        # The TZX starts with the BASIC program's header as block 0.
        assert tap_data[2] == 0 and tap_data[3] == 0
        compare("TZX", deck_rom_stream(deck_records(tzx)),
                t2p_rom_stream(t2p_pulses(tzx, work), drop_pause_after_first_block=True))
        with open(csw, "rb") as f:
            rate = struct.unpack("<I", f.read()[25:29])[0]
        compare("CSW", coarse(deck_csw_samples(deck_records(csw), 3483900 // rate), rate),
                coarse(t2p_csw_samples(t2p_pulses(csw, work), rate), rate))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    if not failures and skipped:
        print("skipped: the loads of " + "; ".join(skipped))
        return rom_guard.SKIP
    return 1 if failures else 0


sys.exit(main())

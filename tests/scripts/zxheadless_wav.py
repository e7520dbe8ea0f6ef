#!/usr/bin/env python3
# zxheadless --wav: BEEP 1,0 typed into 128 BASIC comes out as middle C in a
# 44,100 Hz 16-bit stereo WAV, with --wav given after the frames that play it.
import os
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402

build = os.environ.get("BUILD_DIR", "build")
tool = os.path.join(build, "tools", "zxheadless")
if rom_guard.missing(128):
    rom_guard.skip(rom_guard.missing(128))

with tempfile.TemporaryDirectory() as tmp:
    wav = os.path.join(tmp, "out.wav")
    # The menu opens on Tape Loader: cursor down to 128 BASIC, then ENTER.
    args = [tool, "--model", "128", "--frames", "150", "--type", "\\d\\n", "--frames", "50",
            "--type", "beep 1,0\\n", "--frames", "80", "--wav", wav]
    run = subprocess.run(args, capture_output=True, text=True)
    if run.returncode != 0:
        sys.exit("zxheadless failed: %s" % run.stderr)
    data = open(wav, "rb").read()

riff, size, wave, fmt, fmt_len, tag, channels, rate, byte_rate, align, bits = struct.unpack("<4sI4s4sIHHIIHH", data[:36])
assert (riff, wave, fmt, tag, channels, rate, byte_rate, align, bits) == (b"RIFF", b"WAVE", b"fmt ", 1, 2, 44100, 176400, 4, 16), data[:36]
assert data[36:40] == b"data" and size == len(data) - 8
frames = struct.unpack("<%dh" % ((len(data) - 44) // 2), data[44:])
left, right = frames[0::2], frames[1::2]
assert left == right, "the beeper sits in the middle"

# The longest run of evenly spaced rising crossings is the beep.
top = max(left)
mid = top / 2
cross = [i - 1 + (mid - left[i - 1]) / (left[i] - left[i - 1]) for i in range(1, len(left)) if left[i - 1] < mid <= left[i]]
runs, run = [], [cross[0]]
for a, b in zip(cross, cross[1:]):
    if 150 < b - a < 190:
        run.append(b)
    else:
        runs.append(run)
        run = [b]
runs.append(run)
beep = max(runs, key=len)
measured = (len(beep) - 1) / (beep[-1] - beep[0]) * 44100
# The 128K's ROM times BEEP for 3.5 MHz but runs at 3,546,894 Hz, so middle C
# comes out 1.3 % sharp, as on the real machine; the WAV holds the emulated
# samples (clock x 16 / 1,286 per second) at 44,100 Hz.
clock = 3546894
expected = 261.63 * clock / 3500000 * 44100 / (clock * 16 / 1286)
seconds = (beep[-1] - beep[0]) / 44100
print("beep: %.2f Hz for %.2f s (expected %.2f Hz)" % (measured, seconds, expected))
assert abs(measured - expected) < expected * 0.005, measured
assert 0.95 < seconds < 1.05, seconds

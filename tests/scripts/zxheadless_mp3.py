#!/usr/bin/env python3
# zxheadless --mp3 on fixtures made by sox (a 440 Hz sine, 2.000 s) and lame:
# the supported formats play mono at 22,050 Hz with their whole length and
# pitch, 48,000 Hz stereo and 32,000 Hz mono are refused with the warning, a
# ZIP offers its MP3 members numbered by their place, and 250 frames heard
# through --wav hold the tone for all 5 s: the 2 s track loops.
import os
import shutil
import struct
import subprocess
import sys
import tempfile

build = os.environ.get("BUILD_DIR", "build")
tool = os.path.join(build, "tools", "zxheadless")
for t in ("sox", "lame", "zip"):
    if not shutil.which(t):
        print("skipped: %s is not installed (scripts/setup-deps.sh)" % t)
        sys.exit(77)

RATE = 44100  # of the WAV that --wav writes


def sine(folder, name, rate, channels):
    wav, mp3 = os.path.join(folder, name + ".wav"), os.path.join(folder, name + ".mp3")
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", wav,
                    "synth", "2.000", "sine", "440", "vol", "0.5"], check=True)
    # The bit rate leaves room in the first frame for LAME's info frame.
    lame = ["lame", "--quiet", "-b", "64" if rate < 32000 else "128"] + (["-m", "m"] if channels == 1 else [])
    subprocess.run(lame + [wav, mp3], check=True)
    os.remove(wav)
    return mp3


def run(*args):
    return subprocess.run([tool] + list(args), capture_output=True, text=True, timeout=120)


def left_channel(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[36:40] == b"data", data[:44]
    n = (len(data) - 44) // 2
    return struct.unpack("<%dh" % n, data[44:44 + 2 * n])[0::2]


def frequency(x):
    """Rising zero crossings (interpolated) around the mean, in Hz."""
    mean = sum(x) / len(x)
    y = [v - mean for v in x]
    cross = [i - 1 + -y[i - 1] / (y[i] - y[i - 1]) for i in range(1, len(y)) if y[i - 1] < 0 <= y[i]]
    assert len(cross) > 2, "no tone"
    return (len(cross) - 1) / (cross[-1] - cross[0]) * RATE


def near_440(f, what):
    assert abs(f - 440) <= 440 * 0.005, "%s: %.2f Hz" % (what, f)


with tempfile.TemporaryDirectory() as tmp:
    m22 = sine(tmp, "m22", 22050, 1)
    s44 = sine(tmp, "s44", 44100, 2)
    s48 = sine(tmp, "s48", 48000, 2)
    m32 = sine(tmp, "m32", 32000, 1)
    out = os.path.join(tmp, "o.wav")

    # Played: the rows, the stream's format, the length, the pitch.
    for path, channels, rate in ((m22, 1, 22050), (s44, 2, 44100)):
        r = run("--mp3", path, "--frames", "100", "--wav", out)
        assert r.returncode == 0, r.stderr
        lines = r.stdout.splitlines()
        assert lines[0] == "mp3 track 01 " + os.path.basename(path), lines
        words = lines[1].split()
        assert words[:7] == ["mp3", "play", "channels", str(channels), "rate", str(rate), "samples"], lines
        assert abs(int(words[7]) - 44100) <= 1152, lines
        left = left_channel(out)
        near_440(frequency(left[RATE // 2:RATE * 3 // 2]), path)
        print("%s: %s" % (os.path.basename(path), lines[1]))

    # Refused, with the warning on standard error.
    for path, text in ((s48, "Unsupported MP3 audio stream, 2ch 48000Hz"), (m32, "Unsupported MP3 audio stream, 1ch 32000Hz")):
        r = run("--mp3", path)
        assert r.returncode == 1, (r.returncode, r.stdout, r.stderr)
        assert r.stdout.splitlines()[-1] == "mp3 refused", r.stdout
        assert text in r.stderr, r.stderr
        print("%s: %s" % (os.path.basename(path), text))

    # A ZIP: the text file is entry 1, the tracks are 2 and 3.
    with open(os.path.join(tmp, "readme.txt"), "w") as f:
        f.write("The soundtrack.\n")
    shutil.copy(m22, os.path.join(tmp, "a.mp3"))
    shutil.copy(s44, os.path.join(tmp, "b.mp3"))
    subprocess.run(["zip", "-q", "tracks.zip", "readme.txt", "a.mp3", "b.mp3"], cwd=tmp, check=True)
    r = run("--mp3", os.path.join(tmp, "tracks.zip"))
    assert r.returncode == 0, r.stderr
    lines = r.stdout.splitlines()
    assert lines[:2] == ["mp3 track 02 a.mp3", "mp3 track 03 b.mp3"], lines
    assert lines[2].startswith("mp3 play channels 1 rate 22050 "), lines

    # Nothing to play: no rows, or no audio in the bytes.
    empty = os.path.join(tmp, "empty.mp3")
    open(empty, "wb").close()
    subprocess.run(["zip", "-q", "text.zip", "readme.txt"], cwd=tmp, check=True)
    for path, rows in ((empty, ["mp3 track 01 empty.mp3"]), (os.path.join(tmp, "text.zip"), [])):
        r = run("--mp3", path)
        assert r.returncode == 1 and r.stdout.splitlines() == rows + ["mp3 refused"], (r.stdout, r.stderr)

    # End to end: 250 frames (5 s) of a 2 s track, looping with no gap.
    r = run("--mp3", os.path.join(tmp, "a.mp3"), "--frames", "250", "--wav", out)
    assert r.returncode == 0, r.stderr
    left = left_channel(out)
    # The output starts with the silence the sound output is primed with.
    start = next(i for i, v in enumerate(left) if abs(v) > 1000)
    assert start <= 4096 + 100, start
    left = left[start:]
    assert len(left) >= 4.9 * RATE, len(left)
    near_440(frequency(left), "5 s")
    near_440(frequency(left[int(2.1 * RATE):int(4.0 * RATE)]), "after the first 2 s")
    step = RATE // 10
    mean = sum(left) / len(left)
    for start in range(0, len(left) - step, step):
        window = left[start:start + step]
        rms = (sum((v - mean) ** 2 for v in window) / step) ** 0.5
        assert rms > 0.25 * 0.5 * 32767, "silence at %.1f s (rms %.0f)" % (start / RATE, rms)
    print("a.mp3 looped over %.2f s at %.2f Hz" % (len(left) / RATE, frequency(left)))

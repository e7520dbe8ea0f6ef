#!/usr/bin/env python3
"""AY music files end to end: a small player assembled with pasmo (init sets
tone A to period 252 at volume 15; the interrupt routine switches the period
between 252 and 126 every 25 frames) packed as an AY file plays through
zxheadless --load as 440 Hz and 880 Hz halves, and ffmpeg's libgme (an
independent AY player) hears the same pitches; ffprobe's song name, author
and track count agree with --ay-info."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")
if rom_guard.missing(128):
    rom_guard.skip(rom_guard.missing(128))
if not shutil.which("pasmo"):
    rom_guard.skip("needs pasmo")

PLAYER = """
        org 0x8000
init:   xor a
        ld (count),a
        ld (phase),a
        ld a,7
        ld e,0x3E       ; tone A only
        call ay
        ld a,8
        ld e,15
        call ay
        ld a,1
        ld e,0
        call ay
        xor a
        ld e,252
        jp ay
ay:     ld bc,0xFFFD    ; register A, value E
        out (c),a
        ld b,0xBF
        out (c),e
        ret
inter:  ld a,(count)
        inc a
        cp 25
        jr nz,store
        ld a,(phase)
        xor 1
        ld (phase),a
        ld e,252
        jr z,period
        ld e,126
period: xor a
        call ay
        xor a
store:  ld (count),a
        ret
count:  db 0
phase:  db 0
"""

failures = 0


def check(ok, what):
    global failures
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures += 1


def pointer(at, target):
    return struct.pack(">h", target - at)


def ay_file(code, symbols, name, author, misc, songs=1):
    """Header, song table, per song its data, points and one block; texts last."""
    header_size, table = 20, 20
    song_data = table + 4 * songs
    out = bytearray(b"ZXAYEMUL" + bytes([0, 0]) + bytes(10))
    out[16], out[17] = songs - 1, 0
    out[18:20] = pointer(18, table)
    out += bytes(4 * songs)
    texts = []
    for s in range(songs):
        data = len(out)
        points = data + 14
        blocks = points + 6
        block_bytes = blocks + 8
        out[table + 4 * s + 2:table + 4 * s + 4] = pointer(table + 4 * s + 2, data)
        song = bytearray(14)
        song[0:4] = bytes([0, 1, 2, 3])
        song[4:6] = struct.pack(">H", 400)      # length in frames
        song[6:8] = struct.pack(">H", 50)       # fade
        song[8:10] = struct.pack(">H", 0x1234)  # the registers' start value
        song[10:12] = pointer(data + 10, points)
        song[12:14] = pointer(data + 12, blocks)
        out += song
        out += struct.pack(">HHH", 0xF000, symbols["init"], symbols["inter"])
        out += struct.pack(">HH", 0x8000, len(code)) + pointer(blocks + 4, block_bytes) + bytes(2)
        out += code
        texts.append((table + 4 * s, "%s %d" % (name, s + 1) if songs > 1 else name))
    for at, text in texts:
        out[at:at + 2] = pointer(at, len(out))
        out += text.encode() + b"\0"
    out[12:14] = pointer(12, len(out))
    out += author.encode() + b"\0"
    out[14:16] = pointer(14, len(out))
    out += misc.encode() + b"\0"
    return bytes(out)


def pitches(samples, rate, windows):
    """Rising crossings of the window's mean in each (start, end) second range: Hz."""
    found = []
    for start, end in windows:
        part = samples[int(start * rate):int(end * rate)]
        mean = sum(part) / max(len(part), 1)
        rising = [i for i in range(1, len(part)) if part[i - 1] < mean <= part[i]]
        if len(rising) < 2:
            found.append(0.0)
            continue
        found.append((len(rising) - 1) / ((rising[-1] - rising[0]) / rate))
    return found


def wav_left(path):
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", "not a WAV"
    channels, rate = struct.unpack("<HI", data[22:28])
    assert data[36:40] == b"data"
    frames = struct.unpack("<%dh" % ((len(data) - 44) // 2), data[44:])
    return frames[0::channels], rate


def expect_halves(label, found):
    ok = True
    for k, hz in enumerate(found):
        want = 440.0 if k % 2 == 0 else 880.0
        if abs(hz - want) > want * 0.01:
            ok = False
    check(ok, "%s: %s Hz" % (label, ", ".join("%.1f" % f for f in found)))


with tempfile.TemporaryDirectory() as tmp:
    src = os.path.join(tmp, "player.asm")
    open(src, "w").write(PLAYER)
    binary, symfile = os.path.join(tmp, "player.bin"), os.path.join(tmp, "player.sym")
    subprocess.run(["pasmo", "--bin", src, binary, symfile], check=True, capture_output=True)
    symbols = {}
    for line in open(symfile):
        parts = line.split()
        if len(parts) == 3 and parts[1] == "EQU":
            symbols[parts[0]] = int(parts[2].rstrip("H"), 16)
    code = open(binary, "rb").read()
    tune = os.path.join(tmp, "t.ay")
    open(tune, "wb").write(ay_file(code, symbols, "Two Pitches", "Vorlunex Tests", "made by pasmo"))

    # Our player: 200 frames, 8 halves of 25 frames (0.5 s each at 50.02 Hz).
    wav = os.path.join(tmp, "o.wav")
    run = subprocess.run([TOOL, "--load", tune, "--frames", "200", "--wav", wav], capture_output=True, text=True)
    check(run.returncode == 0 and run.stdout.strip() == "load 4 model 128", "--load prints: %r %s" % (run.stdout, run.stderr))
    left, rate = wav_left(wav)
    # The WAV begins with the silence each machine reset primes the output
    # with; the tune starts with the init routine. Halves of 25 frames at
    # 50.02 Hz follow (the first interrupt comes a frame in); judge the
    # middle of each.
    onset = next(i for i, v in enumerate(left) if v) / rate
    half = 25 / (3546894 / 70908)
    windows = [(onset + 1 / 50 + k * half + 0.1, onset + 1 / 50 + (k + 1) * half - 0.1) for k in range(7)]
    expect_halves("zxheadless", pitches(left, rate, windows))

    info = subprocess.run([TOOL, "--ay-info", tune], capture_output=True, text=True)
    lines = info.stdout.splitlines()
    check(lines == ["ay songs 1 first 0", "ay author Vorlunex Tests", "ay misc made by pasmo",
                    "song 0 length 400 fade 50 name Two Pitches"], "--ay-info: %r" % lines)

    # libgme through ffmpeg: the same pitches, and ffprobe's tags.
    three = os.path.join(tmp, "three.ay")
    open(three, "wb").write(ay_file(code, symbols, "Tune", "Vorlunex Tests", "made by pasmo", songs=3))
    gme = subprocess.run(["ffmpeg", "-hide_banner", "-formats"], capture_output=True, text=True)
    if shutil.which("ffmpeg") and shutil.which("ffprobe") and "libgme" in gme.stdout:
        raw = subprocess.run(["ffmpeg", "-v", "error", "-f", "libgme", "-i", tune, "-t", "4", "-ac", "1", "-ar", "44100",
                              "-f", "s16le", "-"], check=True, capture_output=True).stdout
        left, rate = struct.unpack("<%dh" % (len(raw) // 2), raw), 44100
        onset = next(i for i, v in enumerate(left) if v) / rate
        found = pitches(left, rate, [(onset + k * 0.5 + 0.12, onset + (k + 1) * 0.5 - 0.12) for k in range(7)])
        expect_halves("libgme", found)
        probe = subprocess.run(["ffprobe", "-v", "error", "-show_format", "-of", "json", three],
                               capture_output=True, text=True)
        tags = {k.lower(): v for k, v in json.loads(probe.stdout or "{}").get("format", {}).get("tags", {}).items()}
        mine = subprocess.run([TOOL, "--ay-info", three], capture_output=True, text=True).stdout.splitlines()
        check(mine[0] == "ay songs 3 first 0" and mine[3].endswith("name Tune 1"), "--ay-info of three songs: %r" % mine)
        # libgme names the first song, the author, the misc text and the count.
        theirs = ["ay songs %s first 0" % tags.get("tracks"), "ay author %s" % tags.get("author"),
                  "ay misc %s" % tags.get("comment"), "name %s" % tags.get("song")]
        check(mine[:3] == theirs[:3] and mine[3].endswith(theirs[3]), "ffprobe %r agrees with --ay-info" % tags)
    else:
        print("ffmpeg without libgme: the independent player is not run")

sys.exit(1 if failures else 0)

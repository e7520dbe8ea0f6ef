#!/usr/bin/env python3
"""zxheadless --video and --shot on the 128K menu.

- With ffmpeg on PATH, 100 frames become an H.264 MP4 of 384 x 304 (padded
  to even), 50 frames/s, 100 frames, 2.00 s; without it on PATH the built-in
  writer makes v.mpg: MPEG-1 video of 384 x 303, 50 frames/s, 100 frames.
  In both, frame 99 decoded against the canvas the run ends with (--png)
  gives 30 dB or more.
- Two screenshots in one run are -0000 and -0001 (.png and .scr), a new
  run with those files present writes -0002; ':' and '/' in the title
  become '-'; the PNG holds the canvas exactly and the .scr the screen.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (check and the failures list)
import rom_guard  # noqa: E402

build = os.environ.get("BUILD_DIR", "build")
tool = os.path.abspath(os.path.join(build, "tools", "zxheadless"))
if rom_guard.missing(128):
    rom_guard.skip(rom_guard.missing(128))
FFMPEG, FFPROBE = shutil.which("ffmpeg"), shutil.which("ffprobe")
if not FFMPEG or not FFPROBE:
    rom_guard.skip("needs ffmpeg and ffprobe")

check = pw.check
failures = pw.failures


def headless(folder, args, path):
    env = dict(os.environ, PATH=path)
    return subprocess.run([tool] + args, cwd=folder, env=env, capture_output=True, text=True, timeout=300)


def probe(path):
    r = subprocess.run([FFPROBE, "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames:format=duration",
                        "-of", "default=nw=1", path], capture_output=True, text=True, timeout=120)
    return dict(line.split("=", 1) for line in r.stdout.split()), r.stderr


def frame99_psnr(video, png):
    # The conversion first, then the crop: ffmpeg rounds 4:2:0 crops to even.
    r = subprocess.run([FFMPEG, "-v", "info", "-i", video, "-i", png, "-lavfi",
                        "[0:v]select=eq(n\\,99),format=rgb24,crop=384:303:0:0[a];[1:v]format=rgb24[b];[a][b]psnr",
                        "-f", "null", "-"], capture_output=True, text=True, timeout=120)
    m = re.search(r"PSNR .*average:([0-9.]+|inf)", r.stderr)
    return float(m.group(1)) if m else 0.0


def raw_rgba(png):
    return subprocess.run([FFMPEG, "-v", "error", "-i", png, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                          capture_output=True, timeout=60).stdout


def videos(tmp):
    no_ffmpeg = os.path.join(tmp, "empty")
    os.mkdir(no_ffmpeg)
    for name, path, start, file, codec, size in (
            ("ffmpeg", os.environ.get("PATH", "/usr/bin:/bin"), "ffmpeg", "v.mp4", "h264", (384, 304)),
            ("built-in", no_ffmpeg, "mpeg1", "v.mpg", "mpeg1video", (384, 303))):
        folder = os.path.join(tmp, name)
        os.mkdir(folder)
        r = headless(folder, ["--model", "128", "--frames", "150", "--video", "v.mp4", "--frames", "100",
                              "--video-stop", "--png", "last.png"], path)
        check(r.returncode == 0, "%s: the run ends well (%s)" % (name, r.stderr.strip()))
        check(r.stdout.splitlines() == ["video start %s %s" % (start, file), "video stop %s frames 100" % file],
              "%s: start and stop lines (%r)" % (name, r.stdout))
        video = os.path.join(folder, file)
        if not check(os.path.exists(video), "%s: %s written" % (name, file)):
            continue
        info, err = probe(video)
        check(err == "", "%s: ffprobe reads it without a message (%s)" % (name, err.strip()))
        check(info.get("codec_name") == codec and (int(info.get("width", 0)), int(info.get("height", 0))) == size,
              "%s: %s %dx%d (%s)" % (name, codec, size[0], size[1], info))
        check(info.get("r_frame_rate") == "50/1" and info.get("nb_read_frames") == "100",
              "%s: 100 frames at 50/1" % name)
        if codec == "h264":
            check(abs(float(info.get("duration", 0)) - 2.0) < 0.005, "%s: 2.00 s (%s)" % (name, info.get("duration")))
        else:
            # The stream's duration field is only estimated by ffprobe: frames over rate.
            check(int(info.get("nb_read_frames", 0)) / 50 == 2.0, "%s: 2.00 s as frames over rate" % name)
        check(subprocess.run([FFMPEG, "-v", "error", "-i", video, "-f", "null", "-"], capture_output=True,
                             text=True, timeout=120).stderr == "", "%s: decodes without a message" % name)
        db = frame99_psnr(video, os.path.join(folder, "last.png"))
        check(db >= 30.0, "%s: frame 99 against the last canvas: %.1f dB (30 or more)" % (name, db))


def screenshots(tmp):
    folder = os.path.join(tmp, "shots")
    os.mkdir(folder)
    title = "Menu: 1/2"
    r = headless(folder, ["--model", "128", "--frames", "150", "--shot", title, "--shot", title, "--png", "c.png"],
                 os.environ.get("PATH", ""))
    check(r.stdout.splitlines() == ["shot Menu- 1-2-0000.png Menu- 1-2-0000.scr",
                                    "shot Menu- 1-2-0001.png Menu- 1-2-0001.scr"],
          "two screenshots: -0000 and -0001 (%r %s)" % (r.stdout, r.stderr.strip()))
    r = headless(folder, ["--model", "128", "--frames", "150", "--shot", title], os.environ.get("PATH", ""))
    check(r.stdout.splitlines() == ["shot Menu- 1-2-0002.png Menu- 1-2-0002.scr"],
          "a new run with those files present writes -0002 (%r)" % r.stdout)
    canvas = raw_rgba(os.path.join(folder, "c.png"))
    shot = raw_rgba(os.path.join(folder, "Menu- 1-2-0000.png"))
    check(len(canvas) == 384 * 303 * 4 and shot == canvas, "the screenshot's PNG is the canvas")
    # The .scr is the screen shown: in every character cell the canvas has
    # one colour where its bitmap bits are set and another where they are
    # clear (when ink and paper differ).
    with open(os.path.join(folder, "Menu- 1-2-0000.scr"), "rb") as f:
        scr = f.read()
    agree = len(scr) == 6912 and any(scr[:6144])
    for row in range(24) if agree else ():
        for col in range(32):
            attr = scr[6144 + row * 32 + col]
            colours = {0: set(), 1: set()}
            for y in range(row * 8, row * 8 + 8):
                byte = scr[((y & 0xC0) << 5) | ((y & 0x07) << 8) | ((y & 0x38) << 2) | col]
                for x in range(8):
                    at = ((55 + y) * 384 + 64 + col * 8 + x) * 4
                    colours[(byte >> (7 - x)) & 1].add(canvas[at:at + 3])
            if len(colours[0]) > 1 or len(colours[1]) > 1 or \
                    ((attr & 7) != (attr >> 3) & 7 and colours[0] & colours[1]):
                agree = False
    check(agree, "the .scr holds the screen the canvas shows")


tmp = tempfile.mkdtemp(prefix="vorlunex-capture-")
try:
    videos(tmp)
    screenshots(tmp)
finally:
    if not failures:
        shutil.rmtree(tmp, ignore_errors=True)
    else:
        print("files kept in", tmp)
print("%d failed" % len(failures))
sys.exit(1 if failures else 0)

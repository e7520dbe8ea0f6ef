#!/usr/bin/env python3
"""The real program under Xvfb capturing a screen file whose name holds
shell syntax ("$(touch x)...scr"):

- `--rec` records from the first passes through ffmpeg; SIGTERM ends the
  program normally and the recording with it: the MP4 passes ffprobe and
  holds about as many frames as the program ran passes; no file "x" (or
  "y") appears, as no shell ever sees the title;
- `--pic` writes a PNG equal to the canvas the window shows, and the .scr
  holds the loaded screen's bytes.
"""
import glob
import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402

check = pw.check
NAME = "$(touch x)`touch y`.scr"


def screen_file(folder):
    """A 6,912-byte screen: a pattern in the bitmap, attributes without flash."""
    data = bytes((i * 37 + (i >> 8)) & 0xFF for i in range(6144)) + bytes((i * 7) & 0x7F for i in range(768))
    path = os.path.join(folder, NAME)
    with open(path, "wb") as f:
        f.write(data)
    return path, data


def no_shell_ran(folder):
    return not any(os.path.exists(os.path.join(d, n)) for d in (folder, "/") for n in ("x", "y"))


def record(base):
    folder = pw.fresh_folder(base, "rec", pw.LOOKS + "ZX=48\n")
    path, _ = screen_file(folder)
    launched = time.time()
    run = pw.Program(folder, [path, "--rec"])
    if not check(run.wait_window(), "rec: the window opens"):
        run.terminate()
        return
    started = time.time()
    # Let it record a couple of seconds of passes.
    end = started + 30
    videos = []
    while time.time() < end and not videos:
        videos = glob.glob(os.path.join(folder, "*-0000.mp4"))
        time.sleep(0.2)
    time.sleep(2)
    seconds = time.time() - launched
    check(run.terminate() == 0, "rec: SIGTERM ends the program with exit code 0")
    if not check(len(videos) == 1 and os.path.basename(videos[0]).startswith("Vorlunex"),
                 "rec: one video named after the title (%s)" % os.listdir(folder)):
        print(run.console())
        return
    r = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                        "stream=codec_name,width,height,r_frame_rate,nb_read_frames", "-of", "default=nw=1",
                        videos[0]], capture_output=True, text=True, timeout=120)
    info = dict(line.split("=", 1) for line in r.stdout.split())
    check(r.stderr == "" and info.get("codec_name") == "h264" and info.get("width") == "384"
          and info.get("height") == "304" and info.get("r_frame_rate") == "50/1",
          "rec: ffprobe reads an H.264 video of 384 x 304 at 50/1 (%s %s)" % (info, r.stderr.strip()))
    frames = int(info.get("nb_read_frames", "0"))
    check(frames >= 50 and frames <= seconds * 51, "rec: %d frames for %.1f s of running" % (frames, seconds))
    check("Cannot record video" not in run.console(), "rec: no warning")
    check(no_shell_ran(folder), "rec: no file made by the title's shell syntax")


def picture(base):
    folder = pw.fresh_folder(base, "pic", pw.LOOKS + "ZX=48\n")
    path, data = screen_file(folder)
    run = pw.Program(folder, [path, "--pic"])
    if not check(run.wait_window(), "pic: the window opens"):
        run.terminate()
        return
    end = time.time() + 30
    shots = []
    # The names are claimed (created empty) first, then the PNG and last the
    # screen are written: the whole screen in the .scr means both are done.
    def written():
        scr = glob.glob(os.path.join(folder, "*-0000.scr"))
        return shots and scr and os.path.getsize(scr[0]) == len(data)

    while time.time() < end and not written():
        shots = glob.glob(os.path.join(folder, "*-0000.png"))
        time.sleep(0.2)
    if not check(len(shots) == 1, "pic: one screenshot (%s)" % os.listdir(folder)):
        run.terminate()
        return
    expected = pw.raw_rgb([pw.CONVERT, shots[0], "-depth", "8", "rgb:-"])
    shown = run.wait_picture(expected)
    check(len(expected) == pw.W * pw.H * 3 and shown == expected, "pic: the PNG equals the canvas the window shows")
    check(run.terminate() == 0, "pic: SIGTERM ends the program with exit code 0")
    with open(shots[0][:-4] + ".scr", "rb") as f:
        check(f.read() == data, "pic: the .scr holds the loaded screen")
    check(no_shell_ran(folder), "pic: no file made by the title's shell syntax")


def body(base):
    if not shutil.which("ffmpeg") or not shutil.which("ffprobe"):
        pw.rom_guard.skip("needs ffmpeg and ffprobe")
    if any(os.path.exists(os.path.join("/", n)) for n in ("x", "y")):
        pw.rom_guard.skip("/x or /y exists already")
    record(base)
    picture(base)


sys.exit(pw.main(__file__, body))

#!/usr/bin/env python3
"""Where the real program keeps its session, under Xvfb:

- two copies started from one folder: the second says once that it will not
  save, the first one's session and settings survive both closing;
- a program folder that cannot be written: the settings file and
  "Vorlunex.sav" go to $XDG_CONFIG_HOME/vorlunex, nothing is written beside
  the program, and the next start resumes from them. (Run as "nobody" when
  the suite runs as root, who may write anywhere.)
"""
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

PROGRAM = pw.PROGRAM
PROBE = os.path.join(pw.BUILD, "tools", "session_probe")
LOOKS = "ZX_CRT=0\nZX_RF=0\nZX_BLUR=0\nZX_BLOOM=0\nZX_PAUSE=0\nZX_CONSOLE=1\nZX=128\n"
BUSY = "Another copy of Vorlunex is using this folder; this one will not save its session or settings."
SAVED = r"saved (\S*Vorlunex\.sav): model (\d+), state hash ([0-9a-f]{16})"

check = pw.check


class Run(pw.Program):
    """pw.Program with an optional command prefix and environment, its
    console in a file of its own."""

    def __init__(self, folder, log_name="console.txt", prefix=(), env=None, log_folder=None):
        self.folder = folder
        self.log_path = os.path.join(log_folder or folder, log_name)
        self.log = open(self.log_path, "wb")
        full = dict(os.environ, SDL_AUDIODRIVER="dummy")
        full.update(env or {})
        self.proc = subprocess.Popen(list(prefix) + [os.path.join(folder, "vorlunex")], cwd="/", env=full,
                                     stdout=self.log, stderr=subprocess.STDOUT)
        self.window = None
        self.shots = 0


def two_copies(base):
    folder = pw.fresh_folder(base, "two", LOOKS)
    first = Run(folder, "first.txt")
    if not check(first.wait_window(), "two copies: the first opens its window"):
        first.terminate()
        return
    second = Run(folder, "second.txt")
    check(second.wait_window(), "two copies: the second opens its window too")
    m = second.wait_console(re.escape(BUSY))
    check(m is not None and second.console().count(BUSY) == 1, "two copies: the second says once it will not save")
    check(BUSY not in first.console(), "two copies: the first says nothing of the kind")

    check(first.terminate() == 0, "two copies: the first ends normally")
    m = re.search(SAVED, first.console())
    if not check(m is not None, "two copies: the first saves its session"):
        print(first.console())
    sav = os.path.join(folder, "Vorlunex.sav")
    ini = os.path.join(folder, ".Vorlunex", "Vorlunex.ini")
    kept = [open(p, "rb").read() for p in (sav, ini)]
    check(second.terminate() == 0, "two copies: the second ends normally")
    check(re.search(r"saved \S*Vorlunex\.sav", second.console()) is None, "two copies: the second saves nothing")
    check([open(p, "rb").read() for p in (sav, ini)] == kept,
          "two copies: the first one's session and settings survive the second closing")
    if m:
        probe = subprocess.run([PROBE, "--sav", sav], capture_output=True, text=True,
                               timeout=60).stdout
        check(("state-hash " + m.group(3)) in probe, "two copies: the file holds the first one's state")

    # Once the others are gone, a new copy takes the folder over.
    third = Run(folder, "third.txt")
    check(third.wait_window(), "two copies: a later copy opens its window")
    third.terminate()
    check(BUSY not in third.console() and re.search(SAVED, third.console()) is not None,
          "two copies: a later copy alone saves again")


def read_only_folder(base):
    folder = os.path.join(base, "readonly")
    os.makedirs(folder)
    shutil.copy2(PROGRAM, os.path.join(folder, "vorlunex"))
    logs = os.path.join(base, "logs")
    config = os.path.join(base, "config")
    os.makedirs(logs)
    os.makedirs(os.path.join(config, "vorlunex"))
    with open(os.path.join(config, "vorlunex", "Vorlunex.ini"), "w") as f:
        f.write(LOOKS)
    prefix = ()
    if os.geteuid() == 0:
        prefix = ("setpriv", "--reuid=65534", "--regid=65534", "--clear-groups")
        for path in (base, logs, config, os.path.join(config, "vorlunex")):
            os.chmod(path, 0o777)
        os.chmod(os.path.join(config, "vorlunex", "Vorlunex.ini"), 0o666)
    os.chmod(folder, 0o555)
    env = {"XDG_CONFIG_HOME": config, "HOME": "/nonexistent"}
    data = os.path.join(config, "vorlunex")
    try:
        run = Run(folder, "readonly.txt", prefix, env, logs)
        if not check(run.wait_window(), "read-only folder: the window opens"):
            run.terminate()
            print(run.console())
            return
        check(run.terminate() == 0, "read-only folder: the program ends normally")
        m = re.search(SAVED, run.console())
        check(m is not None and m.group(1) == os.path.join(data, "Vorlunex.sav"),
              "read-only folder: the session is saved under $XDG_CONFIG_HOME/vorlunex (%s)"
              % (m.group(1) if m else "no save line"))
        lines = open(os.path.join(data, "Vorlunex.ini")).read().splitlines()
        check(len(lines) > 150 and lines[0] == "ZX=128" and "ZX_CRT=0" in lines,
              "read-only folder: the whole settings file is written there (%d lines)" % len(lines))
        check(sorted(os.listdir(folder)) == ["vorlunex"], "read-only folder: nothing is written beside the program")
        check("Error" not in run.console() and "Cannot" not in run.console(),
              "read-only folder: no failure to report")

        again = Run(folder, "again.txt", prefix, env, logs)
        r = again.wait_console(r"resumed (\S+): model (\d+), state hash ([0-9a-f]{16})")
        check(r is not None and m is not None and r.group(1) == m.group(1) and r.group(3) == m.group(3),
              "read-only folder: the next start resumes from there (%s)" % (r.group(0) if r else "no resume line"))
        again.terminate()
    finally:
        os.chmod(folder, 0o755)


def body(base):
    os.chmod(base, 0o755)
    if os.geteuid() == 0 and not shutil.which("setpriv"):
        print("skipped: setpriv is not installed (needed to run the program as another user)")
        sys.exit(pw.rom_guard.SKIP)
    two_copies(base)
    read_only_folder(base)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, models=(128,)))

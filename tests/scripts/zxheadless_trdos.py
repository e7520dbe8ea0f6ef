#!/usr/bin/env python3
"""TR-DOS disks end to end through zxheadless, with fixtures made here
(BASIC by zmakebas, code by pasmo, the disk files in TR-DOS's layout):

- a TRD, SCL, FDI and Hobeta disk with a boot file boot on the Pentagon and
  run it (the TRD's boot loads and runs a CODE file too); a TRD without a boot
  file runs its first BASIC file and is byte-identical after --eject;
- a boot file that SAVEs a CODE file: the disk goes back to its file at
  --eject ("disk saved PATH", a new inode, no temporary file left) for TRD,
  SCL and FDI, and a new process lists the saved file from TR-DOS;
- a gzip'd disk is not written back (the "Warning" says so), and in a folder
  the program may not write to the write fails with its "Warning" and leaves
  the file as it was.
"""
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402
import trdos_disks as td  # noqa: E402

BUILD = os.path.abspath(os.environ.get("BUILD_DIR", "build"))
TOOL = os.path.join(BUILD, "tools", "zxheadless")

PRINT_CODE = """        org 30000
        ld a,2
        call 5633
        ld hl,msg
next:   ld a,(hl)
        or a
        ret z
        rst 16
        inc hl
        jr next
msg:    db "CODE RAN",13,0
"""

SAVE_PROGRAM = """10 FOR i=0 TO 255: POKE 40000+i,255-i: NEXT i
20 RANDOMIZE USR 15619: REM : SAVE "data" CODE 40000,256
30 PRINT "SAVED"
40 RANDOMIZE USR 15616
"""
PATTERN = bytes(255 - i for i in range(256))

failures = []


def check(ok, what, detail=""):
    print(("ok   " if ok else "FAIL ") + what + (("\n     " + detail) if (detail and not ok) else ""), flush=True)
    if not ok:
        failures.append(what)
    return ok


def run(args, folder, user=None):
    cmd = [TOOL] + args
    if user:
        cmd = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups"] + cmd
    return subprocess.run(cmd, cwd=folder, capture_output=True, text=True, timeout=300)


def sha(path):
    return hashlib.sha256(open(path, "rb").read()).hexdigest()


def boot_disks(base):
    boot = td.basic_file("boot", '10 PRINT "HELLO BOOT"\n20 RANDOMIZE USR 15619: REM : LOAD "code" CODE\n'
                         '30 RANDOMIZE USR 30000\n')
    code = td.code_file("code", PRINT_CODE, 30000)
    image = td.trd([boot, code])
    disks = {
        "boot.trd": image,
        "boot.scl": td.scl([boot, code]),
        "boot.fdi": td.fdi(image),
        "boot.$b": td.hobeta(td.basic_file("boot", '10 PRINT "HELLO HOBETA"\n')),
    }
    for name, data in disks.items():
        with open(os.path.join(base, name), "wb") as f:
            f.write(data)
        r = run(["--load", name, "--frames", "500", "--screen-text"], base)
        lines = r.stdout.splitlines()
        want = ["HELLO HOBETA"] if name.endswith("$b") else ["HELLO BOOT", "CODE RAN"]
        check(r.returncode == 0 and lines[:1] == ["load 1 model 129"] and all(w in r.stdout for w in want),
              "%s boots on the Pentagon and runs its boot file" % name, r.stdout + r.stderr)

    noboot = td.trd([td.code_file("code", PRINT_CODE, 30000), td.basic_file("prog", '10 PRINT "FIRST BASIC"\n')])
    path = os.path.join(base, "noboot.trd")
    with open(path, "wb") as f:
        f.write(noboot)
    before = sha(path)
    r = run(["--load", "noboot.trd", "--frames", "400", "--screen-text", "--eject"], base)
    check(r.stdout.startswith("load 1 model 129") and "FIRST BASIC" in r.stdout,
          "a TRD without a boot file runs its first BASIC file", r.stdout + r.stderr)
    check("disk saved" not in r.stdout and sha(path) == before,
          "after --eject the TRD is byte-identical (the boot rename stays in memory)", r.stdout)


def saved_catalogue(name, data):
    """The catalogue and the 'data' file's bytes of a written-back disk."""
    if name.endswith(".scl"):
        count = data[8]
        at = 9 + 14 * count
        files = []
        for i in range(count):
            e = data[9 + 14 * i:9 + 14 * (i + 1)]
            files.append((e[:8].decode("latin-1"), chr(e[8]), data[at:at + e[13] * 256]))
            at += e[13] * 256
        check(sum(data[:-4]) & 0xFFFFFFFF == int.from_bytes(data[-4:], "little"), "%s: the sum is right" % name)
        return files
    image = td.fdi_sectors(data) if name.endswith(".fdi") else data
    return [(e[0], e[1], td.file_data(image, e)) for e in td.catalogue(image)]


def write_back(base):
    prog = td.basic_file("boot", SAVE_PROGRAM)
    image = td.trd([prog])
    twins = {"save.trd": image, "save.scl": td.scl([prog]), "save.fdi": td.fdi(image)}
    for name, data in twins.items():
        folder = os.path.join(base, "w-" + name.split(".")[1])
        os.makedirs(folder)
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(data)
        inode = os.stat(path).st_ino
        r = run(["--load", name, "--frames", "600", "--eject"], folder)
        lines = r.stdout.splitlines()
        check(lines[-2:] == ["eject", "disk saved " + name], "%s: --eject writes the disk back" % name,
              r.stdout + r.stderr)
        check(os.stat(path).st_ino != inode, "%s: the file was replaced (new inode)" % name)
        check(sorted(os.listdir(folder)) == [name], "%s: no temporary file is left" % name, str(os.listdir(folder)))
        files = saved_catalogue(name, open(path, "rb").read())
        names = [(f[0], f[1]) for f in files]
        check(("boot    ", "B") in names and ("data    ", "C") in names,
              "%s: the catalogue holds boot and data" % name, str(names))
        saved = [f[2] for f in files if f[0] == "data    "]
        check(saved and saved[0][:256] == PATTERN, "%s: data holds the pattern the program poked" % name)

        # A new process: the Pentagon's TR-DOS lists the disk without booting it.
        r = run(["--model", "129", "--frames", "150", "--type", "\\d\\d\\d\\d\\n", "--frames", "150",
                 "--autoload", "0", "--load", name, "--type", "k\\n", "--frames", "150", "--screen-text"], folder)
        code = {"trd": 3, "scl": 5, "fdi": 4}[name.split(".")[1]]  # the format, with nothing booted
        check(r.stdout.startswith("load %d model 129" % code) and "data    <C>  1  40000 00256" in r.stdout,
              "%s: read back in a new process, LIST shows data" % name, r.stdout + r.stderr)
        if name.endswith(".trd"):
            trd_done = path
    return trd_done


def not_written(base):
    prog = td.basic_file("boot", SAVE_PROGRAM)
    folder = os.path.join(base, "gz")
    os.makedirs(folder)
    with gzip.open(os.path.join(folder, "save.trd.gz"), "wb") as g:
        g.write(td.trd([prog]))
    r = run(["--load", "save.trd.gz", "--frames", "600", "--eject"], folder)
    check("disk saved" not in r.stdout and
          "Changes to save.trd were not saved: it did not come from a disk image file." in r.stderr,
          "a gzip'd disk is not written back, and the Warning says so", r.stdout + r.stderr)

    if os.geteuid() == 0 and not shutil.which("setpriv"):
        print("skipped: the read-only folder case needs setpriv to run as another user")
        return
    folder = os.path.join(base, "ro")
    os.makedirs(folder)
    path = os.path.join(folder, "save.trd")
    with open(path, "wb") as f:
        f.write(td.trd([prog]))
    os.chmod(path, 0o644)
    os.chmod(folder, 0o555)
    before = sha(path)
    try:
        r = run(["--load", "save.trd", "--frames", "600", "--eject"], folder,
                user=65534 if os.geteuid() == 0 else None)
    finally:
        os.chmod(folder, 0o755)
    check("disk saved" not in r.stdout and
          "Writing save.trd failed: Permission denied. The file is unchanged." in r.stderr,
          "in a read-only folder the write fails with its Warning", r.stdout + r.stderr)
    check(sha(path) == before and sorted(os.listdir(folder)) == ["save.trd"],
          "in a read-only folder the file is byte-identical")


def main():
    tool = td.missing_tool()
    if tool:
        print("skipped: %s is not available" % tool)
        return rom_guard.SKIP
    if rom_guard.missing(129):
        rom_guard.skip(rom_guard.missing(129))
    if "trdos" not in rom_guard.built_in():
        print("skipped: needs the TR-DOS ROM image (../shared/roms)")
        return rom_guard.SKIP
    base = tempfile.mkdtemp(prefix="vorlunex-trdos-")
    os.chmod(base, 0o755)  # the read-only case runs as another user
    try:
        boot_disks(base)
        write_back(base)
        not_written(base)
    finally:
        if not failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("files kept in " + base)
    print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

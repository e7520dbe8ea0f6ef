#!/usr/bin/env python3
"""The real program under Xvfb with a TR-DOS disk whose boot file SAVEs a
CODE file and then runs on inside the TR-DOS ROM: once the picture shows it,
SIGTERM ends the program, and the disk file holds the saved file; started
again (ZX_RESUME on) the program comes back with TR-DOS paged and the same
picture."""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import rom_guard  # noqa: E402
import trdos_disks as td  # noqa: E402
import program_session as ps  # noqa: E402
import program_window as pw  # noqa: E402

# After the SAVE the program parks the CPU inside the TR-DOS ROM, on a
# jump to itself found in the ROM, with interrupts off (DI; LD HL,loop;
# PUSH HL; JP 0x3D2F, where TR-DOS pages itself in and returns): the state
# at any moment has TR-DOS paged, and the picture holds still. The border
# turns red just before, so the picture the test waits for is one of the
# parked machine (a slow build shows "SAVED" for a while before it parks).
SAVE_PROGRAM = """10 FOR i=0 TO 255: POKE 40000+i,255-i: NEXT i
20 RANDOMIZE USR 15619: REM : SAVE "data" CODE 40000,256
30 PRINT "SAVED"
40 FOR i=0 TO 11: READ b: POKE 30000+i,b: NEXT i: RANDOMIZE USR 30000
50 DATA 243,62,2,211,254,33,%d,%d,229,195,47,61
"""


def trdos_loop():
    """The address of a jump to itself (JR -2) in the TR-DOS ROM image."""
    shared = os.environ.get("SHARED_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..",
                                                       "shared"))
    rom = open(os.path.join(shared, "roms", "trdos.rom"), "rb").read()
    at = rom.find(b"\x18\xfe")
    return at if 0 < at < 0x3D00 and rom[0x3D2F:0x3D31] == b"\x00\xc9" else None
PATTERN = bytes(255 - i for i in range(256))
check = ps.check


def headless_picture(disk, base):
    folder = os.path.join(base, "headless")
    os.makedirs(folder)
    shutil.copy(disk, folder)
    png = os.path.join(folder, "saved.png")
    subprocess.run([pw.HEADLESS, "--load", os.path.basename(disk), "--frames", "700", "--png", png],
                   cwd=folder, check=True, capture_output=True, timeout=120)
    return ps.scaled2(pw.raw_rgb([pw.CONVERT, png, "-depth", "8", "rgb:-"]))


def session(base):
    loop = trdos_loop()
    if not check(loop is not None, "the TR-DOS ROM has a jump to itself to park on"):
        return
    prog = td.basic_file("boot", SAVE_PROGRAM % (loop & 0xFF, loop >> 8))
    source = os.path.join(base, "save.trd")
    with open(source, "wb") as f:
        f.write(td.trd([prog]))
    expected = headless_picture(source, base)
    folder = ps.fresh_folder(base, "program", ps.LOOKS)
    disk = os.path.join(folder, "save.trd")
    shutil.copy(source, disk)
    with open(os.path.join(folder, ".Vorlunex", "Vorlunex.ini"), "a") as f:
        f.write("ZX=129\nZX_RESUME=1\nZX_MEDIA=%s\n" % disk)

    run = ps.Run(folder)
    if not check(run.wait_window(), "the program opens its window with the disk"):
        run.terminate()
        return
    shot = run.wait_picture(expected, seconds=120)
    check(shot == expected, "the boot file saved and went into TR-DOS: the picture headless shows")
    check(run.terminate() == 0, "SIGTERM ends the program normally")
    check("disk saved " + disk in run.console(), "shutdown writes the disk back")
    image = open(disk, "rb").read()
    files = {e[0]: e for e in td.catalogue(image)}
    check("data    " in files and td.file_data(image, files["data    "])[:256] == PATTERN,
          "the file on disk holds the saved CODE file (%s)" % list(files))
    sav = open(os.path.join(folder, "Vorlunex.sav"), "rb").read()
    flags = struct.unpack_from(">H", sav, 6)[0]
    check(flags & 6 == 6, "the state file says Pentagon with TR-DOS paged (flags %04x)" % flags)

    again = ps.Run(folder)
    m = again.wait_console(r"resumed Vorlunex.sav: model (\d+)")
    check(m is not None and m.group(1) == "129", "the restart resumes the Pentagon session")
    check(again.wait_window() and again.wait_picture(expected) == expected,
          "the resumed machine shows the same picture")
    again.terminate()
    sav = open(os.path.join(folder, "Vorlunex.sav"), "rb").read()
    check(struct.unpack_from(">H", sav, 6)[0] & 4, "TR-DOS was still paged when the resumed run ended")


def main():
    if len(sys.argv) < 2 or sys.argv[1] != "--inside":
        if not shutil.which("Xvfb"):
            print("skipped: Xvfb is not installed")
            return rom_guard.SKIP
        return subprocess.run(["bash", pw.OWN_XVFB, sys.executable, os.path.abspath(__file__), "--inside"]).returncode
    tool = td.missing_tool()
    if tool:
        print("skipped: %s is not available" % tool)
        return rom_guard.SKIP
    for path in (pw.PROGRAM, pw.HEADLESS, pw.CONVERT, pw.IMPORT):
        if not os.path.exists(path):
            print("FAIL missing %s" % path)
            return 1
    if rom_guard.missing(129):
        rom_guard.skip(rom_guard.missing(129))
    if "trdos" not in rom_guard.built_in():
        rom_guard.skip("needs the TR-DOS ROM image (../shared/roms)")
    base = tempfile.mkdtemp(prefix="vorlunex-program-trdos-")
    try:
        session(base)
    finally:
        if not pw.failures:
            shutil.rmtree(base, ignore_errors=True)
        else:
            print("files kept in " + base)
    print("%d passed, %d failed" % (0 if pw.failures else 1, 1 if pw.failures else 0))
    return 1 if pw.failures else 0


if __name__ == "__main__":
    sys.exit(main())

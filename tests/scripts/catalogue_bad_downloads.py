#!/usr/bin/env python3
"""Bad downloads, one table: each file of a catalogue entry points at a bad
answer of a local server (404, a body cut short, a ZIP with a wrong CRC, a ZIP
whose only members have unsafe names, an HTML page with status 200, 1 GB made
while it is sent, a stall, a redirect to file://). zxheadless --fetch prints
"fetch failed:" and the reason; the data folder is left as it was (files and
bytes), no temporary file remains, and memory stays near the 64 MiB cap.
Afterwards a good file of the same entry is fetched and cached."""
import io
import os
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import catalogue_server  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
TOOL = os.path.join(BUILD, "tools", "zxheadless")

TAPE = bytes([19, 0, 0, 3]) + b"game      " + bytes([1, 0, 0, 128, 0, 128, 0])


def zip_of(members):
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in members:
            info = zipfile.ZipInfo(name, (2000, 1, 1, 0, 0, 0))
            z.writestr(info, data)
    return out.getvalue()


def wrong_crc(data):
    """The first member's CRC-32 changed in its local and central headers."""
    b = bytearray(data)
    local = b.find(b"PK\x03\x04")
    central = b.find(b"PK\x01\x02")
    b[local + 14] ^= 0xFF
    b[central + 16] ^= 0xFF
    return bytes(b)


# (what, path served, extra options, the reason printed)
CASES = [
    ("404", "/bad/404", [], "HTTP 404"),
    ("body shorter than its length", "/bad/short", [], "incomplete body"),
    ("ZIP with a wrong CRC", "/pub/crc.tap.zip", [], "CRC mismatch in game.tap"),
    ("ZIP of ../../x.tap and /x.tap", "/pub/unsafe.tap.zip", [], "no usable member"),
    ("HTML page with status 200", "/bad/html", [], "HTML page instead of the file"),
    ("1 GB without a length", "/bad/huge", [], "body over 64 MiB"),
    ("1 GB with its length", "/bad/huge-length", [], "body over 64 MiB"),
    ("a stall", "/bad/stall", ["--http-stall", "1"], "no data for 1 s"),
    ("redirect to file://", "/bad/to-file", [], "redirect to an address that is not http or https"),
]

# What refusing a 1 GB body may add to the program's resident memory over a
# small download: the 64 MiB cap, and the copy a growing buffer may make of
# its last half.
MEMORY_MORE = 100 << 20
# ThreadSanitizer keeps shadow memory for every byte touched: in its build
# the same buffers weigh about four times as much.
if os.environ.get("VORLUNEX_TSAN_BUILD"):
    MEMORY_MORE *= 4


def run_measured(args, cwd):
    """Runs the program; (exit code, stdout, stderr, peak resident bytes).
    A sanitizer build keeps no freed blocks aside here (they are not the
    program's memory)."""
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = (env.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=0").lstrip(":")
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        p = subprocess.Popen(args, cwd=cwd, stdout=out, stderr=err, env=env)
        _, status, usage = os.wait4(p.pid, 0)
        p.returncode = os.waitstatus_to_exitcode(status)
        out.seek(0)
        err.seek(0)
        return p.returncode, out.read().decode(), err.read().decode(), usage.ru_maxrss * 1024


def main():
    catalogue_server.no_proxies()
    check = catalogue_server.Checks()
    good = zip_of([("game.tap", TAPE)])
    server = catalogue_server.Server({
        "/pub/crc.tap.zip": wrong_crc(good),
        "/pub/unsafe.tap.zip": zip_of([("../../x.tap", TAPE), ("/x.tap", TAPE)]),
        "/pub/good.tap.zip": good,
    })
    try:
        with tempfile.TemporaryDirectory() as tmp:
            files = ["%s|0|8|Tape image" % (path if path.startswith("/pub/") else "/pub" + path) for _, path, _, _ in CASES]
            files.append("/pub/good.tap.zip|0|8|Tape image")
            text = "2000|1990|Bad Answers|||A03,ZX-Spectrum 48K|||\r\n" + "".join(f + "\r\n" for f in files)
            db = catalogue_server.catalogue(text, os.path.join(tmp, "bad.db"))
            work = os.path.join(tmp, "work")
            os.mkdir(work)
            before = catalogue_server.tree(work)
            baseline = None
            for i, (what, path, extra, reason) in enumerate(CASES):
                served = path if path.startswith("/pub/") else "/pub" + path
                args = [TOOL, "--catalogue", db, "--site", server.url()] + extra + ["--fetch", "#2000#%d" % i]
                code, out, err, peak = run_measured(args, work)
                lines = out.splitlines()
                ok = code == 1 and lines[-1:] == ["fetch failed: " + reason] and server.count(served) == 1
                ok = ok and catalogue_server.tree(work) == before
                baseline = baseline or peak   # the 404, a small download
                if "1 GB" in what:
                    ok = ok and peak - baseline < MEMORY_MORE
                    print("     %s: peak resident memory %.1f MiB, %.1f MiB over a small download" %
                          (what, peak / (1 << 20), (peak - baseline) / (1 << 20)))
                check(ok, what, "%s %s requests: %s" % (out, err, server.counts))
            leftovers = [n for n in catalogue_server.tree(tmp) if n not in ("bad.db.txt", "bad.db")]
            check(not leftovers, "nothing else was written (no temporary file)", leftovers)

            # A good file of the same entry is fetched and then cached.
            args = [TOOL, "--catalogue", db, "--site", server.url(), "--fetch", "#2000#%d" % len(CASES)]
            run = subprocess.run(args, cwd=work, capture_output=True, text=True, timeout=60)
            cached = catalogue_server.tree(work)
            check(run.returncode == 0 and run.stdout.splitlines()[-1:] == ["fetch ok %d bytes good.tap.zip" % len(good)]
                  and list(cached) == [os.path.join(".Vorlunex", "B", "BadAnswers[2000].zip")],
                  "a good file after them is cached", "%s %s %s" % (run.stdout, run.stderr, list(cached)))
    finally:
        server.close()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

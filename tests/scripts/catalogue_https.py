#!/usr/bin/env python3
"""The host rule over HTTPS: a file line "/127.0.0.1:PORT/..." is fetched from
https://127.0.0.1:PORT/... of a local server whose certificate (made with
openssl) is trusted through VORLUNEX_CA_FILE; without that trust, or with
another certificate's, the download is refused with "certificate not
trusted" and nothing is cached."""
import io
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import catalogue_server  # noqa: E402

BUILD = os.environ.get("BUILD_DIR", "build")
SOURCE = os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
TOOL = os.path.join(BUILD, "tools", "zxheadless")
MAKE = os.path.join(SOURCE, "scripts", "catalogue_make.py")
SKIP = 77


def main():
    if not shutil.which("openssl"):
        print("skipped: openssl is not available")
        return SKIP
    for v in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(v, None)
    failures = 0
    with tempfile.TemporaryDirectory() as tmp:
        cert, key = catalogue_server.certificate(tmp)
        other, _ = catalogue_server.certificate(tmp, "other")
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("secure.tap", bytes([19, 0, 0, 3]) + b"secure    " + bytes([1, 0, 0, 128, 0, 128, 0]))
        server = catalogue_server.Server({"/files/secure.tap.zip": archive.getvalue()}, tls=(cert, key))
        try:
            text = os.path.join(tmp, "text")
            with open(text, "w", newline="") as f:
                f.write("3000|1991|Secure Game|||A03,ZX-Spectrum 48K|||\r\n"
                        "/127.0.0.1:%d/files/secure.tap.zip|0|8|Tape image\r\n" % server.port)
            db = os.path.join(tmp, "secure.db")
            subprocess.run([sys.executable, MAKE, "--text", text, "-o", db], check=True, capture_output=True)
            cases = [
                ("the server's own certificate", cert, "fetch ok %d bytes secure.tap.zip" % len(archive.getvalue()), True),
                ("the system's authorities", None, "fetch failed: certificate not trusted", False),
                ("another certificate", other, "fetch failed: certificate not trusted", False),
            ]
            for what, ca, want, cached in cases:
                work = tempfile.mkdtemp(dir=tmp)
                env = dict(os.environ)
                env.pop("VORLUNEX_CA_FILE", None)
                if ca:
                    env["VORLUNEX_CA_FILE"] = ca
                r = subprocess.run([TOOL, "--catalogue", db, "--fetch", "#3000"], cwd=work, env=env,
                                   capture_output=True, text=True, timeout=60)
                files = catalogue_server.tree(work)
                ok = r.stdout.splitlines()[-1:] == [want] and (len(files) == 1) == cached
                print(("ok   " if ok else "FAIL ") + "trusting " + what)
                if not ok:
                    print(r.stdout, r.stderr, list(files))
                    failures += 1
            ok = server.count("/files/secure.tap.zip") == 1
            print(("ok   " if ok else "FAIL ") + "only the trusted connection asked for the file")
            if not ok:
                print(server.counts)
                failures += 1
        finally:
            server.close()
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

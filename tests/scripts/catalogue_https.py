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
TOOL = os.path.join(BUILD, "tools", "zxheadless")
SKIP = 77


def main():
    if not shutil.which("openssl"):
        print("skipped: openssl is not available")
        return SKIP
    catalogue_server.no_proxies()
    check = catalogue_server.Checks()
    with tempfile.TemporaryDirectory() as tmp:
        cert, key = catalogue_server.certificate(tmp)
        other, _ = catalogue_server.certificate(tmp, "other")
        archive = io.BytesIO()
        with zipfile.ZipFile(archive, "w") as z:
            z.writestr("secure.tap", bytes([19, 0, 0, 3]) + b"secure    " + bytes([1, 0, 0, 128, 0, 128, 0]))
        server = catalogue_server.Server({"/files/secure.tap.zip": archive.getvalue()}, tls=(cert, key))
        try:
            db = catalogue_server.catalogue("3000|1991|Secure Game|||A03,ZX-Spectrum 48K|||\r\n"
                                            "/127.0.0.1:%d/files/secure.tap.zip|0|8|Tape image\r\n" % server.port,
                                            os.path.join(tmp, "secure.db"))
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
                check(r.stdout.splitlines()[-1:] == [want] and (len(files) == 1) == cached, "trusting " + what,
                      "%s %s %s" % (r.stdout, r.stderr, list(files)))
            check(server.count("/files/secure.tap.zip") == 1, "only the trusted connection asked for the file",
                  server.counts)
        finally:
            server.close()
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

"""A small web server of the catalogue tests' own on 127.0.0.1 (port 0, so
the system picks a free one), run on a thread. It serves the files a test
gives it and a set of bad answers, and counts the requests per path.

Bad answers (by the end of the path, so "/pub/bad/404" is one too):
  /bad/404         status 404 with a body
  /bad/short       a body shorter than its Content-Length
  /bad/html        "<!DOCTYPE html>..." with status 200
  /bad/huge        1 GB made while it is sent, no length (ends with the connection)
  /bad/huge-length 1 GB made while it is sent, with its Content-Length
  /bad/stall       a few bytes of a longer body, then nothing for 30 s
  /bad/to-file     a redirect to file:///etc/hostname
"""
import http.server
import os
import ssl
import subprocess
import sys
import threading
import time

MAKE = os.path.join(os.environ.get("SOURCE_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")),
                    "scripts", "catalogue_make.py")


class Server:
    def __init__(self, files=None, tls=None):
        self.files = dict(files or {})
        self.counts = {}
        self.lock = threading.Lock()
        self.stop = threading.Event()
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.0"

            def log_message(self, *args):
                pass

            def send(self, status, body, headers=()):
                self.send_response(status)
                for k, v in headers:
                    self.send_header(k, v)
                if not any(k == "Content-Length" for k, _ in headers):
                    self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def stream(self, total, length):
                self.send_response(200)
                if length:
                    self.send_header("Content-Length", str(total))
                self.end_headers()
                block = b"\0" * (1 << 20)
                sent = 0
                try:
                    while sent < total and not owner.stop.is_set():
                        self.wfile.write(block)
                        sent += len(block)
                except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
                    pass

            def do_GET(self):
                path = self.path.split("?")[0]
                with owner.lock:
                    owner.counts[path] = owner.counts.get(path, 0) + 1
                if path in owner.files:
                    self.send(200, owner.files[path])
                    return
                if "/bad/" in path:
                    path = path[path.find("/bad/"):]
                if path == "/bad/404":
                    self.send(404, b"<html>not here</html>")
                elif path == "/bad/short":
                    self.send(200, b"0123456789", [("Content-Length", "1000")])
                elif path == "/bad/html":
                    self.send(200, b"<!DOCTYPE html><html><body>Please log in</body></html>")
                elif path == "/bad/huge":
                    self.stream(1 << 30, False)
                elif path == "/bad/huge-length":
                    self.stream(1 << 30, True)
                elif path == "/bad/stall":
                    self.send_response(200)
                    self.send_header("Content-Length", "100")
                    self.end_headers()
                    self.wfile.write(b"0123456789")
                    self.wfile.flush()
                    owner.stop.wait(30)
                elif path == "/bad/to-file":
                    self.send(302, b"", [("Location", "file:///etc/hostname")])
                else:
                    self.send(404, b"")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.httpd.daemon_threads = True
        if tls:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(tls[0], tls[1])
            self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def url(self):
        return "http://127.0.0.1:%d" % self.port

    def count(self, path):
        with self.lock:
            return self.counts.get(path, 0)

    def total(self):
        with self.lock:
            return sum(self.counts.values())

    def close(self):
        self.stop.set()
        self.httpd.shutdown()
        self.httpd.server_close()


def certificate(folder, name="server"):
    """A self-signed certificate for 127.0.0.1 made with openssl: (cert, key)."""
    cert = os.path.join(folder, name + ".pem")
    key = os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                    "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"],
                   check=True, capture_output=True)
    return cert, key


def tree(folder):
    """Every file under the folder with its bytes, by relative path."""
    out = {}
    for root, _, names in os.walk(folder):
        for n in names:
            p = os.path.join(root, n)
            with open(p, "rb") as f:
                out[os.path.relpath(p, folder)] = f.read()
    return out


def wait_until(test, seconds=5.0):
    end = time.time() + seconds
    while time.time() < end:
        if test():
            return True
        time.sleep(0.02)
    return test()


class Checks:
    """Prints "ok" or "FAIL" and what was checked (and the detail on a
    failure); result() is the script's exit code."""

    def __init__(self):
        self.failures = 0

    def __call__(self, ok, what, detail=""):
        print(("ok   " if ok else "FAIL ") + what, flush=True)
        if not ok:
            print(detail, flush=True)
            self.failures += 1
        return ok

    def result(self):
        return 1 if self.failures else 0


def no_proxies():
    """Downloads in the tests go straight to the local server."""
    for v in ("http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"):
        os.environ.pop(v, None)


def catalogue(text, path):
    """Writes the catalogue text (CR LF lines as given) into a Vorlunex.db at path."""
    with open(path + ".txt", "w", newline="") as f:
        f.write(text)
    subprocess.run([sys.executable, MAKE, "--text", path + ".txt", "-o", path], check=True, capture_output=True)
    return path

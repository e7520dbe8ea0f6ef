"""The other side of the chat lobby in tests: ngircd on 127.0.0.1 with a
configuration the test writes, a client that plays the other user, and a
bare server socket for lines no real server would send.

    server = irc_peers.Ngircd(folder)        # started; server.port
    fred = irc_peers.Client(server.port, "pyfred", "fred")
    fred.join("#vorlunex112")
    m = fred.wait(r":(zx\\d{22})!\\S+ JOIN :?#vorlunex112")
    server.stop()
"""
import os
import re
import signal
import socket
import subprocess
import time


def free_port():
    """A port nothing listens on at the moment (the kernel's choice)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Ngircd:
    """ngircd in the foreground (-n) on a free port of 127.0.0.1, ended by its
    pid. Nicks of up to 30 characters (the lobby's have 24); no PAM, ident
    or DNS look-ups, which would slow every connection down."""

    def __init__(self, folder, tries=5):
        self.proc = None
        for _ in range(tries):
            self.port = free_port()
            conf = os.path.join(folder, "ngircd-%d.conf" % self.port)
            with open(conf, "w") as f:
                f.write("[Global]\nName = irc.test.local\nInfo = test server\nListen = 127.0.0.1\n"
                        "Ports = %d\n[Limits]\nMaxNickLength = 30\n[Options]\nPAM = no\nIdent = no\nDNS = no\n"
                        % self.port)
            self.log_path = os.path.join(folder, "ngircd-%d.log" % self.port)
            self.log = open(self.log_path, "wb")
            self.proc = subprocess.Popen(["ngircd", "-n", "-f", conf], stdout=self.log, stderr=subprocess.STDOUT)
            # Ready once it says it listens; another process may have taken
            # the port in between, and then it ends: the next free one.
            end = time.time() + 60
            while time.time() < end and self.proc.poll() is None:
                if b"Now listening on" in open(self.log_path, "rb").read():
                    return
                time.sleep(0.1)
            self.stop()
        raise RuntimeError("ngircd did not start: " + open(self.log_path, "rb").read().decode("utf-8", "replace"))

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()


class Lines:
    """Lines read from a socket, CR LF or LF ended; wait() finds one that
    matches, keeping the ones after it."""

    def __init__(self, sock, answer_ping=True):
        self.sock = sock
        self.sock.settimeout(0.2)
        self.pending = b""
        self.seen = []
        self.answer_ping = answer_ping

    def send(self, data):
        self.sock.sendall(data if isinstance(data, bytes) else data.encode())

    def _read(self):
        try:
            data = self.sock.recv(65536)
        except socket.timeout:
            return True
        except OSError:
            return False
        if not data:
            return False
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            text = line.rstrip(b"\r").decode("utf-8", "replace")
            if self.answer_ping and text.startswith("PING "):
                self.send("PONG " + text[5:] + "\r\n")
            self.seen.append(text)
        return True

    def wait(self, pattern, seconds=60):
        """The first line from now on matching the pattern (its match), None
        when none came in time or the peer closed."""
        end = time.time() + seconds
        index = 0
        while True:
            while index < len(self.seen):
                m = re.search(pattern, self.seen[index])
                index += 1
                if m:
                    del self.seen[:index]
                    return m
            if time.time() > end or not self._read():
                return None


class Client(Lines):
    """A registered user of the server."""

    def __init__(self, port, nick, user):
        Lines.__init__(self, socket.create_connection(("127.0.0.1", port), timeout=30))
        self.nick = nick
        self.send("NICK %s\r\nUSER %s 0 * :%s\r\n" % (nick, user, user))
        if not self.wait(r"^:\S+ 001 ", 60):
            raise RuntimeError("the test client was not welcomed")

    def join(self, channel):
        self.send("JOIN %s\r\n" % channel)
        return self.wait(r"^:\S+ 366 %s " % re.escape(self.nick), 60)

    def close(self):
        self.sock.close()


class BareServer:
    """A listening socket on a free port: the test speaks for the server."""

    def __init__(self):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]

    def accept(self, seconds=120):
        """The next connection as Lines (PINGs left to the test), None when
        none came in time."""
        self.listener.settimeout(seconds)
        try:
            sock, _ = self.listener.accept()
        except socket.timeout:
            return None
        return Lines(sock, answer_ping=False)

    def close(self):
        self.listener.close()

#!/usr/bin/env python3
"""The chat lobby in the real program under Xvfb, against ngircd started here
on a free port of 127.0.0.1 and a Python client that plays the other user
(fred):

- started with --chat=1, the program joins "#vorlunex112" under a nick of
  "zx" and 22 digits; its panel counts 2 users; fred's PRIVMSG shows as a
  line of fred's colour and white text, and as the "txt:" console line;
  Right Shift + Return opens the chat box (a stand-in zenity on the search
  path answers "hello") and fred receives "PRIVMSG #vorlunex112 :hello";
- two programs started together both join, with different nicks;
- against a server socket of the test's own: the USER line of a hostile
  user name holds only its letters, digits, '_' and '-'; a PING is answered;
  a line of 5,000 bytes without a line feed does not stop the PING and the
  message after it;
- without a server: the "Warning" once, and ZX_LOBBY=0 in the settings
  written at exit.
"""
import os
import re
import stat
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import irc_peers  # noqa: E402  (ngircd, the other user, a bare server socket)
import program_window as pw  # noqa: E402  (the program in a fresh folder of its own)

check = pw.check
CHANNEL = "#vorlunex112"
NICK = r"zx\d{22}"
WARNING = "Warning: Cannot connect to multiplayer lobby server.\nPublic releases have no multiplayer support yet."
# The window at zoom 1: the users icon at ((384 - 16) / 2 - 8, 4), the count after it.
COUNT_REGION = (170, 0, 50, 20)


def settings(port):
    return pw.LOOKS + "ZX=48\nZX_LOBBYSERVER=127.0.0.1:%d\n" % port


def name_ink(name):
    """The ink of a sender's name: colour 1 + (FNV-1a of the name) mod 6."""
    h = 0xCBF29CE484222325
    for b in name.encode():
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    c = 1 + h % 6
    return "%02X%02X%02X" % (255 if c & 2 else 0, 255 if c >= 4 else 0, 255 if c & 1 else 0)


def stand_in_zenity(base):
    """A folder holding a "zenity" that answers every dialog with "hello"."""
    folder = os.path.join(base, "bin")
    os.makedirs(folder)
    path = os.path.join(folder, "zenity")
    with open(path, "w") as f:
        f.write("#!/bin/sh\necho hello\n")
    os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)
    return folder


def start(base, name, port, args=("--chat=1",)):
    folder = pw.fresh_folder(base, name, settings(port))
    run = pw.Program(folder, list(args))
    if not check(run.wait_window(), "%s: the window opens" % name):
        print(run.console())
    return run


def with_ngircd(base):
    server = irc_peers.Ngircd(base)
    try:
        fred = irc_peers.Client(server.port, "pyfred", "fred")
        check(fred.join(CHANNEL) is not None, "fred joins the channel")
        chatting(base, server, fred)
        twins(base, server, fred)
        fred.close()
    finally:
        server.stop()


def chatting(base, server, fred):
    saved_path = os.environ["PATH"]
    os.environ["PATH"] = stand_in_zenity(base) + os.pathsep + saved_path
    try:
        run = start(base, "chat", server.port)
    finally:
        os.environ["PATH"] = saved_path
    joined = fred.wait(r"^:(%s)!\S+ JOIN :?%s$" % (NICK, CHANNEL), 120)
    if not check(joined is not None, "the program joins %s as zx and 22 digits" % CHANNEL):
        print(run.console())
        run.terminate()
        return
    nick = joined.group(1)

    at = run.wait_text("\f2", 60, ink=pw.LABEL_INK, region=COUNT_REGION)
    check(at is not None, "the panel counts 2 users")

    fred.send("PRIVMSG %s :hello from fred\r\n" % CHANNEL)
    check(run.wait_console(r"txt: :hello from fred") is not None, "fred's message is the txt: console line")
    name_at = run.wait_text("fred", 30, ink=name_ink("fred"), region=(60, 10, 100, 30))
    check(name_at is not None, "fred's name shows in fred's colour")
    text_at = run.wait_text("hello from fred", 30, ink="FFFFFF", region=(60, 10, 324, 30))
    check(text_at is not None and name_at is not None and text_at[0] > name_at[0] and text_at[1] == name_at[1],
          "fred's message shows in white after the name (%s, %s)" % (name_at, text_at))

    run.focus()
    for _ in range(3):
        pw.subprocess.run(["xdotool", "keydown", "Shift_R"], check=True, timeout=30)
        time.sleep(0.2)
        run.keys("Return")
        pw.subprocess.run(["xdotool", "keyup", "Shift_R"], check=True, timeout=30)
        sent = fred.wait(r"^:%s!\S+ PRIVMSG %s :(.*)$" % (nick, CHANNEL), 20)
        if sent:
            break
    check(sent is not None and sent.group(1) == "hello",
          "Right Shift + Return: the chat box's answer reaches fred as PRIVMSG %s :hello (%s)"
          % (CHANNEL, sent and sent.group(1)))
    check(run.terminate() == 0, "chat: the program ends normally")


def twins(base, server, fred):
    runs = [start(base, "twin%d" % i, server.port) for i in (1, 2)]
    nicks = set()
    for _ in runs:
        m = fred.wait(r"^:(%s)!\S+ JOIN :?%s$" % (NICK, CHANNEL), 120)
        if m:
            nicks.add(m.group(1))
    check(len(nicks) == 2, "two programs started together both join, with different nicks (%s)" % sorted(nicks))
    for run in runs:
        run.terminate()


def hostile_server(base):
    bare = irc_peers.BareServer()
    saved = os.environ.get("USER")
    os.environ["USER"] = "e v\r\nQUIT\x01il_-%s"
    try:
        run = start(base, "bare", bare.port)
    finally:
        if saved is None:
            del os.environ["USER"]
        else:
            os.environ["USER"] = saved
    peer = bare.accept()
    if not check(peer is not None, "bare server: the program connects"):
        run.terminate()
        bare.close()
        return
    nick = peer.wait(r"^NICK (\S+)$", 60)
    user = peer.wait(r"^USER .*$", 60)
    check(nick is not None and re.fullmatch(NICK, nick.group(1)) is not None, "bare server: NICK zx and 22 digits")
    check(user is not None and user.group(0) == "USER evQUITil_-s test localhost :Vorlunexv1.16",
          "bare server: the USER line keeps the name's letters, digits, '_' and '-' (%s)" % (user and user.group(0)))
    peer.send(":fake 001 %s :Welcome\r\n" % (nick.group(1) if nick else "x"))
    check(peer.wait(r"^JOIN %s$" % CHANNEL, 60) is not None, "bare server: the welcome is answered by JOIN")

    peer.send("PING :first-token\r\n")
    check(peer.wait(r"^PONG :first-token$", 60) is not None, "bare server: a PING is answered")
    peer.send(b"x" * 5000)
    time.sleep(0.5)
    peer.send("\r\nPING :after-long\r\n:bob!~bob@h PRIVMSG %s :still here\r\n" % CHANNEL)
    check(peer.wait(r"^PONG :after-long$", 60) is not None,
          "bare server: after a 5,000-byte line without a line feed the next PING is answered")
    check(run.wait_console(r"txt: :still here") is not None,
          "bare server: the message after the long line arrives")
    run.terminate()
    bare.close()


def no_server(base):
    port = irc_peers.free_port()
    run = start(base, "alone", port)
    seen = run.wait_console(re.escape(WARNING), 60)
    check(seen is not None, "no server: the Warning is shown")
    # Frames go on: the panel is off, so the Warning does not come again.
    end = time.time() + 3
    while time.time() < end and run.alive():
        run.screenshot()
        time.sleep(0.3)
    check(run.console().count(WARNING) == 1, "no server: the Warning comes once (%d)" % run.console().count(WARNING))
    check(run.terminate() == 0, "no server: the program ends normally")
    check(pw.setting(run.folder, "ZX_LOBBY") == "0", "no server: ZX_LOBBY=0 in the settings written at exit")


def body(base):
    with_ngircd(base)
    hostile_server(base)
    no_server(base)


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("ngircd",)))

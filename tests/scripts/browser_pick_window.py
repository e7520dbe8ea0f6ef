#!/usr/bin/env python3
"""A pick in the game browser of the real program (own X server, the
catalogue and its files on the local server): Return on a title of the 'K'
tab posts ZXDB; its tape is downloaded once, kept in the title's cache
archive, and the game reaches its marker on the screen. After a restart the
same pick loads it again without a request."""
import os
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import browser_catalogue as bc  # noqa: E402
import catalogue_server  # noqa: E402
import program_window as pw  # noqa: E402

check = pw.check
K_TAB = 12


def pick_kite_runner(run, font, what):
    """Opens the browser on the 'K' tab, picks its fourth title (Kite Runner)
    with the keys; True when the marker shows."""
    run.focus()
    run.move(383, 302)
    run.keys("Escape")
    end_rows = []
    for _ in range(120):
        png = run.screenshot_png()
        end_rows = [t for _, t in bc.row_texts(png) if t] if png else []
        if end_rows[:4] == bc.K_ROWS:
            break
    if not check(end_rows[:4] == bc.K_ROWS, what + ": the 'K' tab is up (%s)" % end_rows[:4]):
        return False
    run.keys("Down", "Down", "Down", "Return")
    rows = run.wait_rows(font, lambda r: any(bc.MARKER in x for x in r), 120)
    return check(any(bc.MARKER in x for x in rows), what + ": the picked game runs to its marker\n" + pw.show(rows))


def body(base, font):
    catalogue_server.no_proxies()
    with tempfile.TemporaryDirectory() as tmp:
        server = catalogue_server.Server(bc.served_files(tmp))
        try:
            folder = bc.program_folder(base, "pick", server, "ZX_TABS=%d\n" % K_TAB)
            run = pw.Program(folder)
            if not check(run.wait_window(), "the window opens"):
                run.terminate()
                return
            pick_kite_runner(run, font, "first run")
            check(server.count(bc.TAPE_PATH) == 1, "the tape was downloaded once (%s)" % server.counts)
            check(run.terminate() == 0, "the program ends normally")
            cache = os.path.join(folder, ".Vorlunex", "K", "KiteRunner[61001].zip")
            ok = os.path.exists(cache)
            if ok:
                with zipfile.ZipFile(cache) as z:
                    ok = z.testzip() is None and "KiteRunner.tap.zip" in z.namelist()
            check(ok, "the tape is kept in %s" % os.path.relpath(cache, folder))

            requests = server.total()
            again = pw.Program(folder)
            if check(again.wait_window(), "the window opens again"):
                pick_kite_runner(again, font, "after a restart")
            check(server.total() == requests, "the second pick makes no request (%s)" % server.counts)
            check(again.terminate() == 0, "the second run ends normally")
        finally:
            server.close()


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",), models=(48,), needs_font=True))

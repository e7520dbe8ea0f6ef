#!/usr/bin/env python3
"""The game browser's lists in the real program (own X server, a catalogue of
a few hundred generated titles and the test's own, ZX_SITE at the local
server), read back with tools/uitext:

- Escape opens the browser on the 'K' tab (ZX_TABS): its titles in their sort
  order, "(?)" for the year 9999, the first author for a missing publisher,
  the alias for a title that does not begin with K;
- the search tab opens the Find box; 'elite' and Return list exactly the
  titles that hold it in a searched field; a typed '%s' is shown as it is;
- the "xxx" and "mia" terms switch to the adult, then the adult and missing
  titles; a click on a chip removes its term;
- Space bookmarks the selected title (.Vorlunex/Vorlunex.fav: 131,072 bytes,
  its word 1), Shift+Space moves its mark white, green, yellow, red, white;
  after a restart the bookmarks tab lists it.
"""
import os
import struct
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "lib"))
import browser_catalogue as bc  # noqa: E402
import catalogue_server  # noqa: E402
import program_window as pw  # noqa: E402

check = pw.check
K_TAB, BOOKMARKS, SEARCH = 12, 28, 29
CHIP = ((pw.W - 330) // 2 + 5, 19)


def rows_when(run, test, seconds=60):
    """Screenshots until test(rows) holds; the last rows either way."""
    return bc.read_until(run, bc.row_texts, test, seconds)


def texts(rows):
    return [t for _, t in rows if t]


def start(base, name, server):
    return bc.start(bc.program_folder(base, name, server, "ZX_TABS=%d\n" % K_TAB), name)


def open_k_tab(run, what):
    run.keys("Escape")
    rows = rows_when(run, lambda r: texts(r)[:4] == bc.K_ROWS)
    return check(texts(rows)[:4] == bc.K_ROWS, what + ": the 'K' tab in order (%s)" % texts(rows)[:6])


def lists_and_search(base, server):
    run = start(base, "lists", server)
    if not run:
        return
    if open_k_tab(run, "Escape"):
        check(len(texts(rows_when(run, lambda r: True, 5))) == 4, "the adult and missing K titles are hidden")

    # The search tab opens the Find box; 'elite' lists what holds it.
    run.click(*bc.tab_point(SEARCH))
    check(run.wait_text("Find:") is not None, "the search tab opens the Find box")
    run.type("elite")
    run.keys("Return")
    rows = rows_when(run, lambda r: [t.split("(")[0] for t in texts(r)] == bc.ELITE_TITLES)
    check([t.split("(")[0] for t in texts(rows)] == bc.ELITE_TITLES,
          "'elite' lists the titles holding it in title, tag, author, publisher, alias, genre (%s)" % texts(rows))
    run.type("%s")
    check(run.wait_text("Find:%s") is not None, "a typed '%s' is shown as it is")
    check(run.alive(), "and the program runs on")
    run.keys("Escape")

    # The class switches on the K tab (the chip of "elite" removed first).
    run.click(*bc.tab_point(K_TAB))
    run.click(*CHIP)
    rows = rows_when(run, lambda r: texts(r)[:4] == bc.K_ROWS)
    check(texts(rows)[:4] == bc.K_ROWS, "a click on the chip removes 'elite'")
    run.type("xxx")
    run.keys("Return")
    rows = rows_when(run, lambda r: texts(r) == ["Kiss Adult(1986)(X Soft)"])
    check(texts(rows) == ["Kiss Adult(1986)(X Soft)"], "'xxx' lists the adult K title alone (%s)" % texts(rows))
    run.type("mia")
    run.keys("Return")
    rows = rows_when(run, lambda r: texts(r) == ["Kinky Lost(1988)(Z Soft)"])
    check(texts(rows) == ["Kinky Lost(1988)(Z Soft)"], "'xxx' and 'mia': the adult missing title (%s)" % texts(rows))
    run.click(*CHIP)
    rows = rows_when(run, lambda r: texts(r) == ["Kilo Missing(1985)(Y Soft)"])
    check(texts(rows) == ["Kilo Missing(1985)(Y Soft)"], "'mia' alone: the missing title (%s)" % texts(rows))
    run.click(*CHIP)
    rows = rows_when(run, lambda r: texts(r)[:4] == bc.K_ROWS)
    check(texts(rows)[:4] == bc.K_ROWS, "without terms the K tab is as it was")
    check(run.terminate() == 0, "lists: the program ends normally")


def favourites(base, server):
    run = start(base, "favourites", server)
    if not run or not open_k_tab(run, "favourites"):
        if run:
            run.terminate()
        return
    fav = os.path.join(run.folder, ".Vorlunex", "Vorlunex.fav")
    run.keys("space")
    ok = catalogue_server.wait_until(lambda: os.path.exists(fav) and os.path.getsize(fav) == 131072, 20)
    if check(ok, "Space writes .Vorlunex/Vorlunex.fav with 131,072 bytes"):
        with open(fav, "rb") as f:
            words = struct.unpack("<65536H", f.read())
        check(words[61003] == 1 and sum(1 for w in words if w) == 1, "word 61003 (Kelp) is 1, the rest 0")
    # The first row's compatibility mark: white, green, yellow, red, white.
    expected = ["{7}\u2713", "{4}\u2713", "{6}\u2573", "{2}\u2573", "{7}\u2713"]
    seen = []
    for i, mark in enumerate(expected):
        if i:
            run.keys("shift+space")
        rows = rows_when(run, lambda r: mark in r[0][0] and "\\x12" in r[0][0], 20)
        seen.append(rows[0][0] if rows else "")
    check(all(m in s for m, s in zip(expected, seen)), "Shift+Space: white, green, yellow, red, white (%s)" % seen)
    check(run.terminate() == 0, "favourites: the program ends normally")

    again = bc.start(run.folder, "favourites after a restart")
    if again:
        again.keys("Escape")
        time.sleep(1)
        again.click(*bc.tab_point(BOOKMARKS))
        rows = rows_when(again, lambda r: texts(r) == ["Kelp(1987)(Kira Coder)"])
        check(texts(rows) == ["Kelp(1987)(Kira Coder)"], "after a restart the bookmarks tab lists it (%s)" % texts(rows))
        check(again.terminate() == 0, "favourites: the second run ends normally")


def body(base):
    catalogue_server.no_proxies()
    with tempfile.TemporaryDirectory() as tmp:
        server = catalogue_server.Server(bc.served_files(tmp))
        try:
            lists_and_search(base, server)
            favourites(base, server)
        finally:
            server.close()


if __name__ == "__main__":
    sys.exit(pw.main(__file__, body, tools=("pasmo",)))

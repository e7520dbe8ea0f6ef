#!/usr/bin/env python3
"""Writes a Vorlunex catalogue (Vorlunex.db): the catalogue text as one gzip
member whose stored name is "Vorlunex.db" and whose time is 0, so the same
input always gives the same bytes.

  catalogue_make.py --synthetic N [--seed S] [-o OUT]
      N made-up records (default 32000) covering every form the program
      reads: shared titles, titles beginning with digits, signs and letters
      outside ASCII, "X, The", II and 2, "128K", '%', aliases, empty
      publishers, year 9999, every availability letter (and none), adult
      flags, every machine, genre, role and file kind, empty and decimal
      ratings, tags, up to 15 authors and 43 file lines of every path form.
  catalogue_make.py --text FILE [-o OUT]
      wraps a catalogue text as it stands.
  catalogue_make.py --zxdb ZXDB_mysql.sql[.zip] [-o OUT]
      converts the public ZXDB database's MySQL script: its tables are read
      into an in-memory sqlite3 database (columns found by name in the
      CREATE TABLE lines) and every entry with an id of 1 to 65535, one of
      the Spectrum machine types below and at least one file becomes a record.

--plain writes the text itself instead of the gzip member. Python 3 and its
standard library only.
"""
import argparse
import gzip
import io
import random
import re
import sqlite3
import sys
import zipfile

MACHINES = [
    (1, "ZX-Spectrum 16K"), (2, "ZX-Spectrum 16K/48K"), (3, "ZX-Spectrum 48K"), (4, "ZX-Spectrum 48K/128K"),
    (5, "ZX-Spectrum 128K"), (7, "ZX-Spectrum 128 +2"), (8, "ZX-Spectrum 128 +3"), (9, "ZX-Spectrum 128 +2A/+3"),
    (10, "ZX-Spectrum 128 +2B"), (14, "Pentagon 128"),
]
ROLES = "?ACDGMSTVWX"
AVAILABILITY = ["A", "R", "D", "S", "N", "X", "?", ""]
KINDS = [
    (0, "Remote link"), (1, "Loading screen"), (2, "Running screen"), (4, "Inlay - Side"), (5, "Inlay - Front"),
    (6, "Inlay - Back"), (7, "Media scan"), (8, "Tape image"), (10, "Snapshot image"), (11, "Disk image"),
    (17, "Computer/ZX Interface 2 cartridge ROM image dump"), (18, "DOCK cartridge ROM image dump"),
    (22, "BUGFIX tape image"), (23, "Ripped in-game/theme music in AY format"),
    (27, "Bonus soundtrack(s) in MP3 format"), (28, "Instructions"), (29, "Scanned instructions"),
    (30, "Keyboard overlay"), (31, "Game map"), (33, "Code sheet"), (59, "Comic"), (63, "RZX playback file"),
    (74, "POK pokes file"),
]


def wrap(text):
    """The gzip member of the catalogue text: stored name Vorlunex.db, time 0."""
    out = io.BytesIO()
    with gzip.GzipFile(filename="Vorlunex.db", mode="wb", fileobj=out, mtime=0, compresslevel=9) as g:
        g.write(text)
    return out.getvalue()


# --- synthetic records ----------------------------------------------------------------

# Our own word lists (no real titles).
WORDS = ("Amber Arrow Basalt Beacon Bramble Cinder Cobalt Comet Copper Crater Delta Drift Dune Ember Falcon Fable "
         "Fern Flint Gale Garnet Glider Granite Harbour Hollow Indigo Iris Jade Jigsaw Kestrel Kettle Lantern Lark "
         "Lichen Marble Meadow Mosaic Nebula Nimbus Nutmeg Onyx Orchid Otter Pebble Pepper Prism Quarry Quartz "
         "Quill Raven Ripple Rocket Saffron Sable Signal Sprocket Talon Thimble Tundra Umber Upland Valve Velvet "
         "Vortex Walnut Willow Wombat Xylem Yarrow Yonder Zephyr Zircon Zigzag").split()
ENDINGS = "Quest Run Raid Rescue Panic Patrol Party Trek Zone Maze Mission Tower Island Escape Challenge Dash".split()
FOREIGN = ["\u00c9quipe", "\u00d8rsted", "\u00c4rger", "\u00c7a Va", "\u00dcber", "\u017b\u00f3\u0142w",
           "\u0420\u0430\u043a\u0435\u0442\u0430", "\u0394\u03ad\u03bb\u03c4\u03b1", "\u3064\u304d", "\u00d1and\u00fa"]
SIGNS = ["3D ", "1000 ", "2 ", "'Allo ", "(Not) ", "!", "...", "+", "[Demo] ", "\"", "007 ", "#"]
FIRST = "Ada Bo Cy Dee Eli Fay Gus Hal Ivo Jo Kit Lou Max Ned Ola Pip Quin Rae Sol Tam Uli Vic Wes Xan Yul Zed".split()
LAST = "Abbot Birch Crane Dale Earl Frost Grove Hart Irwin Jarvis Kemp Lowe Marsh Nash Orme Pike Quill Rowe Shaw Tate".split()
PUBLISHERS = ("Amberline Software", "Basalt Games", "Cobalt Byte", "Delta Micro", "Ember Soft", "Fable House",
              "Granite Ware", "Harbour Bits", "Indigo Labs", "Jade Arcade", "Kestrel", "Lantern Software",
              "Marble Micro", "Nebula Soft", "Onyx Interactive", "Pebble Games", "Quarry Works", "Raven Soft")
GENRES = [
    (1, "Adventure: Text"), (2, "Adventure: Graphic"), (4, "Arcade Game: Platform"), (7, "Arcade Game: Action"),
    (9, "Arcade Game: Shoot-em-up"), (12, "Arcade Game: Maze"), (15, "Puzzle"), (18, "Sport: Action"),
    (21, "Strategy: War"), (24, "Simulation"), (27, "Board Game"), (30, "Utility: Programming"), (33, "Demo"),
    (36, "Educational"), (39, "Compilation"),
]
TAGS = "Multiplayer Joystick Kempston Cursor Sinclair Protek Bugfix Hack Remake Unreleased Type-in Budget".split()
HOSTS = ["files.example.org", "mirror.example.net", "archive.example.com"]
EXTS = {8: ".tap.zip", 10: ".z80.zip", 11: ".dsk.zip", 17: ".rom.zip", 18: ".rom.zip", 22: ".tzx.zip",
        23: ".ay.zip", 27: ".mp3", 1: ".scr", 2: ".gif", 4: ".jpg", 5: ".jpg", 6: ".jpg", 7: ".jpg", 28: ".txt",
        29: ".jpg", 30: ".jpg", 31: ".png", 33: ".jpg", 59: ".jpg", 63: ".rzx.zip", 74: ".pok", 0: ".html"}


class Synth:
    def __init__(self, seed):
        self.r = random.Random(seed)
        self.titles = []

    def words(self, n):
        return " ".join(self.r.choice(WORDS) for _ in range(n))

    def title(self, i):
        r = self.r
        form = i % 23 if i < 23 else r.randrange(100)
        base = self.words(r.choice((1, 1, 2, 2, 2, 3))) + " " + r.choice(ENDINGS)
        if form == 0 and self.titles:
            return r.choice(self.titles)          # a title another record has too
        if form in (1, 2):
            return r.choice(SIGNS) + base
        if form == 3:
            return r.choice(FOREIGN) + " " + r.choice(ENDINGS)
        if form == 4:
            return base + ", The"
        if form == 5:
            return base + " II"
        if form == 6:
            return base + " 2"
        if form == 7:
            return base + " 128K"
        if form == 8:
            return r.choice(("100% ", "")) + base + r.choice((" 50%", "%"))
        if form == 9:
            return base + ": Part " + r.choice(("1", "2", "II"))
        if form == 10:
            return base + " - " + self.words(1)
        if form == 11:
            return base + " (" + str(r.randrange(1982, 1999)) + ")"
        return base

    def person(self):
        return self.r.choice(FIRST) + " " + self.r.choice(LAST)

    def file_name(self, title, id_):
        r = self.r
        plain = re.sub(r"[^A-Za-z0-9]", "", title) or "Game%d" % id_
        if r.random() < 0.3:
            plain = title.replace("/", " ").replace("|", " ")
        if r.random() < 0.1:
            plain += r.choice(("(MasterTape)", " (Side A)", " (1984)(%s)(Side B)" % r.choice(PUBLISHERS)))
        return plain

    def file_line(self, title, id_, kind, text, n=0):
        r = self.r
        name = self.file_name(title, id_) + EXTS[kind]
        letter = (title[:1].lower() if title[:1].isalpha() and title[:1].isascii() else "123")
        form = r.randrange(20)
        if form < 9:
            path = "/pub/sinclair/games/%s/%s" % (letter, name)
        elif form < 14:
            path = "/zxdb/sinclair/entries/%07d/%s" % (id_, name)
        elif form < 16:
            path = "/nvg/sinclair/games/%s/%s" % (letter, name)
        elif form < 18:
            path = "/%s/spectrum/%s" % (r.choice(HOSTS), name)
        else:
            path = "%s://%s/spectrum/%s" % (r.choice(("http", "https")), r.choice(HOSTS), name)
        if kind in (28, 29) and r.random() < 0.3:
            path = path.rsplit(".", 1)[0] + ".pdf"
        return "%s|%d|%d|%s" % (path, n, kind, text)

    def record(self, i, id_):
        r = self.r
        title = self.title(i)
        self.titles.append(title)
        alias = self.title(i + 1000) if r.random() < 0.12 else ""
        year = "9999" if r.random() < 0.06 else str(r.randrange(1982, 2024))
        publisher = "" if r.random() < 0.1 else r.choice(PUBLISHERS)
        letter = AVAILABILITY[i % len(AVAILABILITY)] if i < 64 else r.choices(AVAILABILITY, (70, 8, 8, 3, 3, 2, 4, 2))[0]
        adult = "X" if (i % 9 == 4 or r.random() < 0.02) else "0"
        number, machine = MACHINES[i % len(MACHINES)] if i < 64 else r.choice(MACHINES)
        rating = "" if r.random() < 0.45 else r.choice(("%d", "%.1f", "%.2f")) % (r.random() * 9 + 1)
        gnum, gtext = GENRES[i % len(GENRES)] if i < 64 else r.choice(GENRES)
        genre = "" if r.random() < 0.03 else "%d%s" % (gnum, gtext)
        tags = "".join("#" + t for t in r.sample(TAGS, r.choice((0, 0, 0, 1, 1, 2, 3))))
        line = "|".join((str(id_), year, title, alias, publisher, "%s%s%d,%s" % (letter, adult, number, machine),
                         rating, genre, tags))
        lines = [line]
        authors = 15 if i == 1 else min(15, int(r.expovariate(0.5)))
        if authors:
            lines.append("".join("@%s%s" % (ROLES[(i + k) % len(ROLES)] if i < 64 else r.choice(ROLES), self.person())
                                 for k in range(authors)))
        files = 43 if i == 1 else min(43, int(r.expovariate(1 / 5.0)))
        for k in range(files):
            kind, text = KINDS[(i + k) % len(KINDS)] if i < 64 or r.random() < 0.3 else r.choice(KINDS[7:13])
            n = r.choice((0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 10)) if kind == 31 else 0
            if kind == 31 and r.random() < 0.5:
                n = 0
            lines.append(self.file_line(title, id_, kind, text, n))
        return "".join(l + "\r\n" for l in lines)


def synthetic(count, seed):
    s = Synth(seed)
    ids = sorted(s.r.sample(range(1, 65536), count), reverse=True)
    return "".join(s.record(i, id_) for i, id_ in enumerate(ids)).encode("utf-8")


# --- the ZXDB MySQL script -------------------------------------------------------------

TABLES = {
    "entries": ("id", "title", "is_xrated", "machinetype_id", "genretype_id", "availabletype_id"),
    "releases": ("entry_id", "release_seq", "release_year"),
    "publishers": ("entry_id", "release_seq", "publisher_seq", "label_id"),
    "labels": ("id", "name"),
    "aliases": ("entry_id", "release_seq", "title"),
    "authors": ("entry_id", "author_seq", "label_id"),
    "roles": ("entry_id", "author_seq", "roletype_id"),
    "downloads": ("entry_id", "release_seq", "file_link", "filetype_id"),
    "filetypes": ("id", "text"),
    "machinetypes": ("id", "text"),
    "genretypes": ("id", "text"),
    "members": ("tag_id", "entry_id"),
    "tags": ("id", "name"),
    "scores": ("entry_id", "score"),
}

ESCAPES = {"0": "\0", "b": "\b", "n": "\n", "r": "\r", "t": "\t", "Z": "\x1a"}
VALUE = re.compile(r"\s*(?:(NULL)|'((?:[^'\\]|\\.|'')*)'|(-?[0-9]+(?:\.[0-9]+)?(?:[eE][-+]?[0-9]+)?))\s*", re.S)
INSERT = re.compile(r"INSERT\s+INTO\s+`?(\w+)`?\s*(?:\(([^)]*)\))?\s*VALUES\s*", re.I)
CREATE = re.compile(r"CREATE\s+TABLE\s+(?:IF\s+NOT\s+EXISTS\s+)?`?(\w+)`?\s*\(", re.I)
COLUMN = re.compile(r"\s*`(\w+)`")


def unescape(text):
    if "\\" not in text and "''" not in text:
        return text
    out, i = [], 0
    while i < len(text):
        c = text[i]
        if c == "\\" and i + 1 < len(text):
            out.append(ESCAPES.get(text[i + 1], text[i + 1]))
            i += 2
        elif c == "'" and text[i + 1:i + 2] == "'":
            out.append("'")
            i += 2
        else:
            out.append(c)
            i += 1
    return "".join(out)


def read_script(path):
    if path.lower().endswith(".zip"):
        with zipfile.ZipFile(path) as z:
            names = [n for n in z.namelist() if n.lower().endswith(".sql")]
            if not names:
                sys.exit("catalogue_make: %s holds no .sql file" % path)
            return z.read(names[0]).decode("utf-8", "replace")
    with open(path, "rb") as f:
        return f.read().decode("utf-8", "replace")


def parse_tuples(text, pos, table):
    """The rows of one INSERT from pos: a list of value lists, and where it ended."""
    rows = []
    while True:
        while text[pos:pos + 1].isspace():
            pos += 1
        if text[pos:pos + 1] != "(":
            sys.exit("catalogue_make: a value list of %s does not begin with '(' at byte %d" % (table, pos))
        pos += 1
        row = []
        while True:
            m = VALUE.match(text, pos)
            if not m:
                sys.exit("catalogue_make: a value of %s cannot be read at byte %d" % (table, pos))
            if m.group(1):
                row.append(None)
            elif m.group(2) is not None:
                row.append(unescape(m.group(2)))
            else:
                number = m.group(3)
                row.append(float(number) if "." in number or "e" in number.lower() else int(number))
            pos = m.end()
            sign = text[pos:pos + 1]
            pos += 1
            if sign == ",":
                continue
            if sign == ")":
                break
            sys.exit("catalogue_make: a value list of %s is not closed at byte %d" % (table, pos))
        rows.append(row)
        while text[pos:pos + 1].isspace():
            pos += 1
        sign = text[pos:pos + 1]
        pos += 1
        if sign == ",":
            continue
        if sign == ";" or sign == "":
            return rows, pos
        sys.exit("catalogue_make: the rows of %s are not separated at byte %d" % (table, pos))


def load_script(text):
    """The tables the conversion needs, in an in-memory sqlite3 database."""
    db = sqlite3.connect(":memory:")
    columns = {}
    for m in CREATE.finditer(text):
        name = m.group(1).lower()
        if name not in TABLES:
            continue
        cols = []
        for line in text[m.end():m.end() + 65536].splitlines():
            if line.strip().startswith(")"):
                break
            c = COLUMN.match(line)
            if c:
                cols.append(c.group(1).lower())
        columns[name] = cols
        missing = [c for c in TABLES[name] if c not in cols]
        if missing:
            sys.exit("catalogue_make: table %s has no column %s" % (name, ", ".join(missing)))
        db.execute("CREATE TABLE %s (%s)" % (name, ", ".join('"%s"' % c for c in cols)))
    if "entries" not in columns:
        sys.exit("catalogue_make: the script has no entries table")
    for name in TABLES:
        if name not in columns:
            db.execute("CREATE TABLE %s (%s)" % (name, ", ".join('"%s"' % c for c in TABLES[name])))
            columns[name] = list(TABLES[name])
    pos = 0
    while True:
        m = INSERT.search(text, pos)
        if not m:
            break
        name = m.group(1).lower()
        rows, pos = parse_tuples(text, m.end(), name)
        if name not in TABLES:
            continue
        cols = [c.strip().strip("`").lower() for c in m.group(2).split(",")] if m.group(2) else columns[name]
        sql = "INSERT INTO %s (%s) VALUES (%s)" % (name, ", ".join('"%s"' % c for c in cols), ", ".join("?" * len(cols)))
        good = [r for r in rows if len(r) == len(cols)]
        if len(good) != len(rows):
            sys.exit("catalogue_make: a row of %s does not have %d values" % (name, len(cols)))
        db.executemany(sql, good)
    return db


def clean(text, extra=""):
    """Field text: no line breaks, no separators."""
    text = "" if text is None else str(text)
    for c in "\r\n|" + extra:
        text = text.replace(c, " ")
    return text


def rating(score):
    if score is None or score == "":
        return ""
    text = "%.2f" % float(score)
    return text.rstrip("0").rstrip(".")


def convert(db):
    q = db.execute
    label = dict(q("SELECT id, name FROM labels"))
    machines = dict(q("SELECT id, text FROM machinetypes"))
    genres = dict(q("SELECT id, text FROM genretypes"))
    kinds = dict(q("SELECT id, text FROM filetypes"))
    tags = dict(q("SELECT id, name FROM tags"))
    keep = {n for n, _ in MACHINES}
    out = []
    entries = q("SELECT id, title, is_xrated, machinetype_id, genretype_id, availabletype_id FROM entries "
                "WHERE id BETWEEN 1 AND 65535 ORDER BY id DESC").fetchall()
    for id_, title, xrated, machine, genre, available in entries:
        if machine not in keep:
            continue
        files = []
        for link, seq, kind in q("SELECT file_link, release_seq, filetype_id FROM downloads WHERE entry_id = ? "
                                 "ORDER BY rowid", (id_,)):
            if not link or any(c in link for c in "|\r\n") or not (link.startswith("/") or link.startswith("http")):
                continue
            files.append("%s|%d|%d|%s" % (link, seq or 0, kind or 0, clean(kinds.get(kind, ""))))
        if not files:
            continue
        year = q("SELECT release_year FROM releases WHERE entry_id = ? AND release_seq = 0", (id_,)).fetchone()
        year = str(year[0]) if year and year[0] and 0 < int(year[0]) < 9999 else "9999"
        alias = ""
        for (a,) in q("SELECT title FROM aliases WHERE entry_id = ? ORDER BY release_seq, rowid", (id_,)):
            if a and a != title:
                alias = a
                break
        pub = q("SELECT label_id FROM publishers WHERE entry_id = ? AND release_seq = 0 ORDER BY publisher_seq",
                (id_,)).fetchone()
        publisher = label.get(pub[0], "") if pub else ""
        mfield = "%s%s%d,%s" % (available or "", "X" if xrated else "0", machine, clean(machines.get(machine, "")))
        score = q("SELECT score FROM scores WHERE entry_id = ? ORDER BY rowid", (id_,)).fetchone()
        gfield = "%d%s" % (genre, clean(genres.get(genre, ""))) if genre is not None else ""
        tfield = "".join("#" + clean(tags.get(t, ""), "#") for (t,) in
                         q("SELECT tag_id FROM members WHERE entry_id = ? ORDER BY tag_id", (id_,)))
        line = "|".join((str(id_), year, clean(title), clean(alias), clean(publisher), mfield,
                         rating(score[0] if score else None), gfield, tfield))
        items = []
        for seq, lab in q("SELECT author_seq, label_id FROM authors WHERE entry_id = ? ORDER BY author_seq", (id_,)):
            name = clean(label.get(lab, ""), "@")
            roles = [r for (r,) in q("SELECT roletype_id FROM roles WHERE entry_id = ? AND author_seq = ? "
                                     "ORDER BY roletype_id", (id_, seq))] or ["?"]
            items += ["@%s%s" % (r, name) for r in roles]
        lines = [line] + (["".join(items)] if items else []) + files
        out.append("".join(l + "\r\n" for l in lines))
    return "".join(out).encode("utf-8")


def main():
    p = argparse.ArgumentParser(description="Writes a Vorlunex catalogue (Vorlunex.db).")
    source = p.add_mutually_exclusive_group(required=True)
    source.add_argument("--synthetic", type=int, metavar="N", nargs="?", const=32000)
    source.add_argument("--text", metavar="FILE")
    source.add_argument("--zxdb", metavar="SCRIPT")
    p.add_argument("--seed", type=int, default=1)
    p.add_argument("--plain", action="store_true", help="write the text, not the gzip member")
    p.add_argument("-o", "--output", default="Vorlunex.db")
    a = p.parse_args()
    if a.synthetic is not None:
        if not 1 <= a.synthetic <= 65535:
            sys.exit("catalogue_make: --synthetic takes 1 to 65535 records")
        text = synthetic(a.synthetic, a.seed)
    elif a.text:
        with open(a.text, "rb") as f:
            text = f.read()
    else:
        text = convert(load_script(read_script(a.zxdb)))
    data = text if a.plain else wrap(text)
    with open(a.output, "wb") as f:
        f.write(data)
    print("catalogue_make: %s: %d bytes of text, %d written" % (a.output, len(text), len(data)))


if __name__ == "__main__":
    main()

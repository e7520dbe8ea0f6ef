#!/usr/bin/env python3
"""scripts/catalogue_make.py: --synthetic 20273 gives about the built-in
catalogue's 9,595,501 bytes of text with every form the program reads; two
runs give the same bytes; the container is the one the program takes (and
zxheadless loads it); --text wraps a text as it stands; a small ZXDB MySQL
script (every table the conversion reads, a title with \\') converts to the
exact text expected."""
import gzip
import os
import re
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

MACHINES = ["ZX-Spectrum 16K", "ZX-Spectrum 16K/48K", "ZX-Spectrum 48K", "ZX-Spectrum 48K/128K", "ZX-Spectrum 128K",
            "ZX-Spectrum 128 +2", "ZX-Spectrum 128 +3", "ZX-Spectrum 128 +2A/+3", "ZX-Spectrum 128 +2B",
            "Pentagon 128"]
KINDS = {0: "Remote link", 1: "Loading screen", 2: "Running screen", 4: "Inlay - Side", 5: "Inlay - Front",
         6: "Inlay - Back", 7: "Media scan", 8: "Tape image", 10: "Snapshot image", 11: "Disk image",
         17: "Computer/ZX Interface 2 cartridge ROM image dump", 18: "DOCK cartridge ROM image dump",
         22: "BUGFIX tape image", 23: "Ripped in-game/theme music in AY format",
         27: "Bonus soundtrack(s) in MP3 format", 28: "Instructions", 29: "Scanned instructions",
         30: "Keyboard overlay", 31: "Game map", 33: "Code sheet", 59: "Comic", 63: "RZX playback file",
         74: "POK pokes file"}

ZXDB_SCRIPT = r"""-- A small ZXDB-like script in the layout of the public database's MySQL dump.
SET NAMES utf8mb4;
DROP TABLE IF EXISTS `machinetypes`;
CREATE TABLE `machinetypes` (
  `id` tinyint(4) NOT NULL,
  `text` varchar(50) NOT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `machinetypes` VALUES (3,'ZX-Spectrum 48K'),(5,'ZX-Spectrum 128K'),(20,'Timex TS2068');
CREATE TABLE `genretypes` (
  `id` tinyint(4) NOT NULL,
  `text` varchar(50) NOT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB;
INSERT INTO `genretypes` VALUES (7,'Arcade Game: Action'),(15,'Puzzle');
CREATE TABLE `filetypes` (
  `id` tinyint(4) NOT NULL,
  `text` varchar(100) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `filetypes` VALUES (0,'Remote link'),(1,'Loading screen'),(8,'Tape image'),(22,'BUGFIX tape image');
CREATE TABLE `entries` (
  `id` int(11) NOT NULL,
  `title` varchar(250) NOT NULL,
  `is_xrated` tinyint(1) NOT NULL DEFAULT '0',
  `machinetype_id` tinyint(4) DEFAULT NULL,
  `maxplayers` tinyint(4) NOT NULL DEFAULT '1',
  `genretype_id` tinyint(4) DEFAULT NULL,
  `availabletype_id` char(1) DEFAULT NULL,
  `comments` text,
  PRIMARY KEY (`id`),
  KEY `fk_entry_machinetype` (`machinetype_id`),
  CONSTRAINT `fk_entry_machinetype` FOREIGN KEY (`machinetype_id`) REFERENCES `machinetypes` (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
INSERT INTO `entries` VALUES (30,'Knight\'s Quest',0,3,1,7,'A','A note; with (parens), \"quotes\" and \\ a backslash');
INSERT INTO `entries` VALUES (31,'Adult Thing',1,5,1,NULL,NULL,NULL),(32,'Timex Only',0,20,1,7,'A',NULL),
(33,'No Files',0,3,1,7,'A',NULL),(70000,'Id Too High',0,3,1,7,'A',NULL),(34,'Pipe | Title\nNext',0,3,2,15,'D','');
CREATE TABLE `releases` (
  `entry_id` int(11) NOT NULL,
  `release_seq` smallint(6) NOT NULL,
  `release_year` smallint(6) DEFAULT NULL,
  `release_month` smallint(6) DEFAULT NULL
) ENGINE=InnoDB;
INSERT INTO `releases` VALUES (30,0,1985,NULL),(30,1,1990,NULL),(34,0,1990,5),(31,1,1999,NULL);
CREATE TABLE `labels` (
  `id` int(11) NOT NULL,
  `name` varchar(100) NOT NULL,
  `labeltype_id` char(1) DEFAULT NULL
) ENGINE=InnoDB;
INSERT INTO `labels` VALUES (100,'Ultra Soft','+'),(101,'Later Soft','+'),(200,'Ann Coder','-'),(201,'Bob Painter','-');
CREATE TABLE `publishers` (
  `entry_id` int(11) NOT NULL,
  `release_seq` smallint(6) NOT NULL,
  `publisher_seq` tinyint(4) NOT NULL,
  `label_id` int(11) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `publishers` VALUES (30,1,1,101),(30,0,2,101),(30,0,1,100);
CREATE TABLE `aliases` (
  `entry_id` int(11) NOT NULL,
  `release_seq` smallint(6) NOT NULL,
  `language_id` char(2) NOT NULL,
  `title` varchar(250) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `aliases` VALUES (30,0,'en','Knight\'s Quest'),(30,0,'es','La Busqueda');
CREATE TABLE `authors` (
  `entry_id` int(11) NOT NULL,
  `author_seq` tinyint(4) NOT NULL,
  `label_id` int(11) NOT NULL,
  `team_id` int(11) DEFAULT NULL
) ENGINE=InnoDB;
INSERT INTO `authors` VALUES (30,2,201,NULL),(30,1,200,NULL);
CREATE TABLE `roles` (
  `entry_id` int(11) NOT NULL,
  `author_seq` tinyint(4) NOT NULL,
  `roletype_id` char(1) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `roles` VALUES (30,1,'G'),(30,1,'C');
CREATE TABLE `downloads` (
  `id` int(11) NOT NULL,
  `entry_id` int(11) DEFAULT NULL,
  `release_seq` smallint(6) DEFAULT NULL,
  `file_link` varchar(250) NOT NULL,
  `file_size` int(11) DEFAULT NULL,
  `filetype_id` tinyint(4) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `downloads` VALUES (1,30,0,'/pub/sinclair/games/k/KnightsQuest.tap.zip',1234,8),
(2,30,0,'/pub/sinclair/screens/load/k/scr/KnightsQuest.scr',6912,1),(3,30,1,'https://example.org/kq.html',NULL,0),
(4,30,0,'/pub/bad|link.tap',10,8),(5,31,0,'/zxdb/sinclair/entries/0000031/Adult.tzx.zip',NULL,22),
(6,32,0,'/pub/timex.tap',NULL,8),(7,34,0,'/pub/p.tap',NULL,8),(8,70000,0,'/pub/high.tap',NULL,8);
CREATE TABLE `tags` (
  `id` int(11) NOT NULL,
  `name` varchar(100) NOT NULL,
  `tagtype_id` char(1) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `tags` VALUES (3,'Budget','F'),(5,'Multiplayer','F');
CREATE TABLE `members` (
  `tag_id` int(11) NOT NULL,
  `entry_id` int(11) NOT NULL,
  `member_seq` smallint(6) DEFAULT NULL
) ENGINE=InnoDB;
INSERT INTO `members` VALUES (5,30,1),(3,30,2);
CREATE TABLE `scores` (
  `website_id` tinyint(4) NOT NULL,
  `entry_id` int(11) NOT NULL,
  `score` decimal(5,2) NOT NULL,
  `votes` int(11) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `scores` VALUES (1,30,7.456,12),(1,34,8.00,3);
CREATE TABLE `hosts` (
  `id` int(11) NOT NULL,
  `title` varchar(100) NOT NULL
) ENGINE=InnoDB;
INSERT INTO `hosts` VALUES (1,'Not read; it holds a \'quote\' too');
"""

ZXDB_TEXT = ("34|1990|Pipe   Title Next|||D03,ZX-Spectrum 48K|8|15Puzzle|\r\n"
             "/pub/p.tap|0|8|Tape image\r\n"
             "31|9999|Adult Thing|||X5,ZX-Spectrum 128K|||\r\n"
             "/zxdb/sinclair/entries/0000031/Adult.tzx.zip|0|22|BUGFIX tape image\r\n"
             "30|1985|Knight's Quest|La Busqueda|Ultra Soft|A03,ZX-Spectrum 48K|7.46|7Arcade Game: Action|#Budget#Multiplayer\r\n"
             "@CAnn Coder@GAnn Coder@?Bob Painter\r\n"
             "/pub/sinclair/games/k/KnightsQuest.tap.zip|0|8|Tape image\r\n"
             "/pub/sinclair/screens/load/k/scr/KnightsQuest.scr|0|1|Loading screen\r\n"
             "https://example.org/kq.html|1|0|Remote link\r\n")


def make(*args):
    return subprocess.run([sys.executable, MAKE] + list(args), check=True, capture_output=True, text=True)


def records(text):
    """(record line fields, author line or "", file lines) for every record."""
    out = []
    for line in text.split("\r\n")[:-1]:
        if line.startswith(("@", "/", "http:/", "https:/")):
            if line.startswith("@"):
                out[-1][1] = line
            else:
                out[-1][2].append(line)
        else:
            out.append([line.split("|"), "", []])
    return out


def synthetic_forms(text):
    """The forms the synthetic catalogue must hold, each with whether it does."""
    recs = records(text)
    fields = [r[0] for r in recs]
    ids = [int(f[0]) for f in fields]
    titles = [f[2] for f in fields]
    machine = [f[5] for f in fields]
    files = [l for r in recs for l in r[2]]
    roles = {item[0] for r in recs for item in r[1].split("@")[1:]}
    kinds = {(int(l.split("|")[2]), l.split("|")[3]) for l in files}
    return {
        "nine fields in every record line": all(len(f) == 9 for f in fields),
        "ids below 65536, descending, sparse": ids == sorted(ids, reverse=True) and len(set(ids)) == len(ids) and
        max(ids) < 65536 and min(ids) >= 1 and max(ids) - min(ids) > len(ids),
        "shared titles": len(set(titles)) < len(titles),
        "titles beginning with a digit": any(t[:1].isdigit() for t in titles),
        "titles beginning with a sign": any(t[:1] in "'(!.+[\"#" for t in titles),
        "titles beginning outside ASCII": any(t and ord(t[0]) > 127 for t in titles),
        "titles ending \", The\"": any(t.endswith(", The") for t in titles),
        "titles ending II and 2": any(t.endswith(" II") for t in titles) and any(t.endswith(" 2") for t in titles),
        "titles with 128K": any("128K" in t for t in titles),
        "titles with %": any("%" in t for t in titles),
        "aliases": any(f[3] for f in fields),
        "empty publishers": any(not f[4] for f in fields),
        "year 9999": any(f[1] == "9999" for f in fields),
        "every availability letter and none": {m[:2] for m in machine} >= {"A0", "R0", "D0", "S0", "N0", "X0", "?0"}
        and any(re.match(r"0[0-9]+,", m) for m in machine),
        "adult flags": any(m[1:2] == "X" for m in machine),
        "every machine": {m.split(",", 1)[1] for m in machine} == set(MACHINES),
        "genres": len({f[7] for f in fields}) >= 10 and any(not f[7] for f in fields),
        "every role": roles == set("?ACDGMSTVWX"),
        "every file kind": kinds == set(KINDS.items()),
        "empty and decimal ratings": any(not f[6] for f in fields) and any("." in f[6] for f in fields) and
        any(f[6].isdigit() for f in fields),
        "tags": any(f[8].startswith("#") for f in fields),
        "up to 15 authors": max(len(r[1].split("@")) - 1 for r in recs) == 15,
        "up to 43 file lines": max(len(r[2]) for r in recs) == 43,
        "/pub/, /zxdb/, /nvg/ and host paths": all(any(l.startswith(p) for l in files) for p in ("/pub/", "/zxdb/", "/nvg/"))
        and any(re.match(r"/[a-z]+\.example\.[a-z]+/", l) for l in files),
        "http:/ and https:/ forms": any(l.startswith("http:/") for l in files) and any(l.startswith("https:/") for l in files),
        ".pdf files": any(l.split("|")[0].endswith(".pdf") for l in files),
    }


def main():
    check = catalogue_server.Checks()

    with tempfile.TemporaryDirectory() as tmp:
        a, b, c = (os.path.join(tmp, n) for n in ("a.db", "b.db", "c.db"))
        make("--synthetic", "20273", "-o", a)
        make("--synthetic", "20273", "-o", b)
        make("--synthetic", "20273", "--seed", "2", "-o", c)
        data = open(a, "rb").read()
        check(data == open(b, "rb").read(), "two runs give identical files")
        check(data != open(c, "rb").read(), "another seed gives another catalogue")
        check(data[:4] == b"\x1f\x8b\x08\x08" and data[4:8] == b"\0\0\0\0" and data[10:22] == b"Vorlunex.db\0",
              "a gzip member named Vorlunex.db, time 0", data[:24])
        text = gzip.decompress(data)
        check(abs(len(text) - 9595501) <= 959550, "20,273 records give about 9,595,501 bytes (%d)" % len(text))
        for what, ok in synthetic_forms(text.decode("utf-8")).items():
            check(ok, "synthetic: " + what)
        if os.path.exists(TOOL):
            r = subprocess.run([TOOL, "--catalogue", a], capture_output=True, text=True, timeout=60)
            m = re.match(r"catalogue (\d+) keys$", r.stdout.strip())
            check(r.returncode == 0 and m and 40000 < int(m.group(1)) < 60000, "zxheadless loads it", r.stdout + r.stderr)

        plain = os.path.join(tmp, "plain.txt")
        open(plain, "wb").write(b"1|1984|T|||||||\r\n/p.tap|0|8|Tape image\r\n")
        make("--text", plain, "-o", a)
        check(gzip.decompress(open(a, "rb").read()) == open(plain, "rb").read(), "--text wraps the text as it stands")

        script = os.path.join(tmp, "ZXDB_mysql.sql")
        open(script, "w", encoding="utf-8").write(ZXDB_SCRIPT)
        make("--zxdb", script, "--plain", "-o", a)
        got = open(a, "rb").read().decode("utf-8")
        check(got == ZXDB_TEXT, "the ZXDB script converts to the expected text", repr(got))
        zipped = os.path.join(tmp, "ZXDB_mysql.sql.zip")
        with zipfile.ZipFile(zipped, "w", zipfile.ZIP_DEFLATED) as z:
            z.write(script, "ZXDB_mysql.sql")
        make("--zxdb", zipped, "-o", b)
        check(gzip.decompress(open(b, "rb").read()).decode("utf-8") == ZXDB_TEXT, "the zipped script converts the same")
        bad = os.path.join(tmp, "bad.sql")
        open(bad, "w").write(ZXDB_SCRIPT.replace("`machinetype_id` tinyint(4) DEFAULT NULL,", ""))
        r = subprocess.run([sys.executable, MAKE, "--zxdb", bad, "-o", c], capture_output=True, text=True)
        check(r.returncode != 0 and "entries has no column machinetype_id" in r.stderr, "a missing column is named",
              r.stderr)
    return check.result()


if __name__ == "__main__":
    sys.exit(main())

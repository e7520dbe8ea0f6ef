// Seeds of the catalogue targets: a catalogue text with every kind of line
// and field, a container of it, and downloads as servers deliver them.
#include <unistd.h>

#include "archive_fixtures.h"
#include "seeds.h"

// Writes one catalogue text both plain and gzipped, then one small tape bare and in several
// wrappings, so those downloads differ in the container and not in the content.
static bytes seeds_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

void seeds_catalogue(void)
{
    // The records cover the highest 16-bit number, empty fields, UTF-8 titles and files given by
    // path or by full address. The literal is split before "dz" because d is a hex digit and would
    // be read as part of the escape \xB3.
    std::string text =
        "65535|1984|Elite|Elite II|Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|#Space#Trade\r\n"
        "@CIan Bell@DDavid Braben@?Someone\r\n"
        "/pub/sinclair/games/e/Elite.tap.zip|0|8|Tape image\r\n"
        "/zxdb/sinclair/entries/0065535/Elite (Side B).tzx.zip|0|22|BUGFIX tape image\r\n"
        "https://files.example.org/elite.z80.zip|0|10|Snapshot image\r\n"
        "/nvg/games/elite.scr|0|1|Loading screen\r\n"
        "/x/manual.pdf|0|28|Instructions\r\n"
        "300|9999|100% Fun, The|||R0X5,ZX-Spectrum 128K||15Puzzle|\r\n"
        "/files.example.org/fun.sna.zip|2|10|Snapshot image\r\n"
        "299|1985|\xC3\x84rger 128K|\xC5\x81\xC3\xB3" "dz||?09,ZX-Spectrum 128 +2A/+3|7.25||\r\n"
        "298|1986|'Allo Moon 2|||014,Pentagon 128|||#x\r\n"
        "/pub/m (MasterTape).tap.zip|0|8|Tape image\r\n";
    seeds_put("catalogue", "records.txt", seeds_bytes(text));
    seeds_put("download", "container.db", gzip_member(seeds_bytes(text), "Vorlunex.db"));

    bytes tap = seeds_small_tap();
    seeds_put("download", "plain.tap", tap);
    seeds_put("download", "game.zip", seeds_zip_of("game.tap", tap));
    seeds_put("download", "game.tap.gz", gzip_member(tap, "game.tap"));
    seeds_put("download", "zip-in-gzip.gz", gzip_member(seeds_zip_of("game.tap", tap), "game.zip"));
    // The readme comes first, so the tape is not the first member here.
    seeds_put("download", "game.rar", rar4_stored({{"readme.txt", bytes(20, 'r')}, {"game.tap", tap}}));
    seeds_put("download", "game5.rar", rar5_stored({{"game.tap", tap}}));
}

// Seeds of the catalogue targets: a catalogue text with every kind of line
// and field, a container of it, downloads as servers deliver them, and the
// browser's favourites tables, sidecars and thumbnail sources.
#include <unistd.h>

#include "archive_fixtures.h"
#include "host/bitmap.h"
#include "seeds.h"

static bytes seeds_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

void seeds_catalogue(void)
{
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
    seeds_put("browser", "records.txt", seeds_bytes(text));
    seeds_put("download", "container.db", gzip_member(seeds_bytes(text), "Vorlunex.db"));

    bytes tap = seeds_small_tap();
    seeds_put("download", "plain.tap", tap);
    seeds_put("download", "game.zip", seeds_zip_of("game.tap", tap));
    seeds_put("download", "game.tap.gz", gzip_member(tap, "game.tap"));
    seeds_put("download", "zip-in-gzip.gz", gzip_member(seeds_zip_of("game.tap", tap), "game.zip"));
    seeds_put("download", "game.rar", rar4_stored({{"readme.txt", bytes(20, 'r')}, {"game.tap", tap}}));
    seeds_put("download", "game5.rar", rar5_stored({{"game.tap", tap}}));

    // Favourites: a whole table with a few words, a short one; sidecars.
    bytes table(131072, 0);
    table[2 * 65535] = 0x31, table[2 * 100] = 1, table[2 * 100 + 1] = 0x5A;
    seeds_put("favourites", "table.fav", table);
    seeds_put("favourites", "short.fav", bytes(100, 0x11));
    seeds_put("favourites", "sidecar.db", seeds_bytes("16899"));

    // Thumbnail sources: screens with and without FLASH, a PNG.
    bytes screen(6912, 0xAA);
    for (int i = 6144; i < 6912; i++) screen[i] = (uint8_t)(i & 0xFF);
    seeds_put("thumbnail", "flash.scr", screen);
    bytes steady = screen;
    for (int i = 6144; i < 6912; i++) steady[i] &= 0x7F;
    steady.resize(6976, 0);
    seeds_put("thumbnail", "steady.scr", steady);
    Tigr *b = tigrBitmap(40, 30);
    for (int i = 0; i < 40 * 30; i++) b->pix[i] = tigr_from_u32(0xFF000000u | (uint32_t)(i * 2654435761u));
    size_t png_size = 0;
    uint8_t *png = bitmap_png_encode(b, &png_size);
    if (png) seeds_put("thumbnail", "shot.png", bytes(png, png + png_size));
    free(png);
    bitmap_free(b);
}

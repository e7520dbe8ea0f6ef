// Hostile input to the game browser's readers, in the sanitizer build:
// favourites files and sidecars of any size and content, thumbnail sources
// (damaged pictures and screens, headers claiming huge sizes) made into
// pictures by the worker's job, damaged catalogue records listed and shown by
// the catalogue screen, and a folder of odd names and sidecars on the local
// screen. No fault, no read out of bounds, no hang.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "browser_fixture.h"
#include "catalogue/thumb.h"
#include "picture_fixture.h"
#include "catalogue/zxdb_fetch.h"
#include "host/bitmap.h"
#include "host/file.h"

namespace {

// Drives the browser's readers with awkward files, pictures, records and names, chosen by hand or
// made by generators with constant seeds, so the inputs repeat from run to run. damaged() turns
// one seed into many variants for the thumbnail and catalogue tests, which pass round 0 through
// unchanged. Those two tests also replace the global thumb_fetch_hook, so that pictures come from
// memory or not at all, and put zxdb_fetch back at the end.
std::string damaged(const std::string &seed, std::mt19937 &rng)
{
    std::string b = seed;
    int flips = 1 + rng() % 8;
    for (int f = 0; f < flips && !b.empty(); f++) {
        size_t at = rng() % b.size();
        // One change in three writes a character that records, paths or format strings give a
        // meaning to, so fields and lines split or merge; the others flip a single bit.
        if (rng() % 3 == 0) b[at] = "|@/\r\n#0*%~"[rng() % 10];
        else b[at] ^= (char)(1u << (rng() % 8));
    }
    // One variant in four is also cut, to a length from 0 to its full size. The + 1 includes the
    // full size and avoids a remainder by zero when b is empty.
    if (rng() % 4 == 0) b.resize(rng() % (b.size() + 1));
    return b;
}

// A GIF header claiming w x h with a tiny image after it.
std::string gif_claiming(int w, int h)
{
    std::string g = "GIF89a";
    // Sizes go low byte first: 4097 is written as 01 10, and 65535 as FF FF.
    g += (char)(w & 0xFF), g += (char)(w >> 8), g += (char)(h & 0xFF), g += (char)(h >> 8);
    // The explicit lengths keep the NUL bytes, where a string built from a bare literal would end.
    g += std::string("\x80\x00\x00", 3) + std::string(6, '\0');
    g += ",";
    g += std::string(4, '\0');
    // The image repeats the claimed size although a few bytes of data follow, so a decoder must
    // not expect w * h pixels to arrive.
    g += (char)(w & 0xFF), g += (char)(w >> 8), g += (char)(h & 0xFF), g += (char)(h >> 8);
    g += std::string("\x00\x02\x02\x44\x01\x00;", 7);
    return g;
}

struct BrowserHostile : BrowserTest {};

TEST_F(BrowserHostile, FavouritesFilesAndSidecarsOfAnyShape)
{
    std::mt19937 rng(3);
    // Lengths on both sides of 131072, which is 2 * 65536, as well as empty, tiny and far too
    // long.
    const size_t sizes[] = {0, 1, 3, 99, 131071, 131072, 131073, 400000};
    for (size_t n : sizes) {
        std::string bytes(n, 0);
        for (auto &c : bytes) c = (char)rng();
        put(FAV_PATH, bytes);
        fav_reset();
        long sum = 0;
        // The ids run past both ends of the 16-bit range, so negative ones and 65536 are looked up
        // too.
        for (int id = -2; id <= 65537; id++) sum += fav_get(id);
        EXPECT_GE(sum, 0);
        fav_set(65535, 0x31);
        // One fav_set must bring the file to its full size, whether it was shorter or longer
        // before.
        EXPECT_EQ(get(FAV_PATH).size(), 131072u) << n;
        // The sidecar takes a shorter piece of the same noise: 131071 % 5000 gives 1071 bytes,
        // 400000 % 5000 gives an empty file.
        put("game.tap.db", bytes.substr(0, n % 5000));
        (void)sidecar_read(at("game.tap").c_str());
    }
    // A sign without digits, numbers beyond an int (-2147483649 is one below the least), a hex
    // prefix, leading spaces, control bytes and printf conversions.
    const char *texts[] = {"", "-", "+", "99999999999999999999999", "-2147483649", "0x10", "  7", "\x01\x02", "%n%s"};
    for (const char *t : texts) {
        put("x.tap.db", t);
        (void)sidecar_read(at("x.tap").c_str());
        (void)db_read_path(at("x.tap.db").c_str());
    }
}

TEST_F(BrowserHostile, ThumbnailSourcesOfAnyShape)
{
    // Static because a lambda without captures, as a plain function pointer needs, can still name
    // it.
    static std::string source;
    thumb_fetch_hook = [](const zxdb_entry *, const char *, size_t *size) -> uint8_t * {
        *size = source.size();
        // The extra byte keeps the request above zero when damage has emptied the source.
        uint8_t *copy = (uint8_t *)malloc(source.size() + 1);
        memcpy(copy, source.data(), source.size());
        return copy;
    };
    // 6912 bytes is a whole Spectrum screen, 6144 of bitmap and 768 of attributes; 6911 is one
    // short. The last two are file signatures with nothing behind them.
    std::vector<std::string> seeds = {random_png(40, 30, 1), random_png(300, 200, 2), gif_claiming(20, 10),
                                      gif_claiming(65535, 65535), gif_claiming(4097, 2), std::string(6912, '\x81'),
                                      std::string(12288, '\xff'), std::string(6911, 'x'), "BM", "\x89PNG\r\n\x1a\n"};
    std::string claim = random_png(30, 20, 3);
    // A PNG chunk holds its length, high byte first, in the four bytes before its type, hence the
    // - 4.
    claim.replace(claim.find("IDAT") - 4, 4, std::string("\x60\x00\x00\x00", 4));   // a chunk of 1.5 GB
    seeds.push_back(claim);
    std::string screen(6912, 0);
    // Fills the attributes with 0x80 to 0xFF six times over, so the flash bit is set in each cell.
    for (int i = 6144; i < 6912; i++) screen[i] = (char)(0x80 | (i & 0x7F));
    seeds.push_back(screen);
    const char *record = "9|1984|T||P|A03,ZX-Spectrum 48K|||\r\n/pub/s.scr|0|1|Loading screen\r\n";
    std::mt19937 rng(7);
    for (const auto &seed : seeds)
        for (int round = 0; round < 40; round++) {
            source = round ? damaged(seed, rng) : seed;
            // The state is set by hand and the job run directly, so the outcome can be checked as
            // soon as thumb_work returns. Entry 9 is the id in record.
            thumb_state[9] = THUMB_QUEUED;
            thumb_work(thumb_job_new(&record, "/pub/s.scr"));
            ASSERT_GE(thumb_status(9), 2);
            for (int i = 1; i < 8; i++) {
                const uint32_t *p = (const uint32_t *)thumb_pics[9].pic[i];
                static const int n[4] = {0, 128 * 96, 64 * 48, 32 * 24};
                if (p && i % 4) {
                    // The reads matter here, not the comparison: touching the first and last pixel
                    // lets the sanitizer catch a buffer smaller than its picture. For i = 5, 5 % 4
                    // is 1, so the last index is 128 * 96 - 1 = 12287.
                    EXPECT_GE(p[0] | p[n[i % 4] - 1], 0u);
                }
            }
            int w, h;
            free(thumb_decode_picture((const uint8_t *)source.data(), source.size(), &w, &h));
            thumb_forget(9);
        }
    thumb_fetch_hook = zxdb_fetch;
}

TEST_F(BrowserHostile, DamagedCatalogueRecordsOnTheCatalogueScreen)
{
    std::string text =
        catalogue_record("65535|1984|Elite|Elite II|Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|#Space#Trade",
                         {"@CIan Bell@DDavid Braben@?Someone", "/pub/e/Elite.tap.zip|0|8|Tape image"}) +
        catalogue_record("300|9999|100% Fun, The|||R0X5,ZX-Spectrum 128K||15Puzzle|") +
        catalogue_record("299|1985|\xC3\x84rger|\xC5\x81\xC3\xB3" "dz||?09,ZX-Spectrum 128 +2A/+3|7.25||", {"@A"}) +
        catalogue_record("298|1986|A.b.c|||AX|||#x") + catalogue_record("297|1987|~%s%n|%d|||||") +
        catalogue_record("296|1988") + catalogue_record("295||||||||");
    std::mt19937 rng(11);
    browser_open = 1;
    // The grids ask for thumbnails: nothing is downloaded here.
    thumb_fetch_hook = [](const zxdb_entry *, const char *, size_t *size) -> uint8_t * {
        *size = 0;
        return NULL;
    };
    for (int round = 0; round < 150; round++) {
        std::string t = round ? damaged(text, rng) : text;
        if (!catalogue_use(t)) continue;
        browser_filters_clear();
        // The two remainders mix the filters: round 7 adds both, round 1 just "e", round 2 just
        // "xxx" and round 3 neither.
        if (round % 3 == 1) browser_filter_add("e");
        if (round % 5 == 2) browser_filter_add("xxx");
        for (int tab : {(int)BROWSER_TAB_OTHER, (int)BROWSER_TAB_A, BROWSER_TAB_A + 4, (int)BROWSER_TAB_SEARCH}) {
            browser_tab = tab;
            browser_view = round % 2 ? 0 : 12;
            d.frame(false);
            for (int i = 0; i < browser_list_count; i++) (void)browser_row_text(*browser_list[i], tab);
            d.move(80 + round, 30);   // hover: the preview of a row
        }
        zxdb_reset();
    }
    // Wait for the thumbnail jobs the grids asked for before the catalogue goes.
    for (int i = 0; i < 20000 && (thumb_queue_count(1) || thumb_queue_count(2)); i++) usleep(1000);
    // Put back after the wait, since a job still queued would otherwise run with the real fetch.
    thumb_fetch_hook = zxdb_fetch;
}

TEST_F(BrowserHostile, AFolderOfOddNamesAndSidecars)
{
    std::mt19937 rng(5);
    const char *names[] = {"%s%n.tap", "~inverse~.tap", "\x01\x07 colour.tzx", "a\\b.tap", "...tap", "x.TAP",
                           "name with spaces.z80", "\xC3\xA9t\xC3\xA9.sna", "\xFF\xFE.tap"};
    for (const char *n : names) {
        put(n, "t");
        std::string side(rng() % 40, 0);
        for (auto &c : side) c = (char)rng();
        put(std::string(n) + ".db", side);
    }
    // 254 bytes, one below the usual Linux limit for a name; adding ".db" would exceed it, so this
    // one gets no sidecar.
    put(std::string(250, 'L') + ".tap", "t");
    folder("%d folder");
    browser_scan_folder(dir.c_str());
    EXPECT_GE(browser_local_count, 10);
    browser_open = 1;
    // Two steps more than there are entries, to press keys at the end of the list as well.
    for (int i = 0; i < browser_local_count + 2; i++) {
        d.frame();
        d.key(KEY_SPACE, i % 2);
        d.key(KEY_DOWN);
    }
    d.answer_box = std::string(300, 'r');
    browser_selection = 1;
    d.key(KEY_F1 + 1);
    d.frame();
}

}  // namespace

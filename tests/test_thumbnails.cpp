// Thumbnails: the screen renderer, the queue choice, the full queue, and
// whole requests through the two workers with a stand-in fetch (a loaded
// catalogue, screens and pictures served from memory). The workers run for
// the whole test program; every test uses ids of its own. Also run in the
// ThreadSanitizer build.
#include <gtest/gtest.h>
#include <pthread.h>
#include <string.h>
#include <time.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "catalogue/thumb.h"
#include "catalogue/zxdb_entry.h"
#include "catalogue/zxdb_index.h"
#include "catalogue_fixture.h"
#include "picture_fixture.h"
#include "host/bitmap.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "machine/display.h"

namespace {

// --- the stand-in fetch -----------------------------------------------------------------

std::map<std::string, std::string> served;   // filled before the jobs run, read by the workers
pthread_mutex_t gate_lock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t gate_cond = PTHREAD_COND_INITIALIZER;
bool gate_closed, gate_entered;
int fetches;

uint8_t *stand_in_fetch(const zxdb_entry *, const char *path, size_t *size)
{
    pthread_mutex_lock(&gate_lock);
    fetches++;
    gate_entered = true;
    pthread_cond_broadcast(&gate_cond);
    while (gate_closed) pthread_cond_wait(&gate_cond, &gate_lock);
    pthread_mutex_unlock(&gate_lock);
    *size = 0;
    auto it = served.find(path);
    if (it == served.end()) return NULL;
    uint8_t *copy = (uint8_t *)malloc(it->second.size() + 1);
    memcpy(copy, it->second.data(), it->second.size());
    *size = it->second.size();
    return copy;
}

void close_gate()
{
    pthread_mutex_lock(&gate_lock);
    gate_closed = true;
    gate_entered = false;
    pthread_mutex_unlock(&gate_lock);
}

void open_gate()
{
    pthread_mutex_lock(&gate_lock);
    gate_closed = false;
    pthread_cond_broadcast(&gate_cond);
    pthread_mutex_unlock(&gate_lock);
}

bool wait_entered()
{
    struct timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    until.tv_sec += 60;
    pthread_mutex_lock(&gate_lock);
    while (!gate_entered)
        if (pthread_cond_timedwait(&gate_cond, &gate_lock, &until)) break;
    bool ok = gate_entered;
    pthread_mutex_unlock(&gate_lock);
    return ok;
}

// Polls until the test holds (a generous ceiling: the machine may be busy).
template <class F> bool eventually(F test)
{
    for (int i = 0; i < 60000; i++) {
        if (test()) return true;
        struct timespec ms = {0, 1000000};
        nanosleep(&ms, NULL);
    }
    return test();
}

// --- fixtures --------------------------------------------------------------------------

std::string screen_bytes(uint8_t attr, uint8_t pixels)
{
    std::string s(6912, (char)pixels);
    for (int i = 6144; i < 6912; i++) s[i] = (char)attr;
    return s;
}

// The 8-byte signature and an IHDR chunk claiming w x h (no picture data).
std::string png_header(uint32_t w, uint32_t h)
{
    std::string ihdr = "IHDR";
    for (uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) ihdr += (char)(v >> s);
    ihdr += std::string("\x08\x06\x00\x00\x00", 5);
    uint32_t crc = crc32_update(0, ihdr.data(), ihdr.size());
    std::string out = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0d", 4) + ihdr;
    for (int s = 24; s >= 0; s -= 8) out += (char)(crc >> s);
    return out;
}

bool in_palette(uint32_t p, const TPixel *pal)
{
    for (int i = 0; i < 16; i++)
        if (tigr_to_u32(pal[i]) == p) return true;
    return false;
}

struct Thumbnails : ::testing::Test {
    void SetUp() override
    {
        thumb_fetch_hook = stand_in_fetch;
        app_flash_phase = 0;
        ZX_PALETTE = 0;
    }
    void TearDown() override
    {
        open_gate();
        ASSERT_TRUE(eventually([] { return thumb_queue_count(1) == 0 && thumb_queue_count(2) == 0; }));
        zxdb_resolver_clear();
        zxdb_reset();
    }
    // A catalogue of the records; the served files by path.
    static void catalogue(const std::vector<std::string> &records)
    {
        std::string text;
        for (const auto &r : records) text += r;
        ASSERT_TRUE(catalogue_use(text));
    }
    static std::string record(int id, const std::string &screen_path = "", const std::string &running = "")
    {
        std::vector<std::string> files;
        if (!screen_path.empty()) files.push_back(screen_path + "|0|1|Loading screen");
        if (!running.empty()) files.push_back(running + "|0|2|Running screen");
        files.push_back("/pub/t/game" + std::to_string(id) + ".tap.zip|0|8|Tape image");
        return catalogue_record(std::to_string(id) + "|1984|Title " + std::to_string(id) + "||Soft|A03,ZX-Spectrum 48K|||",
                                files);
    }
    // Asks until ready; the picture of the size, NULL on a timeout.
    static const uint32_t *ready(int id, int size, int *length = NULL)
    {
        std::string ref = "#" + std::to_string(id);
        const void *pic = NULL;
        eventually([&] { return thumb_status(id) > THUMB_QUEUED || thumb_get(ref.c_str(), NULL, 0); });
        pic = thumb_get(ref.c_str(), length, size);
        return (const uint32_t *)pic;
    }
};

// --- the renderer ------------------------------------------------------------------------

TPixel test_palette[16];
void make_palette()
{
    for (int i = 0; i < 16; i++) test_palette[i] = tigrRGBA((uint8_t)(i * 16 + 1), (uint8_t)(255 - i), (uint8_t)(i * 7), 255);
}
uint32_t colour(int index) { return tigr_to_u32(test_palette[index]); }

TEST(ThumbRender, StepOneDrawsEveryPixelWithTheScreensAddressing)
{
    make_palette();
    std::string s(6912, 0);
    // Cell (3, 2): red ink on cyan paper, bright; line 17 (row 2, line 1) holds 1010 0000.
    s[6144 + 2 * 32 + 3] = (char)(0x40 | 5 << 3 | 2);
    s[(17 / 64) * 2048 + (17 % 8) * 256 + ((17 % 64) / 8) * 32 + 3] = (char)0xA0;
    // Line 130 (third part of the screen), column 31, all ink; its cell flashes.
    s[6144 + (130 / 8) * 32 + 31] = (char)(0x80 | 1 << 3 | 6);
    s[(130 / 64) * 2048 + (130 % 8) * 256 + ((130 % 64) / 8) * 32 + 31] = (char)0xFF;
    std::vector<uint32_t> out(256 * 192, 0xDEADBEEF);
    ASSERT_EQ(thumb_render_screen((const uint8_t *)s.data(), 6912, 1, 0, out.data(), test_palette), out.data());
    EXPECT_EQ(out[17 * 256 + 24], colour(2 + 8));
    EXPECT_EQ(out[17 * 256 + 25], colour(5 + 8));
    EXPECT_EQ(out[17 * 256 + 26], colour(2 + 8));
    EXPECT_EQ(out[16 * 256 + 24], colour(5 + 8));   // line 16 is all paper
    EXPECT_EQ(out[130 * 256 + 255], colour(6));
    EXPECT_EQ(out[0], colour(0));
    // Flash phase 1 inverts the flashing cell only.
    thumb_render_screen((const uint8_t *)s.data(), 6912, 1, 1, out.data(), test_palette);
    EXPECT_EQ(out[130 * 256 + 255], colour(1));
    EXPECT_EQ(out[17 * 256 + 24], colour(2 + 8));
}

TEST(ThumbRender, StepEightTakesBitSevenOfEachCellsTopByte)
{
    make_palette();
    std::mt19937 rng(5);
    std::string s(6912, 0);
    for (auto &c : s) c = (char)rng();
    for (int i = 6144; i < 6912; i++) s[i] &= 0x7F;   // no flashing
    std::vector<uint32_t> out(32 * 24, 0);
    thumb_render_screen((const uint8_t *)s.data(), 6912, 8, 0, out.data(), test_palette);
    for (int row = 0; row < 24; row++)
        for (int col = 0; col < 32; col++) {
            int y = row * 8;
            uint8_t top = (uint8_t)s[(y / 64) * 2048 + ((y % 64) / 8) * 32 + col];
            uint8_t attr = (uint8_t)s[6144 + row * 32 + col];
            int bright = (attr & 0x40) ? 8 : 0;
            int want = (top & 0x80) ? (attr & 7) + bright : ((attr >> 3) & 7) + bright;
            ASSERT_EQ(out[row * 32 + col], colour(want)) << row << "," << col;
        }
}

TEST(ThumbRender, OnlyScreenLengthsAndStepsDraw)
{
    make_palette();
    std::string s(12288, 0x55);
    const struct { size_t length; int step; bool draws; } cases[] = {
        {6912, 1, true}, {6976, 2, true}, {9216, 4, true}, {12288, 8, true},
        {6911, 1, false}, {6913, 1, false}, {0, 1, false}, {6912, 3, false}, {6912, 16, false}, {6912, 0, false},
    };
    for (const auto &c : cases) {
        std::vector<uint32_t> out(256 * 192, 0xDEADBEEF);
        thumb_render_screen((const uint8_t *)s.data(), c.length, c.step, 0, out.data(), test_palette);
        EXPECT_EQ(out[0] != 0xDEADBEEF, c.draws) << c.length << " step " << c.step;
        uint32_t *alloc = thumb_render_screen_alloc((const uint8_t *)s.data(), c.length, c.step, 0);
        EXPECT_EQ(alloc != NULL, c.draws);
        free(alloc);
    }
}

TEST(ThumbRender, ThePlaceholderIsAWhiteQuestionMarkOnBlack)
{
    std::vector<uint32_t> out(256 * 192);
    thumb_render_screen(thumb_placeholder, THUMB_SCREEN, 1, 0, out.data(), palette_table[0]);
    uint32_t black = tigr_to_u32(palette_table[0][8]), white = tigr_to_u32(palette_table[0][15]);
    int ink = 0, left = 256, right = 0, top = 192, bottom = 0;
    for (int y = 0; y < 192; y++)
        for (int x = 0; x < 256; x++) {
            uint32_t p = out[y * 256 + x];
            ASSERT_TRUE(p == black || p == white);
            if (p != white) continue;
            ink++;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
        }
    EXPECT_GT(ink, 1500);
    EXPECT_NEAR((left + right) / 2.0, 127.5, 2);
    EXPECT_NEAR((top + bottom) / 2.0, 95.5, 2);
    // The dot is apart from the hook: a row without ink between them.
    bool gap = false;
    for (int y = top; y < bottom && !gap; y++) {
        bool any = false;
        for (int x = 0; x < 256; x++) any |= out[y * 256 + x] == white;
        gap = !any;
    }
    EXPECT_TRUE(gap);
}

// --- queues ------------------------------------------------------------------------------

TEST(ThumbQueues, ThePathChoosesTheQueue)
{
    // Parities of the FNV-1a 64 hashes worked out beside the test.
    const struct { const char *path; int queue; } cases[] = {
        {NULL, 2}, {"", 1}, {"/pub/t/screen0.scr", 1}, {"/pub/t/screen1.scr", 2},
        {"/pub/t/screen10.scr", 2}, {"/pub/t/screen11.scr", 1},
    };
    for (const auto &c : cases) EXPECT_EQ(thumb_queue_of(c.path), c.queue) << (c.path ? c.path : "NULL");
}

TEST_F(Thumbnails, AFullQueueRefusesAtOnceAndTheStateStaysUnasked)
{
    const int busy = 40001;
    catalogue({record(busy, "/pub/t/screen0.scr"), record(40002, "/pub/t/screen2.scr")});
    served["/pub/t/screen0.scr"] = screen_bytes(0x38, 0);
    close_gate();
    // The first job keeps the worker of queue 1 in its fetch.
    EXPECT_EQ(thumb_get("#40001", NULL, 1), nullptr);
    EXPECT_EQ(thumb_status(busy), THUMB_QUEUED);
    ASSERT_TRUE(wait_entered());
    zxdb_entry e;
    zxdb_lookup(&e, "#40002", 0);
    for (int i = 0; i < THUMB_QUEUE; i++) ASSERT_EQ(thumb_enqueue(&e, "/pub/t/screen0.scr", 0), 1) << i;
    EXPECT_EQ(thumb_queue_count(1), THUMB_QUEUE);
    EXPECT_FLOAT_EQ(thumb_queue_room(), 0.0f);
    // The 145th: refused without waiting out its timeout.
    time_t start = time(NULL);
    EXPECT_EQ(thumb_enqueue(&e, "/pub/t/screen0.scr", 120000), 0);
    EXPECT_LT(time(NULL) - start, 60);
    // A request whose job the full queue refuses stays unasked.
    EXPECT_EQ(thumb_get("#40002", NULL, 1), nullptr);
    EXPECT_EQ(thumb_status(40002), THUMB_NOT_ASKED);
    // The other queue still takes work.
    EXPECT_EQ(thumb_enqueue(&e, "/pub/t/screen1.scr", 0), 1);
    zxdb_entry_free(&e);
    open_gate();
    EXPECT_NE(ready(busy, 1), nullptr);
    EXPECT_TRUE(eventually([] { return thumb_queue_count(1) == 0; }));
    EXPECT_FLOAT_EQ(thumb_queue_room(), 1.0f);
}

// --- requests ----------------------------------------------------------------------------

TEST_F(Thumbnails, TheFirstRequestQueuesAndLaterOnesWaitForTheWorker)
{
    catalogue({record(41001, "/pub/t/a.scr")});
    served["/pub/t/a.scr"] = screen_bytes(0x47, 0xF0);
    close_gate();
    EXPECT_EQ(thumb_get("#41001", NULL, 1), nullptr);
    EXPECT_EQ(thumb_status(41001), THUMB_QUEUED);
    ASSERT_TRUE(wait_entered());
    EXPECT_EQ(thumb_get("#41001", NULL, 1), nullptr);   // still waiting
    EXPECT_EQ(thumb_get("#41001", NULL, 2), nullptr);
    open_gate();
    int length = 0;
    const uint32_t *pic = ready(41001, 1, &length);
    ASSERT_NE(pic, nullptr);
    EXPECT_EQ(length, 6912);
    // Size 0 is the source itself; sizes 1-3 the reductions.
    const uint8_t *source = (const uint8_t *)thumb_get("#41001", &length, 0);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(memcmp(source, served["/pub/t/a.scr"].data(), 6912), 0);
    uint32_t ink = tigr_to_u32(palette_table[0][15]), paper = tigr_to_u32(palette_table[0][8]);
    EXPECT_EQ(pic[0], ink);   // bits 7..4 set: ink on the left of each byte
    EXPECT_EQ(pic[3], paper);
    const uint32_t *smallest = (const uint32_t *)thumb_get("#41001", NULL, 3);
    ASSERT_NE(smallest, nullptr);
    EXPECT_EQ(smallest[0], paper);   // one sample from the middle of each cell: pixel 4 of 1111 0000
    // Only the two low bits of the size index count; an unknown title gives nothing.
    EXPECT_EQ(thumb_get("#41001", NULL, 7), smallest);
    EXPECT_EQ(thumb_get("#41999", NULL, 1), nullptr);
    for (const char *none : {(const char *)NULL, "", "#", "0"}) EXPECT_EQ(thumb_get(none, NULL, 1), nullptr);
}

TEST_F(Thumbnails, ATitleWithoutAScreenShowsThePlaceholderInAllSizes)
{
    catalogue({record(42001), record(42002, "/pub/t/missing.scr")});
    std::vector<uint32_t> expected(256 * 192);
    thumb_render_screen(thumb_placeholder, THUMB_SCREEN, 1, 0, expected.data(), palette_table[0]);
    for (int id : {42001, 42002}) {
        int length = 0;
        ASSERT_NE(ready(id, 1, &length), nullptr) << id;
        EXPECT_EQ(length, THUMB_SCREEN);
        const struct { int size, w, h; } sizes[] = {{1, 128, 96}, {2, 64, 48}, {3, 32, 24}};
        for (const auto &s : sizes) {
            const uint32_t *pic = (const uint32_t *)thumb_get(("#" + std::to_string(id)).c_str(), NULL, s.size);
            ASSERT_NE(pic, nullptr);
            int step = 256 / s.w, same = 0;
            for (int y = 0; y < s.h; y++)
                for (int x = 0; x < s.w; x++) same += pic[y * s.w + x] == expected[(y * step + step / 2) * 256 + x * step + step / 2];
            EXPECT_GT(same, s.w * s.h * 9 / 10) << id << " size " << s.size;
        }
    }
    EXPECT_EQ(thumb_get("#42002", NULL, 0), (const void *)thumb_placeholder);
}

TEST_F(Thumbnails, FlashingScreensHaveTwoPhasesOthersOne)
{
    catalogue({record(43001, "/pub/t/flash.scr"), record(43002, "/pub/t/steady.scr", "/pub/t/unused.scr"),
               record(43003, "", "/pub/t/running.scr")});
    served["/pub/t/flash.scr"] = screen_bytes(0x80 | 0x07, 0xFF);   // white ink, black paper, flashing
    served["/pub/t/steady.scr"] = screen_bytes(0x07, 0xFF);
    served["/pub/t/running.scr"] = screen_bytes(0x0F, 0x00);       // blue paper
    for (int id : {43001, 43002, 43003}) ASSERT_NE(ready(id, 2), nullptr);
    app_flash_phase = 0;
    const uint32_t *a0 = (const uint32_t *)thumb_get("#43001", NULL, 2), *b0 = (const uint32_t *)thumb_get("#43002", NULL, 2);
    app_flash_phase = 1;
    const uint32_t *a1 = (const uint32_t *)thumb_get("#43001", NULL, 2), *b1 = (const uint32_t *)thumb_get("#43002", NULL, 2);
    EXPECT_NE(a0[0], a1[0]);
    EXPECT_EQ(a0[0], tigr_to_u32(palette_table[0][7]));
    EXPECT_EQ(a1[0], tigr_to_u32(palette_table[0][0]));
    EXPECT_EQ(memcmp(b0, b1, 64 * 48 * 4), 0);
    // Without a loading screen the running screen is taken.
    EXPECT_EQ(((const uint32_t *)thumb_get("#43003", NULL, 3))[0], tigr_to_u32(palette_table[0][1]));
}

TEST_F(Thumbnails, PicturesAreSnappedToThePaletteBeforeTheyAreReduced)
{
    catalogue({record(44001, "/pub/t/shot.png")});
    served["/pub/t/shot.png"] = random_png(320, 200, 9);
    ZX_PALETTE = 3;
    int length = 0;
    ASSERT_NE(ready(44001, 1, &length), nullptr);
    EXPECT_EQ(length, std::min(65535, (int)served["/pub/t/shot.png"].size()));
    const struct { int size, w, h; } sizes[] = {{1, 128, 96}, {2, 64, 48}, {3, 32, 24}};
    for (int phase : {0, 1}) {
        app_flash_phase = phase;
        for (const auto &s : sizes) {
            const uint32_t *pic = (const uint32_t *)thumb_get("#44001", NULL, s.size);
            ASSERT_NE(pic, nullptr);
            for (int i = 0; i < s.w * s.h; i++) ASSERT_TRUE(in_palette(pic[i], palette_table[3])) << s.size << " " << i;
        }
    }
}

TEST_F(Thumbnails, SourceLengthsAroundSixteenBitsAreReady)
{
    // The state word holds the length clamped to 2..65535: 65,536 bytes are
    // not "never asked" (0) and 65,537 not "queued" (1).
    std::string png = random_png(16, 12, 3);
    const struct { int id; size_t length; int state; } cases[] = {
        {45001, 65536, 65535}, {45002, 65537, 65535}, {45003, 200000, 65535}, {45004, 1, 2},
    };
    std::vector<std::string> records;
    for (const auto &c : cases) {
        std::string path = "/pub/t/len" + std::to_string(c.id) + ".png";
        std::string bytes = c.length >= png.size() ? png + std::string(c.length - png.size(), '\0') : std::string(c.length, 'x');
        served[path] = bytes;
        records.push_back(record(c.id, path));
    }
    catalogue(records);
    for (const auto &c : cases) {
        int length = 0;
        ASSERT_NE(ready(c.id, 1, &length), nullptr) << c.id;
        EXPECT_EQ(length, c.state) << c.id;
        EXPECT_EQ(thumb_status(c.id), c.state);
        // The source holds at least as many bytes as the word says (the
        // preview reads it by that count).
        const uint8_t *source = (const uint8_t *)ready(c.id, 0);
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source[length - 1], c.length == 1 ? 0 : (uint8_t)served["/pub/t/len" + std::to_string(c.id) + ".png"][length - 1]);
    }
}

TEST_F(Thumbnails, PicturesOverFourThousandPixelsASideAreRefused)
{
    // Whole, valid pictures: only the side decides.
    const struct { int w, h; bool taken; } cases[] = {{4096, 1, true}, {4097, 1, false}, {1, 4097, false}, {1, 4096, true}};
    for (const auto &c : cases) {
        std::string png = random_png(c.w, c.h, 2);
        int w = 0, h = 0;
        uint32_t *pixels = thumb_decode_picture((const uint8_t *)png.data(), png.size(), &w, &h);
        EXPECT_EQ(pixels != nullptr, c.taken) << c.w << " x " << c.h;
        EXPECT_EQ(w, c.taken ? c.w : 0);
        free(pixels);
    }
    // Headers alone, claiming up to gigapixels, give nothing.
    for (uint32_t side : {5000u, 100000u, 0xFFFFFFFFu}) {
        std::string header = png_header(side, side);
        EXPECT_EQ(thumb_decode_picture((const uint8_t *)header.data(), header.size(), NULL, NULL), nullptr) << side;
    }
    // A PNG whose data chunk claims more bytes than the file holds: refused
    // before stb_image would grow its buffer to the claim.
    std::string claim = random_png(40, 30, 6);
    size_t idat = claim.find("IDAT") - 4;
    claim.replace(idat, 4, std::string("\x7f\xff\xff\xf0", 4));
    EXPECT_EQ(thumb_decode_picture((const uint8_t *)claim.data(), claim.size(), NULL, NULL), nullptr);
    std::string whole = random_png(40, 30, 6);
    uint32_t *decoded = thumb_decode_picture((const uint8_t *)whole.data(), whole.size(), NULL, NULL);
    EXPECT_NE(decoded, nullptr);
    free(decoded);
    EXPECT_EQ(thumb_decode_picture((const uint8_t *)whole.data(), whole.size() - 12, NULL, NULL), nullptr);   // no IEND
    // A title whose picture is refused shows the placeholder, as one without any.
    catalogue({record(46001, "/pub/t/wide.png"), record(46002)});
    served["/pub/t/wide.png"] = random_png(4100, 2, 4);
    ASSERT_NE(ready(46001, 1), nullptr);
    ASSERT_NE(ready(46002, 1), nullptr);
    EXPECT_EQ(memcmp(thumb_get("#46001", NULL, 1), thumb_get("#46002", NULL, 1), 128 * 96 * 4), 0);
}

}  // namespace

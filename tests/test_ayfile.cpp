// AY music files: what the player puts into the machine (ROM page, code,
// blocks cut to the file and to memory, registers), the files refused, texts
// and lists that run to the end of the file, the reader's own copy, and a
// song that plays its chip through the ports frame by frame.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/alert.h"
#include "machine/ports.h"
#include "media/ayfile.h"
#include "media/loader.h"
#include "machine_fixture.h"
#include "rzx_fixture.h"

namespace {

bytes pattern(size_t n, int seed)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)(i * 7 + seed + (i >> 8));
    return b;
}

bytes memory(uint16_t from, size_t n)
{
    bytes b;
    for (size_t i = 0; i < n; i++) b.push_back(peek((uint16_t)(from + i)));
    return b;
}

bytes join_bytes(bytes a, const bytes &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

int quiet_alert(const char *, const char *) { return 1; }

struct AyFile : ::testing::Test {
    synthetic_roms roms;
    void SetUp() override
    {
        alert_hook = quiet_alert;
        use_model(48);
    }
    void TearDown() override { alert_hook = alert_stderr; }
};

}  // namespace

TEST_F(AyFile, ThePlayerAndTheBlocks)
{
    ay_test_song with_int;
    with_int.init = 0x8123, with_int.interrupt = 0x8456, with_int.regs = 0xA55A, with_int.stack = 0xC000;
    with_int.blocks = {{0x8000, pattern(0x200, 1)}};
    ay_test_song first_block;   // init 0: the first block is called
    first_block.blocks = {{0x9000, pattern(16, 2)}, {0x8000, pattern(16, 3)}};
    ay_test_song low;           // 0x3800, 0x3000 bytes: the ROM page, then the page at 0x4000
    low.init = 0x5000, low.interrupt = 0x5003;
    low.blocks = {{0x3800, pattern(0x3000, 4)}};
    ay_test_song top;           // 0xF000, 0x2000 stated: cut to 0x1000
    top.init = 0xF000;
    bytes top_data = pattern(0x2000, 5);
    top.blocks = {{0xF000, top_data}};
    bytes file_cut = pattern(0x100, 6);
    ay_test_song short_block;   // a block longer than the rest of the file
    short_block.init = 0x8000;
    short_block.blocks = {{0x8000, file_cut, 0x4000}};

    const uint8_t im1[] = {0xF3, 0xCD, 0x23, 0x81, 0xED, 0x56, 0xFB, 0x76, 0xCD, 0x56, 0x84, 0x18, 0xF7};
    const uint8_t im2_first_block[] = {0xF3, 0xCD, 0x00, 0x90, 0xED, 0x5E, 0xFB, 0x76, 0x18, 0xFA};
    struct {
        const char *label;
        ay_test_song song;
        bytes code;             // at 0x0000
        uint16_t at;            // a stretch of memory to compare
        bytes expected;
    } cases[] = {
        {"interrupt routine: the IM 1 loop", with_int, bytes(im1, im1 + sizeof im1), 0x8000, pattern(0x200, 1)},
        {"init 0 calls the first block; no interrupt: the IM 2 loop at 4", first_block,
         bytes(im2_first_block, im2_first_block + sizeof im2_first_block), 0x9000, pattern(16, 2)},
        {"a block from 0x3800 runs on into 0x4000", low, {}, 0x3800, pattern(0x3000, 4)},
        {"a block at 0xF000 stops at the top of memory", top, {}, 0xF000,
         bytes(top_data.begin(), top_data.begin() + 0x1000)},
        {"a block is cut to the file (the texts come last)", short_block, {}, 0x8000,
         join_bytes(file_cut, bytes({'A', 'u', 't', 'h', 'o', 'r', 0, 'M', 'i', 's', 'c', 0, 0, 0, 0, 0}))},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        use_model(48);
        bytes f = ay_file({c.song});
        ASSERT_EQ(media_load_data(f.data(), f.size(), 1), MEDIA_MUSIC);
        EXPECT_EQ(machine_model_code(), 128);
        if (!c.code.empty()) {
            EXPECT_EQ(memory(0, c.code.size()), c.code);
        }
        EXPECT_EQ(memory(c.at, c.expected.size()), c.expected);
        // The player's page: RET below 0x100 (EI at 0x38), 0xFF above, unless a block lies there.
        if (c.at >= 0x4000) {
            EXPECT_EQ(peek(0x38), 0xFB);
            EXPECT_EQ(peek(0x80), 0xC9);
            EXPECT_EQ(peek(0x3FFF), 0xFF);
        }
        EXPECT_EQ(machine_rom[0x38], 0xFB) << "the player check looks here";
        const z80_state *cpu = &machine_cpu;
        EXPECT_EQ(cpu->pc, 0);
        EXPECT_EQ(cpu->sp, c.song.stack);
        EXPECT_EQ(cpu->ir >> 8, 0);
        for (uint16_t r : {cpu->af, cpu->bc, cpu->de, cpu->hl, cpu->ix, cpu->iy, cpu->af2, cpu->bc2, cpu->de2, cpu->hl2})
            EXPECT_EQ(r, c.song.regs);
    }
    // Beyond the top block nothing wrapped round to the player.
    EXPECT_EQ(peek(0), 0xF3);
}

// Files refused by their checks (the loader goes no further with them), and
// files whose texts and block lists simply stop at the end of the file.
TEST_F(AyFile, ChecksAgainstTheFile)
{
    ay_test_song s;
    s.init = 0x8000;
    s.blocks = {{0x8000, pattern(32, 7)}};
    bytes good = ay_file({s, s, s});
    ASSERT_TRUE(ayfile_index(good.data(), good.size()));
    EXPECT_EQ(ayfile.songs, 3);

    bytes author_before = good;
    ay_put16(author_before, 12, 0xFFF0);            // -16 from offset 12
    bytes misc_after = good;
    ay_put16(misc_after, 14, (unsigned)good.size());
    bytes table_cut = good;                         // 256 songs: the table runs past the end
    table_cut[16] = 255;
    bytes name_outside = good;
    ay_put16(name_outside, 20, 0x7FFF);
    bytes data_short = good;                        // song data closer than 14 bytes to the end
    ay_point(data_short, 22, good.size() - 10);
    bytes points_outside = good;
    {
        size_t data = 22 + (int16_t)((good[22] << 8) | good[23]);
        ay_point(points_outside, data + 10, good.size() - 3);
    }
    struct {
        const char *label;
        bytes file;
    } refused[] = {
        {"author text before the file", author_before}, {"misc text past the end", misc_after},
        {"song table cut short", table_cut},             {"song name outside", name_outside},
        {"song data cut short", data_short},             {"points cut short", points_outside},
        {"header only", bytes(good.begin(), good.begin() + 19)},
    };
    for (auto &c : refused) {
        SCOPED_TRACE(c.label);
        use_model(48);
        EXPECT_FALSE(ayfile_index(c.file.data(), c.file.size()));
        EXPECT_EQ(media_load_data(c.file.data(), c.file.size(), 1), MEDIA_NONE);
        EXPECT_EQ(machine_model_code(), 48);
    }

    // A text without its NUL stops at the file's end.
    bytes open_text = ay_file({s}, "Author", "Misc");
    open_text.pop_back();
    ASSERT_TRUE(ayfile_index(open_text.data(), open_text.size()));
    EXPECT_STREQ(ayfile_text(ayfile.misc), "Misc");
    EXPECT_STREQ(ayfile_text(ayfile.author), "Author");

    // A block list without its end (its one entry the file's last bytes):
    // the song still plays that block.
    bytes f = ay_file({s});
    size_t data = 22 + (int16_t)((f[22] << 8) | f[23]);
    size_t list = data + 12 + (int16_t)((f[data + 12] << 8) | f[data + 13]);
    size_t block_at = list + 4 + (int16_t)((f[list + 4] << 8) | f[list + 5]);
    size_t moved = f.size();
    bytes entry(f.begin() + (long)list, f.begin() + (long)list + 6);
    f.insert(f.end(), entry.begin(), entry.end());
    ay_point(f, moved + 4, block_at);
    ay_point(f, data + 12, moved);
    use_model(48);
    ASSERT_TRUE(ayfile_load(f.data(), f.size()));
    EXPECT_EQ(memory(0x8000, 32), pattern(32, 7));
}

// The reader keeps its own copy: the caller's bytes may go once it started.
TEST_F(AyFile, KeepsItsOwnCopy)
{
    ay_test_song s;
    s.name = "Tune one";
    s.init = 0x8000;
    s.blocks = {{0x8000, pattern(64, 11)}};
    ay_test_song t = s;
    t.name = "Tune two";
    t.blocks = {{0x8000, pattern(64, 12)}};
    bytes file = ay_file({s, t}, "Someone", "Made for a test", 1);
    uint8_t *heap = (uint8_t *)malloc(file.size());
    memcpy(heap, file.data(), file.size());
    ASSERT_TRUE(ayfile_load(heap, file.size()));
    memset(heap, 0x55, file.size());
    free(heap);
    EXPECT_EQ(memory(0x8000, 64), pattern(64, 12)) << "the first song is song 1";
    EXPECT_STREQ(ayfile_text(ayfile.song[0].name), "Tune one");
    EXPECT_STREQ(ayfile_text(ayfile.misc), "Made for a test");
    ASSERT_TRUE(ayfile_start_song(2));     // modulo the count
    EXPECT_EQ(memory(0x8000, 64), pattern(64, 11));
    EXPECT_EQ(ayfile.song[1].length, 200);
    EXPECT_EQ(ayfile.song[1].fade, 50);
}

// A song whose init sets tone A and whose interrupt routine counts frames:
// the chip's registers follow, the routine runs once a frame.
TEST_F(AyFile, TheSongDrivesTheChip)
{
    // init: R0 = 252 (tone A), R8 = 15; interrupt: INC (0x9000).
    const uint8_t code[] = {0x01, 0xFD, 0xFF, 0x3E, 0x00, 0xED, 0x79, 0x06, 0xBF, 0x3E, 0xFC, 0xED, 0x79,
                            0x06, 0xFF, 0x3E, 0x08, 0xED, 0x79, 0x06, 0xBF, 0x3E, 0x0F, 0xED, 0x79, 0xC9,
                            0x21, 0x00, 0x90, 0x34, 0xC9};
    ay_test_song s;
    s.init = 0x8000, s.interrupt = 0x801A;
    s.blocks = {{0x8000, bytes(code, code + sizeof code)}};
    bytes f = ay_file({s});
    ASSERT_EQ(media_load_data_retry(f.data(), f.size(), 1), MEDIA_MUSIC);
    for (int i = 0; i < 10; i++) machine_frame(-1, 1);
    EXPECT_EQ(ay_regs[0][0], 252);
    EXPECT_EQ(ay_regs[0][8], 15);
    int frames = peek(0x9000);
    EXPECT_TRUE(frames >= 9 && frames <= 10) << frames;
}

// Hostile input recordings and AY music files under ASan and UBSan: the
// player, the loader's way to it and the AY reader get truncated and
// bit-flipped copies of valid files, each in a heap block of exactly its
// size; now and then the machine runs a frame on what a damaged file left.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/alert.h"
#include "machine/hooks.h"
#include "machine/ula.h"
#include "media/ayfile.h"
#include "media/loader.h"
#include "media/rzx.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "rzx_fixture.h"
#include "snapshot_fixture.h"
#include "hostile_rng.h"

namespace {

// The seed is fixed, so a run makes the same damage each time. Both tests draw from this one
// state: the inputs of the second depend on how many draws the first made, and running a test
// alone gives it another sequence.
uint32_t rng_state = 0x9E3779B9u;
uint32_t rng() { return xorshift32(&rng_state); }

int alert_quiet(const char *, const char *) { return 1; }

void write_test_file(const char *name, const bytes &data)
{
    FILE *f = fopen(name, "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

// Counts the inputs a reader accepted since the test set it to 0. It also paces the slower steps
// in both feed functions and is the proof at the end that the damage did not simply get refused at
// the door.
int started = 0;

void feed_rzx(const bytes &input)
{
    size_t n = input.size();
    // malloc(0) may return NULL, which the assertion would take for a failure, so an empty input
    // gets one byte but is still passed with length 0.
    uint8_t *block = (uint8_t *)malloc(n ? n : 1);
    ASSERT_NE(block, nullptr);
    if (n) memcpy(block, input.data(), n);
    // The result is ignored: the check runs on accepted and refused inputs alike, only to see that
    // it reads within the block.
    rzx_check(block, n);
    if (rzx_play_buffer(block, n)) {
        // The player keeps its own copy: the caller's may go at once.
        free(block);
        // NULL marks the block as gone, so the refused path below is skipped and the block is
        // freed once.
        block = NULL;
        // Accepted inputs number 24, 48 and so on run up to two frames, fewer if the playback ends
        // by itself.
        if (++started % 24 == 0)
            for (int i = 0; i < 2 && machine_rzx_playing; i++) machine_frame(-1, 1);
        // Asked for even when the frames above have ended the playback, so reads past the end of a
        // recording are covered too.
        for (int i = 0; i < 8; i++) rzx_next_in();
        rzx_stop();
    }
    if (block) {
        // Refused inputs leave the counter alone: while it stands at 3, each refusal goes through
        // the loader, and at 4 or 5 none does.
        if (started % 3 == 0) media_load_data_retry(block, n, 0);
        rzx_stop();
        free(block);
    }
}

void feed_ay(const bytes &input)
{
    size_t n = input.size();
    uint8_t *block = (uint8_t *)malloc(n ? n : 1);
    ASSERT_NE(block, nullptr);
    if (n) memcpy(block, input.data(), n);
    if (ayfile_load(block, n)) {
        // strlen walks each text to its terminator, so a text without one shows up as a read out
        // of bounds.
        size_t total = strlen(ayfile_text(ayfile.author)) + strlen(ayfile_text(ayfile.misc));
        for (int i = 0; i < ayfile.songs; i++) total += strlen(ayfile_text(ayfile.song[i].name));
        // The texts together may take at most three times the file's size: 300 characters for a
        // file of 100 bytes.
        EXPECT_LT(total, 3 * n + 1);
        if (++started % 16 == 0) machine_frame(-1, 1);
        // Song numbers run from 0 to 299 whatever the file holds, so many name no song.
        ayfile_start_song((int)(rng() % 300));
    }
    // Freed last, after the frame and the song start, so the block is still there for whatever the
    // reader left pointing into it.
    free(block);
}

// Truncations (every length near the start, then spaced out) and bit flips,
// half of them in the first 128 bytes where the headers and lengths are.
template <typename Feed>
void mutate_and_feed(const bytes &seed, int flips, Feed feed)
{
    // Lengths go 0, 1, 2 up to 300, then 397, 494 and on. The whole seed is not among them, as the
    // loop stops below its size.
    for (size_t n = 0; n < seed.size(); n += n < 300 ? 1 : 97) feed(bytes(seed.begin(), seed.begin() + (long)n));
    for (int i = 0; i < flips; i++) {
        bytes b = seed;
        int count = 1 + (int)(rng() % 6);
        for (int k = 0; k < count; k++) {
            size_t span = (rng() & 1) && b.size() > 128 ? 128 : b.size();
            size_t at = rng() % span;
            switch (rng() % 4) {
            case 0: b[at] = (uint8_t)rng(); break;
            case 1: b[at] = 0xFF; break;
            case 2: b[at] = 0; break;
            default: b[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            }
        }
        feed(b);
    }
}

bytes written_z80(int model)
{
    EXPECT_TRUE(snapshot_test_model(model));
    // In each 251 bytes the first 40 are zero and the rest climb slowly (i = 40 and 41 both give
    // 35, i = 48 gives 42), so the memory holds long runs as well as mixed data.
    for (size_t i = 0; i < MACHINE_RAM_SIZE; i++) machine_ram[i] = (uint8_t)(i % 251 < 40 ? 0 : (i * 7) >> 3);
    return snapshot_running_z80();
}

std::vector<rzx_test_frame> some_frames(int count)
{
    std::vector<rzx_test_frame> frames;
    for (int i = 0; i < count; i++) {
        // Sizes vary from frame to frame: frame 0 has no bytes, frame 5 has 25 % 23 = 2 bytes of
        // value 5.
        rzx_test_frame f{(uint16_t)(500 + 37 * i), bytes((size_t)(i * 5 % 23), (uint8_t)i)};
        // In RZX a count of 65535 means that the frame repeats the previous frame's input, so
        // frames 3, 7 and 11 carry no bytes of their own.
        if (i % 4 == 3) f.in.clear(), f.in_count = 65535;
        frames.push_back(f);
    }
    return frames;
}

class RecordingHostile : public ::testing::Test {
protected:
    std::string old_cwd;
    void SetUp() override
    {
        // External snapshots are looked for in the current folder: a scratch one.
        char cwd[4096], folder[] = "/tmp/vorlunex-rzx-hostile-XXXXXX";
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        // mkdtemp writes the final name into the array itself, which is why it is a writable array
        // and why chdir below can use it.
        ASSERT_NE(mkdtemp(folder), nullptr);
        ASSERT_EQ(chdir(folder), 0);
        alert_hook = alert_quiet;
        tape_install_hooks();
        media_install_hooks();
        ASSERT_TRUE(snapshot_test_model(48));
    }
    void TearDown() override
    {
        rzx_stop();
        alert_hook = alert_stderr;
        // rmdir only removes an empty folder, so the snapshot goes first; the folder's name is
        // taken while it is still the current one.
        remove("snap.z80");
        char here[4096];
        if (getcwd(here, sizeof here)) rmdir(here);
        if (chdir(old_cwd.c_str())) {}
    }
};

}  // namespace

TEST_F(RecordingHostile, Recordings)
{
    started = 0;
    // Writing a snapshot switches the model, so the machine is a 128 when the damaged files start
    // to arrive.
    bytes z48 = written_z80(48), z128 = written_z80(128);
    bytes packed = rzx_file({rzx_creator_block("Hostile", 1, 2), rzx_snapshot_block(z48, "z80", true),
                             rzx_input_block(some_frames(12), true)});
    bytes plain = rzx_file({rzx_snapshot_block(z128, "Z80", false), rzx_input_block(some_frames(6), false),
                            rzx_block(0x20, bytes(12, 1)), rzx_snapshot_block(z48, "z80", true),
                            rzx_input_block(some_frames(5), true)});
    // The external block holds only a name, so this file must be in the current folder before that
    // corpus is fed.
    write_test_file("snap.z80", z48);
    bytes external = rzx_file({rzx_external_block("snap.z80"), rzx_input_block(some_frames(4), false)});
    mutate_and_feed(packed, 1200, feed_rzx);
    mutate_and_feed(plain, 600, feed_rzx);
    mutate_and_feed(external, 300, feed_rzx);
    EXPECT_GT(started, 200) << "the corpus reaches the player";
    // Every block id at every short length.
    for (uint8_t id : {0x10, 0x20, 0x30, 0x80, 0x31}) {
        for (uint32_t length = 0; length < 40; length++) {
            bytes f = {'R', 'Z', 'X', '!', 0, 13, 0, 0, 0, 0, id};
            rzx_put32(f, length);
            // The body has length % 23 bytes, so it often falls short of what the block states:
            // length 30 is followed by 7 bytes. Lengths below 5 are smaller than the block's own
            // id and length field.
            f.resize(f.size() + length % 23, 0xFF);
            feed_rzx(f);
        }
    }
}

TEST_F(RecordingHostile, AyFiles)
{
    ay_test_song a;
    a.init = 0x8000, a.interrupt = 0x8010;
    // The second block crosses from 0x3FFF to 0x4000, and the third would end at 0x10018, beyond
    // the 64 KB address space.
    a.blocks = {{0x8000, bytes(64, 0xC9)}, {0x3FF0, bytes(40, 0x00)}, {0xFFF0, bytes(40, 0x76)}};
    ay_test_song b;
    b.blocks = {{0x9000, bytes(16, 0xC9)}};
    bytes file = ay_file({a, b, a}, "Hostile author", "misc", 1);
    started = 0;
    mutate_and_feed(file, 3000, feed_ay);
    EXPECT_GT(started, 200) << "the corpus reaches the player";
}

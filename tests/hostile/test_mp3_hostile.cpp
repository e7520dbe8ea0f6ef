// Music tracks under the sanitizers: MP3P arguments that name no row of the
// current table, truncated, bit-flipped and empty MP3s and ZIPs, garbage
// through the decoder, and 200 menu-and-play rounds that must leave the
// heap where it was (and LeakSanitizer clean at exit).
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

// Bytes in use on the heap: the sanitizer's allocator counts them itself.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#define HEAP_IN_USE() __sanitizer_get_current_allocated_bytes()
#else
#include <malloc.h>
#define HEAP_IN_USE() (mallinfo2().uordblks + mallinfo2().hblkhd)
#endif

#include "app/drmp3.h"
#include "app/mp3.h"
#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/file.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "media/zip.h"
#include "mp3_fixture.h"

namespace {

typedef std::vector<uint8_t> bytes;

int quiet_alerts;
int quiet_alert(const char *, const char *)
{
    quiet_alerts++;
    return 1;
}

bytes read_all(const std::string &path)
{
    size_t size = 0;
    char *data = file_read(path.c_str(), &size);
    bytes b = data ? bytes(data, data + size) : bytes();
    free(data);
    return b;
}

// Copies the bytes into a heap block the table takes over.
uint8_t *heap_copy(const bytes &b)
{
    uint8_t *p = (uint8_t *)malloc(b.size() ? b.size() : 1);
    if (b.size()) memcpy(p, b.data(), b.size());
    return p;
}

int track_voices(void)
{
    int n = 0;
    for (const sfx_voice &v : sfx_voices) n += v.id == SFX_MP3 && v.repeats != 0;
    return n;
}

class Mp3Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why = mp3_fixture_missing();
        if (!why.empty()) GTEST_SKIP() << why;
        ZX_AY = 1;
        sfx_reset();
        alert_hook = quiet_alert;
    }
    void TearDown() override
    {
        mp3_reset();
        menu_clear(NULL);
        sfx_reset();
        app_entry_file_hook = NULL;
        alert_hook = alert_stderr;
    }
    // Builds the menu from the bytes and plays every row in turn (at most
    // four): each decode must end; what plays is no longer than `most`
    // samples and finite. The number of rows that played.
    int play_all(const bytes &b, int most)
    {
        mp3_menu_from(heap_copy(b), b.size(), "hostile.mp3");
        int played = 0;
        for (int row = 0; row < mp3_track_count && row < 4; row++) {
            mp3_stop();
            mp3_play(mp3_row_argument(row));
            EXPECT_TRUE(mp3_wait(20000)) << "row " << row << " of " << b.size() << " bytes hangs";
            const sfx_voice *v = sfx_find(SFX_MP3);
            if (!v) continue;
            played++;
            EXPECT_LE(v->count, most);
            for (int i = 0; i < v->count; i++)
                if (!isfinite(v->samples[i])) {
                    ADD_FAILURE() << "sample " << i << " is not finite";
                    break;
                }
        }
        mp3_stop();
        return played;
    }
};

TEST_F(Mp3Hostile, ArgumentsThatNameNoRowDoNothing)
{
    bytes mp3 = read_all(mp3_sine("m22", 22050, 1));
    ASSERT_FALSE(mp3.empty());
    mp3_menu_from(heap_copy(mp3), mp3.size(), "a.mp3");
    std::string stale = mp3_row_argument(0);
    mp3_menu_from(heap_copy(mp3), mp3.size(), "a.mp3");
    const int serial = mp3_table_serial;
    const std::string s = std::to_string(serial);
    const std::vector<std::string> made_up = {
        "", " ", "0", "1", "abc", "%p %d", "0x5555deadbeef 8255",
        stale,                                                // the previous menu's row
        s + " 1", s + " 200", s + " -1", s + " 2147483648", s + " 99999999999999999999", "-" + s + " 0",
        s + " 0 ", s + "  0", " " + s + " 0", s + " 0\n", s + " 0x0", s + ",0", std::to_string(serial + 1) + " 0",
        "4294967297 0",
    };
    for (size_t i = 0; i <= made_up.size(); i++) {
        const char *arg = i < made_up.size() ? made_up[i].c_str() : NULL;
        SCOPED_TRACE(arg ? "argument \"" + made_up[i] + "\"" : std::string("no argument"));
        mp3_result = mp3_outcome{};
        mp3_play(arg);
        EXPECT_TRUE(mp3_wait(0));              // nothing was started
        EXPECT_EQ(track_voices(), 0);
        EXPECT_EQ(mp3_result.status, MP3_NONE);
    }
    // The table itself is good: its own argument plays.
    mp3_play((s + " 0").c_str());
    ASSERT_TRUE(mp3_wait(20000));
    EXPECT_EQ(track_voices(), 1);
}

TEST_F(Mp3Hostile, TruncatedFlippedAndEmptyMp3sNeitherFaultNorHang)
{
    bytes mp3 = read_all(mp3_sine("s44", 44100, 2));
    ASSERT_GT(mp3.size(), 2000u);
    const int whole = 2 * MP3_RATE + 1152;
    // Shorter than one frame (417 bytes at 128 kbps): no voice.
    for (size_t n : {0, 1, 2, 3, 4, 10, 100, 300, 416}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(play_all(bytes(mp3.begin(), mp3.begin() + n), whole), 0);
    }
    for (size_t n : {mp3.size() / 3, mp3.size() / 2, mp3.size() - 1}) {
        SCOPED_TRACE(n);
        play_all(bytes(mp3.begin(), mp3.begin() + n), whole);
    }
    std::mt19937 random(25);
    for (int round = 0; round < 24; round++) {
        bytes b = mp3;
        int flips = 1 << (round % 7);
        for (int k = 0; k < flips; k++) b[random() % b.size()] ^= (uint8_t)(1 << (random() % 8));
        SCOPED_TRACE(round);
        play_all(b, whole);
    }
    // Every frame's sync word broken: nothing left to decode.
    bytes broken = mp3;
    for (size_t i = 0; i + 1 < broken.size(); i++)
        if (broken[i] == 0xFF && (broken[i + 1] & 0xE0) == 0xE0) broken[i] = 0x7F;
    EXPECT_EQ(play_all(broken, whole), 0);
}

TEST_F(Mp3Hostile, TruncatedFlippedAndEmptyZipsNeitherFaultNorHang)
{
    std::string path = mp3_tracks_zip();
    ASSERT_FALSE(path.empty());
    bytes zip = read_all(path);
    const int whole = 2 * MP3_RATE + 1152;
    // Cut anywhere before its end the archive has no directory: no rows.
    for (size_t n = 0; n < zip.size(); n += 997) {
        SCOPED_TRACE(n);
        EXPECT_EQ(play_all(bytes(zip.begin(), zip.begin() + n), whole), 0);
    }
    EXPECT_EQ(play_all(bytes(zip.begin(), zip.end() - 1), whole), 0);
    std::mt19937 random(52);
    for (int round = 0; round < 24; round++) {
        bytes b = zip;
        int flips = 1 << (round % 6);
        for (int k = 0; k < flips; k++) b[random() % b.size()] ^= (uint8_t)(1 << (random() % 8));
        SCOPED_TRACE(round);
        play_all(b, whole);
    }
    // A flipped byte inside a member fails its check: that row plays nothing.
    zip_archive *z = zip_open_memory(zip.data(), zip.size());
    ASSERT_NE(z, nullptr);
    ASSERT_STREQ(zip_name(z, 1), "a.mp3");
    uint64_t a_data = zip_offset(z, 1);
    zip_close(z);
    bytes damaged = zip;
    damaged[a_data + 200] ^= 0x10;
    mp3_menu_from(heap_copy(damaged), damaged.size(), "tracks.zip");
    ASSERT_EQ(mp3_track_count, 2);
    mp3_play(mp3_row_argument(0));
    ASSERT_TRUE(mp3_wait(20000));
    EXPECT_EQ(track_voices(), 0);
    EXPECT_EQ(mp3_result.status, MP3_NO_AUDIO);
    // A member that states a size beyond the limit is never unpacked.
    bytes huge = zip;
    for (size_t i = 0; i + 46 < huge.size(); i++) {
        if (memcmp(&huge[i], "PK\x01\x02", 4) || memcmp(&huge[i + 46], "a.mp3", 5)) continue;
        uint32_t size = MP3_FILE_LIMIT + 1;
        memcpy(&huge[i + ZIP_H_SIZE], &size, 4);
    }
    mp3_menu_from(heap_copy(huge), huge.size(), "tracks.zip");
    ASSERT_EQ(mp3_track_count, 2);
    mp3_play(mp3_row_argument(0));
    ASSERT_TRUE(mp3_wait(20000));
    EXPECT_EQ(track_voices(), 0);
    // The other row is untouched and plays.
    mp3_play(mp3_row_argument(1));
    ASSERT_TRUE(mp3_wait(20000));
    EXPECT_EQ(track_voices(), 1);
}

TEST_F(Mp3Hostile, TheDecoderTakesGarbage)
{
    std::mt19937 random(7);
    std::vector<bytes> inputs = {bytes(), bytes(1, 0xFF), bytes(4096, 0), bytes(4096, 0xFF)};
    for (size_t n : {3u, 64u, 1000u, 20000u}) {
        bytes b(n);
        for (uint8_t &x : b) x = (uint8_t)random();
        inputs.push_back(b);
    }
    // A tag that claims far more than there is, and a lone frame header.
    inputs.push_back(bytes{'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F, 1, 2, 3});
    inputs.push_back(bytes{0xFF, 0xFB, 0x90, 0x64});
    for (const bytes &b : inputs) {
        SCOPED_TRACE(b.size());
        uint32_t channels = 0, rate = 0;
        uint64_t frames = 0;
        float *pcm = drmp3_open_memory_and_read_pcm_frames_f32(b.data(), b.size(), &channels, &rate, &frames, 0);
        if (pcm) {
            EXPECT_TRUE(channels == 1 || channels == 2);
            EXPECT_LE(frames, (uint64_t)b.size() * 1152);
        }
        free(pcm);
        EXPECT_LE(play_all(b, 1 << 24), 1);
    }
}

TEST_F(Mp3Hostile, MenusAndTracksChosenOverAndOverLeaveTheHeapFlat)
{
    static bytes zip;
    zip = read_all(mp3_tracks_zip());
    ASSERT_FALSE(zip.empty());
    app_entry_file_hook = [](const char *, size_t *size, const char **name) {
        *size = zip.size();
        *name = "music/tracks.zip";
        return heap_copy(zip);
    };
    size_t after_warm_up = 0;
    for (int round = 0; round < 200; round++) {
        mp3_menu();
        ASSERT_EQ(mp3_track_count, 2);
        mp3_play(mp3_row_argument(round % 2));
        if (round % 3 == 0) mp3_play(mp3_row_argument((round + 1) % 2));   // replaced at once
        ASSERT_TRUE(mp3_wait(20000));
        ASSERT_EQ(track_voices(), 1);
        if (round % 5 == 4) sfx_reset();     // a machine reset clears the voice
        if (round % 7 == 6) mp3_stop();
        mp3_poll();
        if (round == 19) after_warm_up = HEAP_IN_USE();
    }
    size_t at_end = HEAP_IN_USE();
    // One decoded track is 176 KB: a leak per round would be tens of MB.
    EXPECT_LT(at_end, after_warm_up + (512u << 10)) << "heap grew from " << after_warm_up << " to " << at_end;
}

}  // namespace

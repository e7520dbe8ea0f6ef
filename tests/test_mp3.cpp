// Music tracks: the decoder on sox/lame fixtures (channels, rate, gapless
// length, pitch), the track menu from the catalogue's plug point, playing,
// replacing, stopping and cancelling, the 30-minute cut, a stream that
// changes format, and the voice through the machine's sound output with the
// sound chips on and off.
#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/commands.h"
#include "app/drmp3.h"
#include "app/mp3.h"
#include "app/shell_hooks.h"
#include "host/alert.h"
#include "host/audio.h"
#include "host/file.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "machine_fixture.h"
#include "mp3_fixture.h"

namespace {

#define SKIP_WITHOUT_TOOLS()                                             \
    do {                                                                 \
        std::string why = mp3_fixture_missing();                         \
        if (!why.empty()) GTEST_SKIP() << why;                           \
    } while (0)

std::vector<std::string> alerts;
int keep_alert(const char *caption, const char *text)
{
    alerts.push_back(std::string(caption) + ": " + text);
    return 1;
}

// The plug point as the catalogue will fill it: a fixture file's bytes.
std::string entry_file, entry_name;
std::string entry_kind_asked;
uint8_t *entry_file_of(const char *kind, size_t *size, const char **name)
{
    entry_kind_asked = kind;
    if (entry_file.empty()) return NULL;
    *name = entry_name.c_str();
    return (uint8_t *)file_read(entry_file.c_str(), size);
}

class Mp3 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZX_AY = 1;
        sfx_reset();
        alerts.clear();
        alert_hook = keep_alert;
        app_entry_file_hook = entry_file_of;
        entry_file.clear();
        entry_kind_asked.clear();
    }
    void TearDown() override
    {
        mp3_reset();
        mp3_limit_samples = MP3_MAX_SAMPLES;
        app_entry_file_hook = NULL;
        alert_hook = alert_stderr;
        menu_clear(NULL);
        sfx_reset();
    }
    // MP3L over a fixture file known to the catalogue under `name`.
    void menu_of(const std::string &path, const std::string &name)
    {
        entry_file = path;
        entry_name = name;
        mp3_menu();
    }
    // MP3P of a row, waiting for the decode.
    void play_row(int row)
    {
        const char *arg = mp3_row_argument(row);
        ASSERT_NE(arg, nullptr) << row;
        mp3_play(arg);
        ASSERT_TRUE(mp3_wait(30000));
    }
};

// The voice of the track, NULL when none plays.
const sfx_voice *track_voice(void) { return sfx_find(SFX_MP3); }

int track_voices(void)
{
    int n = 0;
    for (const sfx_voice &v : sfx_voices) n += v.id == SFX_MP3 && v.repeats != 0;
    return n;
}

// The frequency over the middle second of a 22,050 Hz voice.
double voice_pitch(const sfx_voice *v)
{
    if (!v || v->count < 3 * MP3_RATE / 2) return 0;
    return mp3_crossing_frequency(v->samples + MP3_RATE / 2, MP3_RATE, MP3_RATE);
}

struct fixture_case {
    const char *name;
    int rate, channels;
};
const fixture_case fixtures[] = {{"m22", 22050, 1}, {"s44", 44100, 2}, {"s48", 48000, 2}, {"m32", 32000, 1}};

TEST_F(Mp3, DecoderGivesTheStreamsChannelsRateGaplessLengthAndPitch)
{
    SKIP_WITHOUT_TOOLS();
    for (const fixture_case &c : fixtures) {
        SCOPED_TRACE(c.name);
        std::string path = mp3_sine(c.name, c.rate, c.channels);
        ASSERT_FALSE(path.empty());
        size_t size = 0;
        char *data = file_read(path.c_str(), &size);
        ASSERT_NE(data, nullptr);
        uint32_t channels = 0, rate = 0;
        uint64_t frames = 0;
        float *pcm = drmp3_open_memory_and_read_pcm_frames_f32(data, size, &channels, &rate, &frames, 0);
        ASSERT_NE(pcm, nullptr);
        EXPECT_EQ(channels, (uint32_t)c.channels);
        EXPECT_EQ(rate, (uint32_t)c.rate);
        // Without the encoder delay and padding the length is the 2.000 s
        // that went in; with them it would be over a thousand frames more.
        EXPECT_LE(llabs((long long)frames - 2 * c.rate), 64);
        // Every channel holds the tone (middle second).
        for (uint32_t ch = 0; ch < channels; ch++) {
            std::vector<float> one;
            for (uint64_t i = (uint64_t)c.rate / 2; i < frames && one.size() < (size_t)c.rate; i++)
                one.push_back(pcm[i * channels + ch]);
            EXPECT_NEAR(mp3_crossing_frequency(one.data(), one.size(), c.rate), 440.0, 2.2) << "channel " << ch;
        }
        // Reading in small pieces gives the same samples.
        drmp3 mp3;
        ASSERT_TRUE(drmp3_init_memory(&mp3, data, size));
        std::vector<float> piece(333 * channels);
        uint64_t at = 0, n;
        bool same = true;
        while ((n = drmp3_read_pcm_frames_f32(&mp3, 333, piece.data())) > 0) {
            for (uint64_t i = 0; i < n * channels && at * channels + i < frames * channels; i++)
                same = same && piece[i] == pcm[at * channels + i];
            at += n;
        }
        drmp3_uninit(&mp3);
        EXPECT_EQ(at, frames);
        EXPECT_TRUE(same);
        // A limit stops the whole read there.
        float *cut = drmp3_open_memory_and_read_pcm_frames_f32(data, size, &channels, &rate, &frames, 1000);
        ASSERT_NE(cut, nullptr);
        EXPECT_EQ(frames, 1000u);
        free(cut);
        free(pcm);
        free(data);
    }
}

TEST_F(Mp3, TracksPlayMonoAt22050AndLoopOrAreRefused)
{
    SKIP_WITHOUT_TOOLS();
    for (const fixture_case &c : fixtures) {
        SCOPED_TRACE(c.name);
        std::string path = mp3_sine(c.name, c.rate, c.channels);
        ASSERT_FALSE(path.empty());
        menu_of(path, std::string("music/") + c.name + ".mp3");
        EXPECT_EQ(entry_kind_asked, "mp3");
        ASSERT_EQ(mp3_track_count, 1);
        alerts.clear();
        play_row(0);
        const sfx_voice *v = track_voice();
        if (c.rate == 22050 || c.rate == 44100) {
            ASSERT_NE(v, nullptr);
            EXPECT_TRUE(alerts.empty());
            EXPECT_LE(abs(v->count - 2 * MP3_RATE), 1152);
            EXPECT_EQ(v->repeats, -1);
            EXPECT_NEAR(voice_pitch(v), 440.0, 2.2);
            EXPECT_EQ(mp3_result.status, MP3_PLAYING);
            EXPECT_EQ(mp3_result.channels, c.channels);
            EXPECT_EQ(mp3_result.rate, c.rate);
            EXPECT_EQ(mp3_result.samples, v->count);
        } else {
            EXPECT_EQ(v, nullptr);
            ASSERT_EQ(alerts.size(), 1u);
            EXPECT_EQ(alerts[0], "Warning: Unsupported MP3 audio stream, " + std::to_string(c.channels) + "ch " +
                                     std::to_string(c.rate) + "Hz");
        }
        mp3_stop();
    }
}

TEST_F(Mp3, MenuOffersTheArchivesMp3MembersOrTheFileOrOnlyCancel)
{
    SKIP_WITHOUT_TOOLS();
    std::string zip = mp3_tracks_zip();
    ASSERT_FALSE(zip.empty());
    struct row {
        const char *text, *tooltip;
        int command;
    };
    const int MP3P = CW("MP3P"), MP3M = CW("MP3M");
    struct {
        std::string file, name;
        std::vector<row> rows;
    } cases[] = {
        // The text file is entry 1: the tracks are numbered by their place.
        {zip, "sound/Game.zip", {{"Track 02\n", "a.mp3", MP3P}, {"Track 03\n", "b.mp3", MP3P}}},
        {mp3_sine("s44", 44100, 2), "sound/Game Theme.mp3", {{"Track 01\n", "Game Theme.mp3", MP3P}}},
        {"", "", {}},                   // no such file, or the fetch failed
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        menu_of(c.file, c.name);
        std::vector<row> rows = c.rows;
        rows.push_back({"\n", NULL, 0});
        rows.push_back({"Cancel\n", NULL, MP3M});
        ASSERT_EQ(menu_count, 2 + (int)rows.size());
        EXPECT_STREQ(menu_items[0].text, "-Select track-\n");
        for (size_t i = 0; i < rows.size(); i++) {
            const menu_item &m = menu_items[2 + i];
            EXPECT_STREQ(m.text, rows[i].text) << i;
            if (rows[i].tooltip) {
                EXPECT_STREQ(m.tooltip, rows[i].tooltip) << i;
            }
            EXPECT_EQ(m.command, rows[i].command) << i;
            EXPECT_EQ(m.flags & MENU_CLICKABLE, rows[i].command ? MENU_CLICKABLE : 0) << i;
            if (rows[i].command == MP3P) {
                EXPECT_STREQ(m.argument, mp3_row_argument((int)i)) << i;
            }
        }
    }
    // Without the catalogue's plug point the menu is the same "Cancel" only.
    app_entry_file_hook = NULL;
    mp3_menu();
    EXPECT_EQ(menu_count, 4);
    EXPECT_EQ(mp3_track_count, 0);
}

TEST_F(Mp3, AnotherTrackReplacesThePlayingOneAndStopEndsIt)
{
    SKIP_WITHOUT_TOOLS();
    std::string zip = mp3_tracks_zip();
    ASSERT_FALSE(zip.empty());
    menu_of(zip, "Game.zip");
    play_row(0);
    const sfx_voice *a = track_voice();
    ASSERT_NE(a, nullptr);
    const float *first = a->samples;
    play_row(1);
    ASSERT_EQ(track_voices(), 1);
    EXPECT_NE(track_voice()->samples, first);
    EXPECT_EQ(mp3_result.channels, 2);   // b.mp3
    EXPECT_EQ(track_voice()->position, 0.0);
    // The voice sounds through the effects mix.
    sfx_mix(0.5);
    EXPECT_NE(sfx_mix(0.5), 0.0f);
    mp3_stop();
    EXPECT_EQ(track_voices(), 0);
    EXPECT_EQ(sfx_mix(0.5), 0.0f);
    // A second stop, or one with nothing playing, changes nothing.
    mp3_stop();
    EXPECT_EQ(track_voices(), 0);
}

TEST_F(Mp3, LaterCommandsCancelADecodeUnderWay)
{
    SKIP_WITHOUT_TOOLS();
    std::string one = mp3_sine("short", 22050, 1, 1.0);
    ASSERT_FALSE(one.empty());
    ASSERT_TRUE(mp3_copy(one, "one.mp3"));
    ASSERT_FALSE(mp3_tracks_zip().empty());
    std::string zip = mp3_zip("two.zip", {"one.mp3", "b.mp3"});
    ASSERT_FALSE(zip.empty());
    menu_of(zip, "Two.zip");
    // Stopped before its decode came back: it never starts.
    mp3_play(mp3_row_argument(1));
    mp3_stop();
    ASSERT_TRUE(mp3_wait(30000));
    mp3_poll();
    EXPECT_EQ(track_voices(), 0);
    // Replaced before its decode came back: only the later one plays.
    for (int round = 0; round < 5; round++) {
        mp3_play(mp3_row_argument(1));
        mp3_play(mp3_row_argument(0));
        ASSERT_TRUE(mp3_wait(30000));
        ASSERT_EQ(track_voices(), 1);
        EXPECT_LE(abs(track_voice()->count - MP3_RATE), 1152);
    }
}

TEST_F(Mp3, ArgumentsOfAnOlderMenuPlayNothing)
{
    SKIP_WITHOUT_TOOLS();
    std::string path = mp3_sine("s44", 44100, 2);
    menu_of(path, "a.mp3");
    std::string old = mp3_row_argument(0);
    menu_of(path, "a.mp3");
    mp3_play(old.c_str());
    ASSERT_TRUE(mp3_wait(0));   // nothing was started
    EXPECT_EQ(track_voices(), 0);
    play_row(0);
    EXPECT_EQ(track_voices(), 1);
}

TEST_F(Mp3, ATrackLongerThanTheLimitIsCutWithAWarning)
{
    SKIP_WITHOUT_TOOLS();
    mp3_limit_samples = MP3_RATE;   // one second for the test
    menu_of(mp3_sine("s44", 44100, 2), "long.mp3");
    play_row(0);
    ASSERT_NE(track_voice(), nullptr);
    EXPECT_EQ(track_voice()->count, MP3_RATE);
    EXPECT_EQ(mp3_result.cut, 1);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Warning: ", 0), 0u);
    EXPECT_NE(alerts[0].find("30 minutes"), std::string::npos);
}

TEST_F(Mp3, AStreamThatChangesFormatIsUnsupported)
{
    SKIP_WITHOUT_TOOLS();
    // Two streams glued together: stereo 44,100 Hz, then mono 22,050 Hz.
    size_t a_size = 0, b_size = 0;
    char *a = file_read(mp3_sine("s44", 44100, 2).c_str(), &a_size);
    char *b = file_read(mp3_sine("m22", 22050, 1).c_str(), &b_size);
    ASSERT_TRUE(a && b);
    uint8_t *both = (uint8_t *)malloc(a_size + b_size);
    memcpy(both, a, a_size);
    memcpy(both + a_size, b, b_size);
    free(a);
    free(b);
    mp3_menu_from(both, a_size + b_size, "glued.mp3");
    play_row(0);
    EXPECT_EQ(track_voices(), 0);
    EXPECT_EQ(mp3_result.status, MP3_UNSUPPORTED);
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].rfind("Warning: Unsupported MP3 audio stream, ", 0), 0u);
}

TEST_F(Mp3, TheTrackSoundsInTheMachinesOutputOnlyWhileTheSoundChipsAreOn)
{
    SKIP_WITHOUT_TOOLS();
    use_model(48);
    ASSERT_TRUE(audio_capture_start(10 * AUDIO_RATE));
    menu_of(mp3_sine("m22", 22050, 1), "a.mp3");
    play_row(0);
    for (int ay : {1, 0}) {
        SCOPED_TRACE(ay);
        audio_capture_drain();
        int before = 0;
        audio_capture_frames(&before);
        ZX_AY = ay;
        for (int i = 0; i < 50; i++) machine_frame(-1, 1);
        audio_capture_drain();
        int count = 0;
        const float *frames = audio_capture_frames(&count);
        ASSERT_GT(count - before, AUDIO_RATE * 9 / 10);
        std::vector<float> left;
        double mean = 0;
        for (int i = before; i < count; i++) left.push_back(frames[2 * i]), mean += frames[2 * i];
        mean /= (double)left.size();
        if (ay) {
            for (float &x : left) x -= (float)mean;   // the beeper's level
            EXPECT_NEAR(mp3_crossing_frequency(left.data(), left.size(), AUDIO_RATE), 440.0, 2.2);
        } else {
            float peak = 0;
            for (float x : left) peak = fmaxf(peak, fabsf(x));
            EXPECT_EQ(peak, 0.0f);
        }
    }
    audio_capture_stop();
    // A machine reset clears the voice; the next pass lets go of its samples.
    machine_reset(1);
    mp3_poll();
    EXPECT_EQ(track_voices(), 0);
}

}  // namespace

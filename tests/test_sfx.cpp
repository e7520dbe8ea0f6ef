// Sound effects: the built recordings, voices taking and refusing requests,
// averaging, repeats, streams, the ZX_AY mute, and the WAV reader on bad data.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>
#include <vector>

#include "host/settings_vars.h"
#include "host/sfx.h"

namespace {

class Sfx : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZX_AY = 1;
        sfx_reset();
    }
    void TearDown() override
    {
        ZX_AY = 1;
        sfx_reset();
    }
};

// A voice-sized recording of constant samples for the mixing rules.
const float *constant(float v, int n)
{
    static std::vector<std::vector<float>> keep;
    keep.emplace_back(n, v);
    return keep.back().data();
}

TEST_F(Sfx, BuiltRecordingsHaveTheirRolesFormatsAndLengths)
{
    struct {
        uint32_t id;
        int bytes, samples;
        float gain;
    } expected[] = {{SFX_MOTO, 2312, 1134, 7}, {SFX_SEEK, 16196, 8076, 30}, {SFX_READ, 3336, 1646, 50}, {SFX_CAM, 22488, 11222, 1}};
    ASSERT_TRUE(sfx_play(SFX_MOTO, 0));     // builds the sounds
    for (int k = 0; k < SFX_SOUNDS; k++) {
        const sfx_recording &r = sfx_recordings[k];
        EXPECT_EQ(r.id, expected[k].id);
        EXPECT_EQ(r.size, expected[k].bytes);
        EXPECT_EQ(r.gain, expected[k].gain);
        EXPECT_EQ(memcmp(r.wav, "RIFF", 4), 0);
        const sfx_sound &s = sfx_samples[k];
        ASSERT_TRUE(s.built) << k;
        EXPECT_EQ(s.voice.count, expected[k].samples);
        // Not silent, within full scale times the gain, and the decoding is value / 32,768 x gain.
        float peak = 0;
        for (int i = 0; i < s.voice.count; i++) peak = fmaxf(peak, fabsf(s.voice.samples[i]));
        EXPECT_GT(peak, 0.05f) << k;
        EXPECT_LE(peak, expected[k].gain);
        int16_t first = (int16_t)(r.wav[44] | r.wav[45] << 8);
        EXPECT_FLOAT_EQ(s.voice.samples[0], first / 32768.0f * r.gain);
    }
}

TEST_F(Sfx, VoicesTakeRequestsAndMixByAveraging)
{
    EXPECT_EQ(sfx_play(SFX_ID('t', 'a', 'p', 'e'), 1), 0);
    EXPECT_EQ(sfx_stream(SFX_ID('s', 'e', 'e', 'k'), constant(0.3f, 100), 100, 1), 1);
    EXPECT_EQ(sfx_stream(SFX_ID('r', 'e', 'a', 'd'), constant(0.5f, 100), 100, 1), 1);
    EXPECT_FLOAT_EQ(sfx_mix(0.5), 0.4f);
    ZX_AY = 0;
    EXPECT_EQ(sfx_mix(0.5), 0.0f);      // muted, but the voices still advance
    ZX_AY = 1;
    EXPECT_DOUBLE_EQ(sfx_find(SFX_SEEK)->position, 1.0);
    // A voice whose repeats run out adds nothing from then on.
    for (int i = 0; i < 196; i++) sfx_mix(0.5);
    EXPECT_FLOAT_EQ(sfx_mix(0.5), 0.4f);
    EXPECT_EQ(sfx_mix(0.5), 0.0f);
    EXPECT_EQ(sfx_find(SFX_SEEK), nullptr);
}

TEST_F(Sfx, PlayingAgainOnlyResetsRepeatsAndFourVoicesAreAll)
{
    ASSERT_TRUE(sfx_play(SFX_MOTO, 10));
    for (int i = 0; i < 300; i++) sfx_mix(0.5);
    sfx_voice *v = sfx_find(SFX_MOTO);
    ASSERT_NE(v, nullptr);
    double at = v->position;
    ASSERT_TRUE(sfx_play(SFX_MOTO, 10));
    EXPECT_EQ(sfx_find(SFX_MOTO), v);
    EXPECT_EQ(v->position, at);
    EXPECT_EQ(v->repeats, 10);
    ASSERT_TRUE(sfx_play(SFX_MOTO, 0));     // stops it, keeps its id
    EXPECT_EQ(sfx_find(SFX_MOTO), nullptr);

    EXPECT_TRUE(sfx_play(SFX_SEEK, 1));
    EXPECT_TRUE(sfx_play(SFX_READ, 1));
    EXPECT_TRUE(sfx_play(SFX_CAM, 1));
    EXPECT_TRUE(sfx_stream(SFX_MP3, constant(0.1f, 50), 50, -1));
    EXPECT_FALSE(sfx_stream(SFX_ID('x', 'x', 'x', 'x'), constant(0.1f, 50), 50, 1)) << "all four voices busy";
    EXPECT_TRUE(sfx_stream(SFX_MP3, NULL, 0, 0));
    EXPECT_FALSE(sfx_stream(SFX_MP3, NULL, 0, 0));
    EXPECT_TRUE(sfx_play(SFX_MOTO, 10));
}

TEST_F(Sfx, WavReaderRefusesWhatItDoesNotTake)
{
    const sfx_recording &r = sfx_recordings[0];
    std::vector<uint8_t> good(r.wav, r.wav + r.size);
    float out[2000];
    EXPECT_EQ(sfx_decode_wav(good.data(), (int)good.size(), 1, out, 2000), 1134);
    EXPECT_EQ(sfx_decode_wav(good.data(), (int)good.size(), 1, out, 1000), 0) << "room too small";
    EXPECT_EQ(sfx_decode_wav(good.data(), 43, 1, out, 2000), 0);
    EXPECT_EQ(sfx_decode_wav(NULL, 0, 1, out, 2000), 0);
    // A data length beyond the file is cut at the file's end.
    std::vector<uint8_t> longer = good;
    longer[40] = longer[41] = longer[42] = longer[43] = 0xFF;
    EXPECT_EQ(sfx_decode_wav(longer.data(), 44 + 10, 1, out, 2000), 5);
    struct {
        int offset;
        uint8_t value;
    } spoiled[] = {{0, 'X'}, {8, 'X'}, {20, 3}, {22, 2}, {24, 0x23}, {34, 8}, {36, 'X'}};
    for (auto s : spoiled) {
        std::vector<uint8_t> bad = good;
        bad[s.offset] = s.value;
        EXPECT_EQ(sfx_decode_wav(bad.data(), (int)bad.size(), 1, out, 2000), 0) << "offset " << s.offset;
    }
}

}  // namespace

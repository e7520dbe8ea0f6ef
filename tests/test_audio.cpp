// The audio ring: the stereo spread of ZX_STEREO, the primed silence of
// audio_reset, the hand-over to the output layer (asked once per block, only
// what it can take, effects mixed in), dropping when full, and the start-up
// check of the layer's format.
#include <gtest/gtest.h>
#include <math.h>
#include <algorithm>
#include <vector>

#include "host/audio.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "app/frame.h"
#include "machine/machine.h"

namespace {

// A layer that says it can take `fake_room` frames and keeps what it gets.
int fake_room = 0, fake_asked = 0, fake_rate = AUDIO_RATE, fake_valid = 1;
std::vector<float> fake_frames;
int fake_setup(const saudio_desc *) { return 1; }
int fake_isvalid(void) { return fake_valid; }
int fake_sample_rate(void) { return fake_rate; }
int fake_channels(void) { return 2; }
int fake_expect(void)
{
    fake_asked++;
    return fake_room;
}
int fake_push(const float *frames, int count)
{
    fake_frames.insert(fake_frames.end(), frames, frames + 2 * count);
    return count;
}

class Audio : public ::testing::Test {
protected:
    void SetUp() override
    {
        fake_room = fake_asked = 0;
        fake_rate = AUDIO_RATE;
        fake_valid = 1;
        fake_frames.clear();
        audio_kit = audio_kit_ops{fake_setup, fake_isvalid, fake_sample_rate, fake_channels, fake_expect, fake_push, 0};
        ZX_STEREO = 1;
        ZX_AY = 1;
        sfx_reset();
    }
    void TearDown() override
    {
        audio_kit = audio_kit_ops{};
        ZX_STEREO = 1;
        sfx_reset();
    }
};

TEST_F(Audio, StereoSpreadOfTheLevels)
{
    struct {
        int mode;
        float x;
        float L[7];
        float d;
        float left, right;
    } cases[] = {
        // B in the middle: A left, C right, B both.
        {1, 0.5f, {0, 0, 1, 0, 0, 0, 0}, 1, 0.1633333f, 0.1633333f},
        {1, 0.5f, {0, 1, 0, 0, 0, 0, 0}, 1, 0.3266667f, 0.0f},
        {1, 0.5f, {0, 0, 0, 1, 0, 0, 0}, 1, 0.0f, 0.3266667f},
        {1, 0.5f, {0.2f, 1, 0, 0, 0, 0, 0}, 1, 0.4246667f, 0.098f},
        // C in the middle: A left, B right, C both.
        {2, 0.5f, {0, 0, 0, 1, 0, 0, 0}, 1, 0.1633333f, 0.1633333f},
        {2, 0.5f, {0, 0, 1, 0, 0, 0, 0}, 1, 0.0f, 0.3266667f},
        // The second chip adds to the first, over the divisor.
        {1, 0.5f, {0, 0.5f, 0, 0, 0.5f, 0, 0}, 2, 0.1633333f, 0.0f},
        // Mono: the sample on both sides, the levels ignored.
        {0, 0.3f, {1, 1, 1, 1, 1, 1, 1}, 1, 0.3f, 0.3f},
        // A mono sample of 0 mutes the stereo modes.
        {1, 0.0f, {1, 1, 1, 1, 0, 0, 0}, 1, 0.0f, 0.0f},
        {2, 0.0f, {1, 1, 1, 1, 0, 0, 0}, 1, 0.0f, 0.0f},
    };
    audio_kit = audio_kit_ops{};
    audio_reset();
    for (auto &c : cases) {
        ZX_STEREO = c.mode;
        int at = audio_write_pos;
        audio_push(c.x, c.L, c.d);
        EXPECT_NEAR(audio_ring[at][0], c.left, 1e-6) << "mode " << c.mode;
        EXPECT_NEAR(audio_ring[at][1], c.right, 1e-6) << "mode " << c.mode;
        for (int i = 0; i < AUDIO_LEVELS; i++) ASSERT_EQ(audio_scope[i][at], c.L[i]);
    }
}

TEST_F(Audio, ResetPrimesSilenceAndPushSendsOnlyWhatTheLayerTakes)
{
    audio_reset();
    EXPECT_EQ(audio_pending(), AUDIO_PRIME);
    ASSERT_EQ(fake_frames.size(), 2u * 4096);
    for (float v : fake_frames) ASSERT_EQ(v, 0.0f);
    fake_frames.clear();

    const float L[7] = {0.5f, 0, 0, 0, 0, 0, 0};
    fake_room = 5000;       // more than the ring holds: nothing is sent
    audio_push(0.25f, L, 1);
    EXPECT_EQ(fake_asked, 1);
    EXPECT_TRUE(fake_frames.empty());
    EXPECT_EQ(audio_pending(), AUDIO_PRIME + 1);

    // The layer is asked again only after a block of pushes.
    fake_room = 1000;
    for (int i = 0; i < AUDIO_BLOCK - 1; i++) audio_push(0.25f, L, 1);
    EXPECT_EQ(fake_asked, 1);
    EXPECT_TRUE(fake_frames.empty());
    audio_push(0.25f, L, 1);
    EXPECT_EQ(fake_asked, 2);
    EXPECT_EQ(fake_frames.size(), 2u * 1000);
    EXPECT_EQ(audio_pending(), AUDIO_PRIME + AUDIO_BLOCK + 1 - 1000);

    // Over 6,400 pushes the layer is asked 100 times.
    fake_asked = 0;
    fake_room = 0;
    for (int i = 0; i < 100 * AUDIO_BLOCK; i++) audio_push(0.25f, L, 1);
    EXPECT_EQ(fake_asked, 100);
}

TEST_F(Audio, EffectsAreMixedInOnTheWayOut)
{
    audio_reset();
    fake_frames.clear();
    ASSERT_TRUE(sfx_play(SFX_CAM, 1));
    fake_room = 64;
    const float L[7] = {};
    audio_push(0, L, 1);
    ASSERT_EQ(fake_frames.size(), 2u * 64);
    // The primed silence now carries the shutter's first samples, at half speed.
    const sfx_voice &cam = sfx_samples[3].voice;
    ASSERT_EQ(cam.id, SFX_CAM);
    for (int i = 0; i < 64; i++) {
        float e = cam.samples[(i + 1) / 2];
        ASSERT_EQ(fake_frames[2 * i], e) << i;
        ASSERT_EQ(fake_frames[2 * i + 1], e) << i;
    }
}

// A device that plays 44,100 frames a second from a queue of 2,048.
int device_queued = 0;
int device_expect(void) { return 2048 - device_queued; }
int device_push(const float *, int count)
{
    int take = count < 2048 - device_queued ? count : 2048 - device_queued;
    device_queued += take;
    return take;
}

// Ten simulated minutes of a paced 48K: its sample period (1,269 sixteenths
// of a T-state) makes a little more than 44,100 samples a second, so at the
// model's own rate the ring fills and drops samples within minutes. The
// pacer's trim keeps the ring near its aim and the device never runs dry.
TEST_F(Audio, PacingFollowsTheOutputSoTheRingNeitherFillsNorEmpties)
{
    int clock = machine_clock_hz, frame = machine_frame_tstates, fpsmul = ZX_FPSMUL;
    machine_clock_hz = 3500000;
    machine_frame_tstates = 69888;
    ZX_FPSMUL = 100;
    device_queued = 0;
    audio_kit = audio_kit_ops{fake_setup, fake_isvalid, fake_sample_rate, fake_channels, device_expect, device_push, 0};
    audio_reset();
    const float levels[AUDIO_LEVELS] = {};
    long long produced = 0;
    double played = 0;
    int most = 0, least = AUDIO_RING, starved = 0;
    for (int f = 0; f < 10 * 60 * 50; f++) {
        double dt = 1.0 / app_pace_target(0);
        for (produced += 69888 * 16; produced >= 1269; produced -= 1269) audio_push(0, levels, 1);
        played += AUDIO_RATE * dt;
        int take = (int)played;
        played -= take;
        if (take > device_queued) starved++, take = device_queued;
        device_queued -= take;
        if (f >= 5 * 60 * 50) {
            most = std::max(most, audio_pending());
            least = std::min(least, audio_pending());
        }
    }
    EXPECT_NEAR(app_model_rate(), 50.08, 0.01) << "the model's rate itself is not trimmed";
    machine_clock_hz = clock, machine_frame_tstates = frame, ZX_FPSMUL = fpsmul;
    EXPECT_EQ(starved, 0);
    EXPECT_LT(most, AUDIO_PRIME) << "the ring keeps growing";
    EXPECT_GT(least, 0);
}

TEST_F(Audio, FullRingDropsAndInvalidLayerGetsNothing)
{
    fake_valid = 0;
    fake_room = 100000;
    audio_reset();
    EXPECT_TRUE(fake_frames.empty());
    const float L[7] = {};
    for (int i = 0; i < 10000; i++) audio_push(0.1f * (i & 1), L, 1);
    EXPECT_EQ(audio_pending(), AUDIO_RING - 1);
    EXPECT_TRUE(fake_frames.empty());
    EXPECT_EQ(fake_asked, 0);
}

TEST_F(Audio, CaptureKeepsTheWholeStream)
{
    ASSERT_TRUE(audio_capture_start(20000));
    audio_reset();
    ZX_STEREO = 0;
    const float L[7] = {};
    for (int i = 0; i < 3000; i++) audio_push((float)i, L, 1);
    audio_capture_drain();
    int count;
    const float *f = audio_capture_frames(&count);
    // 4,096 primed at the layer, 4,096 primed in the ring, then the pushes in order.
    ASSERT_EQ(count, 4096 + 4096 + 3000);
    for (int i = 0; i < 8192; i++) ASSERT_EQ(f[2 * i], 0.0f);
    for (int i = 0; i < 3000; i++) ASSERT_EQ(f[2 * (8192 + i)], (float)i);
    EXPECT_EQ(audio_capture_dropped(), 0);
    audio_capture_stop();
    EXPECT_EQ(audio_kit.push, nullptr);
}

TEST_F(Audio, LayerOfAnotherFormatEndsTheProgram)
{
    fake_rate = 48000;
    EXPECT_EXIT(audio_init(), ::testing::ExitedWithCode(255), "Cannot initialize audio \\[48000Hz,2ch\\]");
}

TEST_F(Audio, LayerWithoutDeviceLeavesTheProgramSilent)
{
    fake_valid = 0;
    audio_init();
    EXPECT_EQ(audio_pending(), AUDIO_PRIME);
    EXPECT_TRUE(fake_frames.empty());
}

}  // namespace

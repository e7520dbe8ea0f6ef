// End to end through the real output layer on SDL's disk driver: a program
// on a 128K plays tones on AY channels A and C; the float stream the device
// received starts with the primed silence, then holds the tones spread over
// left and right as each ZX_STEREO mode says.
#include <stdlib.h>
#include <string>
#include <vector>

#include "host/audio.h"
#include "host/saudio.h"
#include "host/settings_vars.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "sound_fixture.h"
#include "rom_guard.h"

namespace {

const int PERIOD_A = 100, PERIOD_C = 250;

// Plays the program for `frames` frames at the machine's own pace and
// returns what the device was given (interleaved float frames).
std::vector<float> play(int stereo, const std::vector<uint8_t> &code, int frames, const std::string &file)
{
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
    ZX_STEREO = stereo;
    ZX_AY = 1;
    saudio_install();
    audio_init();
    EXPECT_TRUE(saudio_isvalid()) << "the disk driver did not open";
    EXPECT_TRUE(machine_set_model(128, 0));
    start_program(code);
    double frame_seconds = (double)machine_frame_tstates / machine_clock_hz;
    int64_t start = time_ns();
    for (int f = 0; f < frames; f++) {
        machine_frame(-1, 1);
        double due = (f + 1) * frame_seconds - (time_ns() - start) / 1e9;
        if (due > 0) time_sleep(due);
    }
    audio_shutdown();
    audio_kit = audio_kit_ops{};
    size_t size = 0;
    char *data = file_read(file.c_str(), &size);
    std::vector<float> out;
    if (data) out.assign((float *)data, (float *)data + size / sizeof(float));
    free(data);
    remove(file.c_str());
    return out;
}

TEST(OutputLayer, DiskDriverGetsTheToneAfterThePrimedSilence)
{
    ROM_GUARD_BOOTS(128);
    std::string why;
    std::vector<uint8_t> code = assemble(ay_program({{0, PERIOD_A & 255}, {1, PERIOD_A >> 8}, {4, PERIOD_C & 255},
                                                     {5, PERIOD_C >> 8}, {7, 0x3A}, {8, 15}, {10, 15}}),
                                         &why);
    if (code.empty()) GTEST_SKIP() << why;
    const double fa = 1773447.0 / (16 * PERIOD_A), fc = 1773447.0 / (16 * PERIOD_C);
    for (int stereo = 0; stereo <= 2; stereo++) {
        std::string file = "/tmp/vorlunex-saudio-" + std::to_string(getpid()) + "-" + std::to_string(stereo) + ".raw";
        std::vector<float> s = play(stereo, code, 60, file);
        size_t frames = s.size() / 2;
        ASSERT_GT(frames, 30000u) << "mode " << stereo;
        size_t first = 0;
        while (first < frames && s[2 * first] == 0 && s[2 * first + 1] == 0) first++;
        EXPECT_GE(first, (size_t)AUDIO_PRIME) << "the primed silence comes first";
        ASSERT_LT(first + 20000, frames) << "mode " << stereo << ": no tone after the silence";
        std::vector<float> left, right;
        double ml = 0, mr = 0;
        for (size_t i = first + 2000; i < first + 20000; i++) {
            left.push_back(s[2 * i]);
            right.push_back(s[2 * i + 1]);
            ml += s[2 * i];
            mr += s[2 * i + 1];
        }
        // Without the mean a gap in the stream (a late push) spreads less into other bins.
        for (float &v : left) v -= (float)(ml / 18000);
        for (float &v : right) v -= (float)(mr / 18000);
        double la = tone_power(left, fa, AUDIO_RATE), lc = tone_power(left, fc, AUDIO_RATE);
        double ra = tone_power(right, fa, AUDIO_RATE), rc = tone_power(right, fc, AUDIO_RATE);
        SCOPED_TRACE("mode " + std::to_string(stereo) + " powers left " + std::to_string(la) + " " + std::to_string(lc) + " right " + std::to_string(ra) + " " + std::to_string(rc));
        if (stereo == 0) {
            EXPECT_EQ(left, right);
            EXPECT_GT(la, 1e-4);
            EXPECT_GT(lc, 1e-4);
        } else if (stereo == 1) {
            // B in the middle: A on the left, C on the right.
            EXPECT_GT(la, 20 * ra);
            EXPECT_GT(rc, 20 * lc);
        } else {
            // C in the middle: A on the left only, C on both sides at half.
            EXPECT_GT(la, 20 * ra);
            EXPECT_NEAR(lc / rc, 1.0, 0.2);
        }
    }
}

}  // namespace

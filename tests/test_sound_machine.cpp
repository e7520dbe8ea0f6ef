// The machine's sound through the push hook: the beeper under BASIC's BEEP,
// AY tones set by a Z80 program on the 128K and the Pentagon with both cores,
// hidden run-ahead frames, ZX_AY 0, samples per frame, and the batched audio
// step against the T-state one.
#include <string.h>

#include "machine/audio.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine_fixture.h"
#include "sound_fixture.h"

namespace {

class SoundMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZX_AY = 1;
        ZX_STEREO = 1;
        app_frame_visible = 1;
        record_pushes(true);
    }
    void TearDown() override
    {
        // Stops the recording and puts back globals that the tests change, so that a later test in
        // the same process does not inherit them.
        record_pushes(false);
        ZX_AY = 1;
        ZX_TURBOSOUND = 0;
        app_frame_visible = 1;
        machine_keyboard_clear();
    }
};

// Emulated samples per second: one push per sample period of the model.
double push_rate(void) { return (double)machine_clock_hz * 16.0 / machine_beeper.period; }

void run_frames(int n)
{
    for (int i = 0; i < n; i++) machine_frame(-1, 1);
}

// Presses key combinations one after another, as a typist would.
void press_sequence(const std::vector<std::vector<int>> &keys)
{
    for (const std::vector<int> &combo : keys) {
        for (int f = 0; f < TYPING_HOLD_FRAMES; f++) {
            // The matrix is rebuilt before each frame of the hold, so only the keys of this
            // combination are down.
            machine_keyboard_clear();
            for (int k : combo) machine_press_key(k);
            run_frames(1);
        }
        machine_keyboard_clear();
        // Frames with no key down separate the presses, so the ROM sees the next combination as a
        // new one.
        run_frames(TYPING_RELEASE_FRAMES);
    }
}

TEST_F(SoundMachine, BeepMiddleCOn48K)
{
    ROM_GUARD_REAL(48);
    use_model(48);
    // About two seconds for the ROM to start up and reach BASIC before typing begins.
    run_frames(100);
    // BEEP (extended mode, Symbol Shift Z) 1 , 0 ENTER.
    press_sequence({{ZXKEY_CAPS, ZXKEY_SYMBOL}, {ZXKEY_SYMBOL, ZXKEY_A + 25}, {ZXKEY_0 + 1}, {ZXKEY_SYMBOL, ZXKEY_A + 13}, {ZXKEY_0}});
    // Drops what was recorded during start-up and typing, so the search below starts at ENTER.
    pushed.clear();
    press_sequence({{ZXKEY_ENTER}});
    // A frame lasts about 20 ms, so 60 frames are about 1.2 seconds and hold the whole one-second
    // beep.
    run_frames(60);
    std::vector<float> beeper;
    for (const pushed_frame &f : pushed) beeper.push_back(f.levels[0]);
    // The tone is the run of samples between the first and last high ones.
    size_t a = 0, b = beeper.size();
    while (a < b && beeper[a] < 0.4f) a++;
    while (b > a && beeper[b - 1] < 0.4f) b--;
    std::vector<float> tone(beeper.begin() + a, beeper.begin() + b);
    // One second gives about 44,100 samples, so a stray click cannot pass for the tone.
    ASSERT_GT(tone.size(), 40000u) << "no beep found";
    EXPECT_NEAR(tone.size() / push_rate(), 1.0, 0.05);
    double f = tone_frequency(tone, push_rate());
    EXPECT_NEAR(f, 261.63, 261.63 * 0.005);
    // Settled levels: EAR 1 with MIC 1 gives 2.0 x 0.25, EAR 0 with MIC 1 0.25 x 0.25.
    int high = 0, low = 0;
    for (float v : tone) {
        if (fabsf(v - 0.5f) < 1e-5f) high++;
        if (fabsf(v - 0.0625f) < 1e-5f) low++;
    }
    // A square wave spends half its time at each level. Asking for 40 percent leaves room for
    // samples that are at neither settled level.
    EXPECT_GT(high, (int)tone.size() * 4 / 10);
    EXPECT_GT(low, (int)tone.size() * 4 / 10);
    // The mono sample on a 48K is the beeper's alone.
    for (size_t i = a; i < b; i++) ASSERT_FLOAT_EQ(pushed[i].mono, pushed[i].levels[0] * 0.75f * 0.98f) << i;
}

struct tone_case {
    int model;
    int core;
    int channel;
    int period;
};

class AyTone : public SoundMachine, public ::testing::WithParamInterface<tone_case> {};

TEST_P(AyTone, FrequencyFromPeriod)
{
    const tone_case c = GetParam();
    SKIP_WITHOUT_ROM(c.model);
    use_model(c.model);
    ZX_AY = c.core;
    std::string why;
    // A clear bit in register 7 enables a source: bits 0 to 2 are the tones, 3 to 5 the noise.
    // Channel 1 gives 0x3F & ~2 = 0x3D.
    int mixer = 0x3F & ~(1 << c.channel);   // that channel's tone only
    // Each channel has a low and a high period register. Period 448 on channel 0 writes 192 to
    // register 0 and 1 to register 1, and volume 15 goes to register 8.
    std::vector<uint8_t> code = assemble(ay_program({{2 * c.channel, c.period & 255},
                                                     {2 * c.channel + 1, c.period >> 8},
                                                     {7, mixer},
                                                     {8 + c.channel, 15}}),
                                         &why);
    if (code.empty()) GTEST_SKIP() << why;
    start_program(code);
    // Lets the program set the registers before the recording is cleared, so that only the steady
    // tone is measured.
    run_frames(10);
    pushed.clear();
    run_frames(50);
    std::vector<float> mono, level;
    for (const pushed_frame &f : pushed) {
        mono.push_back(f.mono);
        // Level 0 is the beeper, so the first chip's channels A, B and C are levels 1 to 3.
        level.push_back(f.levels[1 + c.channel]);
    }
    // The AY runs at half the CPU clock and a tone cycle takes 16 times the period. At 3.5469 MHz,
    // period 448 gives 1773450 / 7168, about 247.4 Hz.
    double expected = (machine_clock_hz / 2) / (16.0 * c.period);
    EXPECT_NEAR(tone_frequency(mono, push_rate()), expected, expected * 0.005) << "mono output";
    EXPECT_NEAR(tone_frequency(level, push_rate()), expected, expected * 0.005) << "channel level";
    // The other channels stay silent.
    for (const pushed_frame &f : pushed)
        for (int n = 0; n < 3; n++)
            if (n != c.channel) {
                ASSERT_EQ(f.levels[1 + n], 0.0f);
            }
}

// Each channel is tried with both cores. Periods 448 and 1000 also need the high period register,
// while the others fit in the low one.
INSTANTIATE_TEST_SUITE_P(Models, AyTone,
                         ::testing::Values(tone_case{128, 1, 0, 448}, tone_case{128, 2, 0, 448},
                                           tone_case{129, 1, 1, 253}, tone_case{129, 2, 1, 253},
                                           tone_case{128, 2, 2, 1000}, tone_case{129, 1, 2, 100},
                                           tone_case{300, 2, 0, 61}));

TEST_F(SoundMachine, TurboSoundSecondChip)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    ZX_TURBOSOUND = 1;
    for (int core = 1; core <= 2; core++) {
        ZX_AY = core;
        // Chip 2 selected with 0xFE: tone on its channel B; chip 1 stays silent.
        machine_port_out(0xFFFD, 0xFE);
        // Each value takes two writes: 0xFFFD selects a register and 0xBFFD fills it. Here channel
        // B gets period 200, the mixer 0x3D leaves only its tone on, and register 9 sets full
        // volume.
        machine_port_out(0xFFFD, 2);
        machine_port_out(0xBFFD, 200);
        machine_port_out(0xFFFD, 7);
        machine_port_out(0xBFFD, 0x3D);
        machine_port_out(0xFFFD, 9);
        machine_port_out(0xBFFD, 15);
        // Selects chip 1 again. The selection only steers port access, so chip 2 goes on playing.
        machine_port_out(0xFFFD, 0xFF);
        pushed.clear();
        run_frames(30);
        std::vector<float> mono, b2;
        for (const pushed_frame &f : pushed) {
            mono.push_back(f.mono);
            // The second chip's levels follow the first's: 4 to 6 for A to C, so its channel B is
            // 5 and chip 1's is 2.
            b2.push_back(f.levels[5]);
            ASSERT_EQ(f.levels[2], 0.0f) << "chip 1 channel B, core " << core;
        }
        double expected = (machine_clock_hz / 2) / (16.0 * 200);
        EXPECT_NEAR(tone_frequency(b2, push_rate()), expected, expected * 0.005) << "core " << core;
        EXPECT_NEAR(tone_frequency(mono, push_rate()), expected, expected * 0.005) << "core " << core;
    }
}

TEST_F(SoundMachine, HiddenFramesPushNothingAndAyOffIsSilent)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    // Gives channel A a tone at full volume, so that the silence checked below comes from the
    // hidden frames and from ZX_AY 0, not from idle chips.
    machine_port_out(0xFFFD, 7);
    machine_port_out(0xBFFD, 0x3E);
    machine_port_out(0xFFFD, 8);
    machine_port_out(0xBFFD, 15);
    machine_set_border(0x18);   // EAR and MIC high
    app_frame_visible = 0;
    run_frames(3);
    EXPECT_EQ(pushed.size(), 0u);
    app_frame_visible = 1;
    run_frames(1);
    // A 128K frame of 70908 T-states at 1286/16 T-states per sample gives about 882 samples.
    EXPECT_GT(pushed.size(), 800u);

    ZX_AY = 0;
    ZX_STEREO = 1;
    // Marks where the two frames begin in the ring. The walk below wraps with the modulo and stops
    // at the new write position, so the frames must push fewer than AUDIO_RING samples.
    int before = audio_write_pos;
    pushed.clear();
    run_frames(2);
    ASSERT_GT(pushed.size(), 800u);
    for (const pushed_frame &f : pushed) ASSERT_EQ(f.mono, 0.0f);
    // In the stereo mix the zero mono sample mutes the levels too.
    for (int i = before; i != audio_write_pos; i = (i + 1) % AUDIO_RING) {
        ASSERT_EQ(audio_ring[i][0], 0.0f);
        ASSERT_EQ(audio_ring[i][1], 0.0f);
    }
}

TEST_F(SoundMachine, SamplesPerFrameFollowThePeriod)
{
    struct {
        int model;
        int period;
    } cases[] = {{16, 1269}, {48, 1269}, {128, 1286}, {129, 1269}, {210, 1286}, {300, 1286}};
    for (auto c : cases) {
        // A model that is not available is passed over, so the test still checks the others.
        if (!machine_model_available(c.model)) continue;
        use_model(c.model);
        EXPECT_EQ(machine_beeper.period, c.period) << c.model;
        pushed.clear();
        const int frames = 37;
        run_frames(frames);
        // The period counts sixteenths of a T-state, and an unfinished sample is not pushed, hence
        // the truncating division. On the 48K, 37 frames of 69888 T-states give 41373696 / 1269 =
        // 32603 samples.
        long long expected = (long long)frames * machine_frame_tstates * 16 / c.period;
        EXPECT_EQ((long long)pushed.size(), expected) << "model " << c.model;
    }
}

TEST_F(SoundMachine, NoAyTermBelow128)
{
    SKIP_WITHOUT_ROM(128);
    SKIP_WITHOUT_ROM(48);
    use_model(128);
    machine_port_out(0xFFFD, 7);
    machine_port_out(0xBFFD, 0x3E);
    machine_port_out(0xFFFD, 8);
    machine_port_out(0xBFFD, 15);
    // The 128K plays the tone first, so the switch to 48 happens with chips that were sounding.
    run_frames(5);
    use_model(48);
    // The register file still takes writes below 128, the chips stay silent.
    machine_port_out(0x001F, 8);
    machine_port_out(0x005F, 15);
    machine_port_out(0x001F, 7);
    machine_port_out(0x005F, 0x3E);
    pushed.clear();
    run_frames(5);
    for (const pushed_frame &f : pushed) {
        ASSERT_EQ(f.mono, 0.0f);
        // Starts at 1 because level 0 is the beeper.
        for (int i = 1; i < AUDIO_LEVELS; i++) ASSERT_EQ(f.levels[i], 0.0f);
    }
}

// One audio step per T-state and the frame loop's batches give the same
// sound and the same state, whether the counters are heard or not (the
// accurate core skips ahead over counters that nobody hears).
TEST_F(SoundMachine, BatchedStepsMatchSingleSteps)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    ZX_TURBOSOUND = 1;
    typedef std::vector<std::pair<int, int>> writes;
    // The later writes bring back counters that ran unheard. In the second case B has volume 0
    // until register 9 gets 0x10, which hands its volume to the envelope; in the third, shape 9
    // decays once and holds before channel C starts to use it. A core that skipped ahead wrongly
    // would differ from there on.
    struct scenario {
        const char *name;
        writes start, later;    // later: written halfway
    } scenarios[] = {
        {"all heard",
         {{0, 37}, {1, 1}, {2, 90}, {4, 13}, {6, 7}, {7, 0x30}, {8, 15}, {9, 0x10}, {10, 9}, {11, 40}, {13, 10}},
         {{0, 3}, {1, 0}, {6, 1}}},
        {"fast counters unheard",
         {{0, 200}, {2, 1}, {4, 3}, {6, 1}, {7, 0x38}, {8, 15}, {9, 0}, {10, 0}, {11, 1}, {13, 8}},
         {{2, 0}, {9, 0x10}, {7, 0x30}, {0, 2}, {1, 0}}},
        {"held envelope unheard",
         {{0, 120}, {7, 0x3E}, {8, 12}, {11, 2}, {13, 9}, {6, 20}},
         {{10, 0x10}, {7, 0x3A}, {4, 50}}},
    };
    for (int core = 1; core <= 2; core++) {
        for (const scenario &sc : scenarios) {
            SCOPED_TRACE(std::string(sc.name) + ", core " + std::to_string(core));
            ZX_AY = core;
            machine_sound_setup();
            machine_sound_clear();
            auto program = [](const writes &w) {
                for (auto r : w) {
                    // These writes bypass the ports, so the register file and the sound cores are
                    // both updated by hand.
                    ay_regs[0][r.first] = r.second;
                    // Chip 2 gets other values, 37 becoming 38 for example, so that mixing up the
                    // chips would show.
                    ay_regs[1][r.first] = r.second ^ 3;
                    machine_sound_write(0, r.first, (uint8_t)r.second);
                    machine_sound_write(1, r.first, (uint8_t)(r.second ^ 3));
                }
            };
            program(sc.start);
            machine_fe = 0x10;
            // The whole sound state before, after the batches, after single steps.
            struct record {
                void *data;
                size_t size;
            } records[] = {{&machine_beeper, sizeof machine_beeper}, {machine_ay_fast, sizeof machine_ay_fast},
                           {machine_ayumi, sizeof machine_ayumi}, {&machine_ay_divider, 1}, {audio_levels, sizeof audio_levels}};
            std::vector<uint8_t> start, after_batches, after_steps;
            auto save = [&](std::vector<uint8_t> &to) {
                to.clear();
                for (const record &r : records) to.insert(to.end(), (uint8_t *)r.data, (uint8_t *)r.data + r.size);
            };
            save(start);
            // The registers are kept apart from the records: they must be restored because the
            // later writes change them, but they are not part of the final comparison.
            int start_regs[2][16];
            memcpy(start_regs, ay_regs, sizeof start_regs);
            // A sample takes about 80.4 T-states on the 128K, so the chunks range from a fraction
            // of one, through 80 and 81 on either side, to 1000, which spans about 12. They add up
            // to 1738, and 40 rounds give some 865 samples.
            const int chunks[] = {1, 7, 80, 81, 3, 200, 16, 15, 1000, 2, 333};
            auto run = [&](bool batched) {
                pushed.clear();
                machine_fe = 0x10;
                for (int round = 0; round < 40; round++) {
                    if (round == 20) program(sc.later);
                    for (int n : chunks) {
                        if (batched) {
                            machine_audio_run(n);
                        } else {
                            for (int i = 0; i < n; i++) machine_audio_step();
                        }
                        // Flips the MIC and EAR bits between chunks, never inside one, so both
                        // runs see the change at the same T-state. A chunk of 80 flips EAR (0x10),
                        // 15 flips MIC (0x08), and 1 flips nothing.
                        machine_fe ^= (uint8_t)(n & 0x18);
                    }
                }
            };
            run(true);
            // Copied because the second run clears pushed.
            std::vector<pushed_frame> batched = pushed;
            save(after_batches);

            size_t at = 0;
            for (const record &r : records) {
                // Puts the blocks back in the order save wrote them, so the single steps begin
                // from the same state as the batches.
                memcpy(r.data, start.data() + at, r.size);
                at += r.size;
            }
            memcpy(ay_regs, start_regs, sizeof start_regs);
            run(false);
            save(after_steps);
            ASSERT_EQ(pushed.size(), batched.size());
            // Two empty recordings would also be equal, so a minimum length is required.
            ASSERT_GT(pushed.size(), 800u);
            for (size_t i = 0; i < pushed.size(); i++) {
                // Exact equality, with no tolerance: a batch must do the same floating-point work
                // as the single steps, not merely come close.
                ASSERT_EQ(pushed[i].mono, batched[i].mono) << "sample " << i;
                ASSERT_EQ(memcmp(pushed[i].levels, batched[i].levels, sizeof pushed[i].levels), 0) << i;
            }
            // EXPECT_TRUE keeps a mismatch from printing both byte vectors.
            EXPECT_TRUE(after_steps == after_batches);
        }
    }
}

}  // namespace

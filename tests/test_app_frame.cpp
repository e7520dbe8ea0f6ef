// The emulation half of a main-loop pass: frame rates, pacing accuracy,
// run-ahead, the flash phase, fast-forward and the keep test of a pick.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <unistd.h>
#include <string.h>
#include <string>
#include <vector>

#include "app/frame.h"
#include "app/session.h"
#include "app/settings.h"
#include "host/audio.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/timing.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/loader.h"
#include "media/tap.h"
#include "media/tape.h"
#include "tape_fixture.h"
#include "rom_guard.h"

namespace {

// Switches the model on; skips the test when its ROM image is not built in.
// A helper's GTEST_SKIP returns from the helper only: callers go through
// BOOT, or check IsSkipped(), before they run the machine.
void boot(int code)
{
    ROM_GUARD_BOOTS(code);
    ZX_RF = 0;
    ZX_RUNAHEAD = 0;
    ZX_FPSMUL = 100;
    ASSERT_TRUE(machine_set_model(code, 0));
    if (!app_screen) app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
}

#define BOOT(code)                                    \
    do {                                              \
        boot(code);                                   \
        if (HasFatalFailure() || IsSkipped()) return; \
    } while (0)

// For helpers that boot: 1 when the test cannot go on.
bool boot_failed(void) { return ::testing::Test::HasFatalFailure() || ::testing::Test::IsSkipped(); }

struct rate_case {
    int model;
    double rate;  // frames per second at 100 %
};

class ModelRate : public ::testing::TestWithParam<rate_case> {};

// Each model is paced at its own clock over its frame length.
TEST_P(ModelRate, MatchesTheModelsClock)
{
    BOOT(GetParam().model);
    EXPECT_NEAR(app_model_rate(), GetParam().rate, 0.005);
}

INSTANTIATE_TEST_SUITE_P(Models, ModelRate,
                         ::testing::Values(rate_case{16, 50.08}, rate_case{48, 50.08}, rate_case{128, 50.02},
                                           rate_case{200, 50.02}, rate_case{210, 50.02}, rate_case{300, 50.02},
                                           rate_case{129, 48.83}));

struct pace_case {
    int model;
    int fpsmul;
    double tolerance;  // relative
};

class Pacing : public ::testing::TestWithParam<pace_case> {};

// Ten seconds of paced passes (each running a real frame) come out at the
// paced rate. The grid makes up for late wake-ups, so a loaded machine still
// lands well inside the tolerance.
TEST_P(Pacing, TenSecondsAtTheModelsRate)
{
    const pace_case c = GetParam();
    BOOT(c.model);
    ZX_FPSMUL = c.fpsmul;
    double target = app_model_rate() * c.fpsmul / 100.0;
    int passes = (int)(10.0 * target + 0.5);
    app_pace_reset();
    app_pace(1, 0);
    // The rate is the slope of the pass end times (least squares): a late
    // wake-up at either end of the run does not bias it.
    std::vector<double> ends;
    ends.reserve(passes);
    double busy = 0;   // seconds spent emulating
    for (int i = 0; i < passes; i++) {
        double start = (double)time_ns() / 1e9;
        app_emulate(0, 1);
        busy += (double)time_ns() / 1e9 - start;
        app_pace(1, 0);
        ends.push_back((double)time_ns() / 1e9);
    }

    double mx = (passes - 1) / 2.0, my = 0, sxy = 0, sxx = 0;
    for (double t : ends) my += t;
    my /= passes;
    for (int i = 0; i < passes; i++) {
        sxy += (i - mx) * (ends[i] - my);
        sxx += (i - mx) * (i - mx);
    }
    double measured = sxx / sxy;
    double share = busy * target / passes;   // of each period spent emulating
    printf("model %d at %d %%: %.4f passes/s over %.2f s, target %.4f (%+.3f %%), emulating %.0f %% of each period\n",
           c.model, c.fpsmul, measured, ends.back() - ends.front(), target, 100.0 * (measured / target - 1),
           100 * share);
    ZX_FPSMUL = 100;
    // Pacing can only be judged with time to spare: a machine too busy (or a
    // build too slow, as under the sanitizers) to emulate the frames in time
    // says nothing about the pacer.
    if (share > 0.8) GTEST_SKIP() << "too busy to judge pacing";
    EXPECT_NEAR(measured / target, 1.0, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Models, Pacing,
                         ::testing::Values(pace_case{16, 100, 0.003}, pace_case{48, 100, 0.003},
                                           pace_case{128, 100, 0.003}, pace_case{200, 100, 0.003},
                                           pace_case{210, 100, 0.003}, pace_case{300, 100, 0.003},
                                           pace_case{129, 100, 0.003}, pace_case{48, 200, 0.006},
                                           pace_case{128, 200, 0.006}, pace_case{129, 200, 0.006}));

// With the browser open a ZX_FPSMUL of 0 paces at the model's rate, not at
// one pass per second.
TEST(Pacing, BrowserWithFpsmulZeroUsesTheModelsRate)
{
    BOOT(48);
    ZX_FPSMUL = 0;
    EXPECT_NEAR(app_pace_target(1), app_model_rate(), 1e-9);
    EXPECT_EQ(app_pace_target(0), 0.0);
    app_pace_reset();
    app_pace(1, 1);
    int64_t t0 = time_ns();
    for (int i = 0; i < 10; i++) app_pace(1, 1);
    double seconds = (double)(time_ns() - t0) / 1e9;
    EXPECT_NEAR(seconds, 10 / app_model_rate(), 0.05);
    ZX_FPSMUL = 100;
}

// After a stall longer than the resync limit the grid starts afresh rather
// than running a burst of unpaced passes.
TEST(Pacing, LongStallStartsANewGrid)
{
    BOOT(48);
    app_pace_reset();
    app_pace(1, 0);
    time_sleep(APP_PACE_RESYNC + 0.1);
    app_pace(1, 0);
    int64_t t0 = time_ns();
    app_pace(1, 0);
    double seconds = (double)(time_ns() - t0) / 1e9;
    EXPECT_GT(seconds, 0.8 / app_model_rate());
}

// FLASH flips every 16th pass that is not fast, and on unpaced passes also
// every 0.32 s of real time.
TEST(Flash, EverySixteenthPassAndEveryThirdOfASecondUnpaced)
{
    app_frame_count = 0;
    int phase = app_flash_phase;
    for (int i = 0; i < 15; i++) app_flash_tick(0);
    EXPECT_EQ(app_flash_phase, phase);
    app_flash_tick(0);
    EXPECT_NE(app_flash_phase, phase);
    phase = app_flash_phase;
    for (int i = 0; i < 32; i++) app_flash_tick(1);
    EXPECT_EQ(app_flash_phase, phase);

    app_pace_reset();
    app_pace(0, 0);
    phase = app_flash_phase;
    time_sleep(0.2);
    app_pace(0, 0);
    EXPECT_EQ(app_flash_phase, phase);
    time_sleep(0.15);
    app_pace(0, 0);
    EXPECT_NE(app_flash_phase, phase);
}

// Runs passes with the same typed input at one run-ahead level; the state
// hash after them and the canvas of the last pass.
struct run_result {
    uint64_t hash;
    std::vector<uint32_t> canvas;
};

run_result run_passes(int model, int level, int passes, const char *typed, int typed_from)
{
    run_result r;
    boot(model);
    if (boot_failed()) return r;
    app_frame_count = 0;
    app_flash_phase = 0;
    machine_slots_clear();
    for (int i = 0; i < passes; i++) {
        if (i == typed_from) typing_start(typed);
        typing_frame();
        app_flash_tick(0);
        app_emulate(level, 1);
    }
    r.hash = machine_state_hash();
    r.canvas.assign((uint32_t *)app_screen->pix, (uint32_t *)app_screen->pix + APP_SCREEN_W * APP_SCREEN_H);
    return r;
}

// Run-ahead 1 and 2 advance the machine by one frame per pass, exactly as
// level 0 does, under the same input.
TEST(RunAhead, SameStateAsNoRunAheadAfterTheSamePasses)
{
    for (int model : {48, 128}) {
        run_result base = run_passes(model, 0, 260, "10 PRINT 7\n", 120);
        if (HasFatalFailure() || IsSkipped()) return;
        for (int level : {1, 2}) {
            run_result r = run_passes(model, level, 260, "10 PRINT 7\n", 120);
            EXPECT_EQ(r.hash, base.hash) << "model " << model << " level " << level;
        }
    }
}

// A 48K running a loop that steps the border colour once per frame, so
// every frame's picture differs from the one before.
void border_stepper(void)
{
    static const uint8_t code[] = {0xFB, 0x76, 0x3C, 0xD3, 0xFE, 0x18, 0xFA};  // EI; HALT; INC A; OUT (FE),A; JR
    for (size_t i = 0; i < sizeof code; i++) machine_write_page[2][i] = code[i];
    z80_jump(&machine_cpu, 0x8000);
}

run_result run_stepper(int level, int passes)
{
    run_result r;
    boot(48);
    if (boot_failed()) return r;
    app_frame_count = 0;
    app_flash_phase = 0;
    for (int i = 0; i < 100; i++) machine_frame(-1, 1);
    border_stepper();
    for (int i = 0; i < passes; i++) {
        app_flash_tick(0);
        app_emulate(level, 1);
    }
    r.hash = machine_state_hash();
    r.canvas.assign((uint32_t *)app_screen->pix, (uint32_t *)app_screen->pix + APP_SCREEN_W * APP_SCREEN_H);
    return r;
}

// The picture at level L after pass n is level 0's after pass n + L, while
// the machine state is level 0's after pass n.
TEST(RunAhead, ShowsTheStateOneOrTwoFramesAhead)
{
    run_result base = run_stepper(0, 20);
    if (HasFatalFailure() || IsSkipped()) return;
    for (int level : {1, 2}) {
        run_result ahead = run_stepper(level, 20);
        run_result later = run_stepper(0, 20 + level);
        EXPECT_TRUE(ahead.canvas == later.canvas) << "level " << level;
        EXPECT_FALSE(ahead.canvas == base.canvas) << "level " << level;
        EXPECT_EQ(ahead.hash, base.hash) << "level " << level;
    }
}

// A 48K playing a falling tone on the beeper with interrupts off: every
// frame's sound differs from the one before.
void beeper_sweep(void)
{
    static const uint8_t code[] = {0xF3, 0x0E, 0x20, 0xEE, 0x10, 0xD3, 0xFE, 0x41, 0x10, 0xFE, 0x0C, 0x18, 0xF6};
    for (size_t i = 0; i < sizeof code; i++) machine_write_page[2][i] = code[i];
    z80_jump(&machine_cpu, 0x8000);
}

std::vector<float> pushed;
void collect_push(float mono, const float *, float) { pushed.push_back(mono); }

// The samples pushed in each of the passes at one run-ahead level.
std::vector<std::vector<float>> sound_passes(int level, int passes)
{
    std::vector<std::vector<float>> out;
    boot(48);
    if (boot_failed()) return out;
    for (int i = 0; i < 60; i++) machine_frame(-1, 1);
    beeper_sweep();
    audio_push_hook = collect_push;
    for (int i = 0; i < passes; i++) {
        pushed.clear();
        app_emulate(level, 1);
        out.push_back(pushed);
    }
    audio_push_hook = NULL;
    return out;
}

std::vector<float> stream_from(const std::vector<std::vector<float>> &passes, int first, int count)
{
    std::vector<float> out;
    for (int i = first; i < first + count && i < (int)passes.size(); i++)
        out.insert(out.end(), passes[i].begin(), passes[i].end());
    return out;
}

// Mean absolute difference of two streams. The sample clock runs on through
// hidden frames, so sample instants may differ by less than one period: the
// best of a few sample offsets counts.
double stream_difference(const std::vector<float> &a, const std::vector<float> &b)
{
    double best = 1e9;
    for (int shift = -2; shift <= 2; shift++) {
        double diff = 0;
        size_t n = 0;
        for (size_t k = 4; k + 4 < a.size() && k + 4 < b.size(); k++) {
            diff += fabs(a[k] - b[(size_t)((long)k + shift)]);
            n++;
        }
        if (n && diff / n < best) best = diff / n;
    }
    return best;
}

// Run-ahead pushes the sound of shown frames only, one frame's worth per
// pass, and the stream is level 0's stream one or two frames later: nothing
// left out, nothing played twice.
TEST(RunAhead, SoundStreamHasNoGap)
{
    const int passes = 60;
    std::vector<std::vector<float>> base = sound_passes(0, passes + 3);
    if (HasFatalFailure() || IsSkipped()) return;
    double per_frame = 44100.0 / app_model_rate();
    for (int level : {1, 2}) {
        std::vector<std::vector<float>> ahead = sound_passes(level, passes);
        std::vector<float> a, b;
        for (int i = 0; i < passes; i++) {
            EXPECT_NEAR((double)ahead[i].size(), per_frame, 2.0) << "level " << level << " pass " << i;
            a.insert(a.end(), ahead[i].begin(), ahead[i].end());
        }
        ASSERT_NEAR((double)a.size(), (double)stream_from(base, level, passes).size(), 2.0) << "level " << level;
        // The stream matches level 0's from `level` frames on, clearly
        // better than one frame earlier or later (a frame played twice or
        // left out).
        double right = stream_difference(a, stream_from(base, level, passes));
        double early = stream_difference(a, stream_from(base, level - 1, passes));
        double late = stream_difference(a, stream_from(base, level + 1, passes));
        printf("level %d: %zu samples, mean difference %.5f (a frame off: %.5f, %.5f)\n", level, a.size(), right,
               early, late);
        EXPECT_LT(right * 4, early) << "level " << level;
        EXPECT_LT(right * 4, late) << "level " << level;
    }
}

// A tape loading through the ROM loader (no flash loading): run-ahead keeps
// the tape where the machine is, so the load ends in the same state at
// every level.
TEST(RunAhead, TapeLoadsTheSameAtEveryLevel)
{
    // The load starts from the loader snapshot made with the 48K's own ROM.
    ROM_GUARD_REAL(48);
    char folder[] = "/tmp/vorlunex-ahead-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string tap = std::string(folder) + "/code.tap";
    bytes data = code_tap(64);
    FILE *f = fopen(tap.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    uint64_t hashes[3];
    for (int level = 0; level <= 2; level++) {
        boot(48);
        if (HasFatalFailure() || IsSkipped()) return;
        tape_install_hooks();
        media_install_hooks();
        ZX_FLASHLOAD = 0;
        ZX_AUTOLOAD = 1;
        machine_slots_clear();
        ASSERT_TRUE(media_open(tap.c_str(), 0));
        for (int i = 0; i < 700; i++) app_emulate(level, 1);
        hashes[level] = machine_state_hash();
        int loaded = 1;
        for (int i = 0; i < 64; i++) loaded &= machine_read_page[2][i] == (uint8_t)i;
        EXPECT_TRUE(loaded) << "level " << level;
        media_eject(1);
    }
    EXPECT_EQ(hashes[1], hashes[0]);
    EXPECT_EQ(hashes[2], hashes[0]);
    ZX_FLASHLOAD = 1;
    unlink(tap.c_str());
    rmdir(folder);
}

struct fast_case {
    const char *what;
    app_fast_inputs in;
    int fast;
};

// The fast-forward rules, in the order they decide.
TEST(FastForward, Rules)
{
    app_fast_inputs plain = {};
    plain.focused = 1;
    plain.pc = 0x1234;
    std::vector<fast_case> cases;
    auto add = [&](const char *what, int fast, auto change) {
        fast_case c = {what, plain, fast};
        change(c.in);
        cases.push_back(c);
    };
    add("nothing", 0, [](app_fast_inputs &) {});
    add("maximum speed", 1, [](app_fast_inputs &i) { i.max_speed = 1; });
    add("maximum speed, browser open", 0, [](app_fast_inputs &i) { i.max_speed = 1; i.browser = 1; });
    add("right shift", 1, [](app_fast_inputs &i) { i.right_shift = 1; });
    add("right shift unfocused", 0, [](app_fast_inputs &i) { i.right_shift = 1; i.focused = 0; });
    add("right shift, embedded", 0, [](app_fast_inputs &i) { i.right_shift = 1; i.embedded = 1; });
    add("loader in ROM", 1, [](app_fast_inputs &i) { i.fast_tape = 1; i.tape_playing = 1; i.pc = 0x05E7; });
    add("loader by poll rate", 1, [](app_fast_inputs &i) { i.fast_tape = 1; i.tape_playing = 1; i.fe_rate = 41; });
    add("poll rate too low", 0, [](app_fast_inputs &i) { i.fast_tape = 1; i.tape_playing = 1; i.fe_rate = 40; });
    add("tape stopped", 0, [](app_fast_inputs &i) { i.fast_tape = 1; i.pc = 0x05E7; });
    add("fast tape off", 0, [](app_fast_inputs &i) { i.tape_playing = 1; i.pc = 0x05E7; });
    add("disk busy", 1, [](app_fast_inputs &i) { i.fast_tape = 1; i.disk_busy = 1; });
    add("stop record, disk busy", 0, [](app_fast_inputs &i) {
        i.fast_tape = 1; i.disk_busy = 1; i.pulse_records = 500; i.at_stop = 1; });
    add("stop record of a short tape", 1, [](app_fast_inputs &i) {
        i.fast_tape = 1; i.disk_busy = 1; i.pulse_records = 100; i.at_stop = 1; });
    add("stop record, maximum speed", 1, [](app_fast_inputs &i) {
        i.max_speed = 1; i.pulse_records = 500; i.at_stop = 1; });
    for (const fast_case &c : cases) EXPECT_EQ(app_fast_forward(&c.in), c.fast) << c.what;
}

// Picking the other side of the loaded title keeps the machine running.
TEST(Presenting, UnpacedPassesShowOnePicturePerDisplayRefresh)
{
    // Passes of 1 ms each; '=' paced, '>' unpaced; the refresh rate given.
    // Shown: the passes whose picture is drawn (and presented by the next).
    struct { const char *what; int hz; const char *passes; const char *shown; } cases[] = {
        {"paced: every picture", 60, "==========", "1111111111"},
        {"unpaced at 60 Hz: one in 17 ms", 60, "=>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>>",
         "1000000000000000010000000000000000100"},
        {"50 Hz: one in 20 ms", 50, "=>>>>>>>>>>>>>>>>>>>>>>>>", "1000000000000000000010000"},
        {"144 Hz: still at most 60 a second", 144, "=>>>>>>>>>>>>>>>>>>", "1000000000000000010"},
        {"unknown rate counts as 60", 0, "=>>>>>>>>>>>>>>>>>>", "1000000000000000010"},
        {"back to paced: at once", 60, "=>>>=====", "100011111"},
    };
    for (const auto &c : cases) {
        app_present_rate(c.hz);
        app_pace_reset();
        EXPECT_EQ(app_present_due(), 1) << "after a pause the next pass presents";
        std::string shown, due;
        int64_t now = 1000000000;
        for (const char *p = c.passes; *p; p++, now += 1000000) {
            int s = app_frame_shown(*p == '=', now);
            shown += s ? '1' : '0';
            EXPECT_EQ(app_present_due(), s) << c.what << ": the next pass presents what was shown";
        }
        EXPECT_EQ(shown, std::string(c.shown).substr(0, shown.size())) << c.what;
    }
    app_present_rate(60);
}

TEST(Presenting, AFrameThatIsNotShownRunsTheMachineWithoutDrawing)
{
    BOOT(48);
    ZX_RF = 1;
    for (int i = 0; i < 100; i++) app_emulate(0, 1);
    machine_slot_save(0);
    // Drawn and undrawn frames leave the machine in the same state; the
    // undrawn ones leave the canvas alone.
    for (int i = 0; i < 30; i++) app_emulate_shown(0, 1, 1);
    uint64_t drawn = machine_state_hash();
    machine_slot_load(0);
    fill_u32((uint32_t *)app_screen->pix, 0xFF00FF00u, APP_SCREEN_W * APP_SCREEN_H);
    for (int i = 0; i < 30; i++) app_emulate_shown(0, 1, 0);
    EXPECT_EQ(machine_state_hash(), drawn);
    EXPECT_EQ(app_screen->pix[0].g, 255);
    EXPECT_EQ(app_screen->pix[APP_SCREEN_W * APP_SCREEN_H - 1].r, 0);
    app_emulate_shown(0, 1, 1);
    EXPECT_NE(app_screen->pix[0].g, 255) << "a shown frame draws the picture";
    ZX_RF = 0;
}

TEST(KeepTest, OtherSideOfTheSameTitle)
{
    struct {
        const char *r, *title;
        int keep;
    } cases[] = {
        {"/games/Lords_Side1.tzx", "Lords_Side2.tzx", 1},
        {"/games/Lords_Side2.tzx", "Lords_Side1.tzx", 1},
        {"/a/b/Lords_Side3.tzx", "Lords_Side1.tzx", 0},   // differs by 2
        {"Lords_Side2.tzx", "Lords_Side2.tzx", 0},        // the same pick
        {"/x/sid1.tap", "sid2.tap", 0},                   // shorter than 9
        {"Lords_Side1.tzx", "Lords_Side12.tzx", 0},       // other length
        {"Lords_Side1.tzx", NULL, 0},
    };
    for (const auto &c : cases) EXPECT_EQ(app_keep_running(c.r, c.title), c.keep) << c.r << " / " << (c.title ? c.title : "NULL");
}

// The stored tape position comes back only for a record that exists, and not
// in flash-load mode.
TEST(Session, TapePositionRestoredWhenValid)
{
    BOOT(48);
    std::vector<uint8_t> tap = code_tap(4);
    ZX_FLASHLOAD = 0;
    ASSERT_EQ(tape_load_data(tap.data(), tap.size()), 'T');
    int count = tape_deck.count;
    ASSERT_GT(count, 17);
    tape_deck.index = 3;
    app_tape_restore(17);
    EXPECT_EQ(tape_deck.index, 17);
    for (long long bad : {-1LL, (long long)count, 1LL << 40}) {
        app_tape_restore(bad);
        EXPECT_EQ(tape_deck.index, 17) << bad;
    }
    ZX_FLASHLOAD = 1;
    ASSERT_EQ(tape_load_data(tap.data(), tap.size()), 'T');
    ASSERT_TRUE(tape_flash_mode());
    int before = tape_deck.index;
    app_tape_restore(2);
    EXPECT_EQ(tape_deck.index, before);
    tape_clear();
}

// Start-up resume: the media comes back and a pulse tape is put at the
// stored record when it exists; a negative position or one past the end
// leaves the tape where the load put it; flash-load mode ignores it.
TEST(Session, ResumePutsTheTapeBack)
{
    BOOT(48);
    tape_install_hooks();
    media_install_hooks();
    char folder[] = "/tmp/vorlunex-resume-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    std::string tap = std::string(folder) + "/x.tap";
    std::vector<uint8_t> bytes = code_tap(4);
    FILE *f = fopen(tap.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    std::string nosav = std::string(folder) + "/none.sav";
    ZX_SHADED = 0;

    struct {
        int flash;
        const char *suffix;
        int expect;  // -1: where a plain load leaves it
    } cases[] = {{0, "@17", 17}, {0, "@-3", -1}, {0, "@999999", -1}, {0, "", -1}, {1, "@17", -1}};
    for (const auto &c : cases) {
        ZX_FLASHLOAD = c.flash;
        ASSERT_TRUE(media_open(tap.c_str(), 0));
        int plain = tape_deck.index;
        std::string line = "ZX_MEDIA=" + tap + c.suffix + "\n";
        settings_parse(line.c_str(), line.size());
        EXPECT_STREQ(ZX_MEDIA, tap.c_str()) << c.suffix;
        app_session_resume(nosav.c_str());
        EXPECT_TRUE(tape_inserted()) << c.suffix;
        EXPECT_EQ(tape_deck.index, c.expect < 0 ? plain : c.expect) << c.suffix << " flash " << c.flash;
        EXPECT_EQ(ZX_SHADED, 0);
    }

    // Shutdown stores the position; the next start reads it back.
    ZX_FLASHLOAD = 0;
    ASSERT_TRUE(media_open(tap.c_str(), 0));
    settings_set_string(&ZX_MEDIA, tap.c_str());
    tape_seek(5);
    app_session_store_media();
    EXPECT_EQ(std::string(ZX_MEDIA), tap + "@5");
    std::string line = std::string("ZX_MEDIA=") + ZX_MEDIA + "\n";
    settings_parse(line.c_str(), line.size());
    EXPECT_EQ(settings_media_position, 5);
    settings_set_string(&ZX_MEDIA, "");
    app_session_store_media();
    EXPECT_STREQ(ZX_MEDIA, "");

    media_eject(1);
    ZX_FLASHLOAD = 1;
    unlink(tap.c_str());
    rmdir(folder);
}

}  // namespace

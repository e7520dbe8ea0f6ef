// Typed text fed at the ROM's pace: whatever the arrival rhythm (a burst, a
// paste, a person at 100-120 ms a key, a key every frame), every character
// reaches the editor of each model in order, doubled letters and Symbol
// Shift neighbours included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/headless.h"
#include "machine/keyfeed.h"
#include "machine/patches.h"
#include "machine_fixture.h"

namespace {

int typing_mode(void) { return machine_cpu.pc < 0x4000 && machine_rom_waits_key(); }

// The screen's text, rows of 32 characters joined to the next one (the
// editor wraps long lines there), other rows ended by a line feed.
std::string screen(void)
{
    char rows[24][33];
    screen_text(rows);
    std::string s;
    for (auto &r : rows) s += std::string(r) + (strlen(r) == 32 ? "" : "\n");
    return s;
}

// Runs passes as the main loop does: the matrix cleared, the characters due
// at this pass queued, the feeder's step, one frame. A character arrives
// every `every` passes (0: all at the first pass). Returns the passes run
// until the queue was empty and the ROM waited again.
int feed(const std::string &text, int every, int limit = 6000)
{
    size_t next = 0;
    int pass = 0;
    for (; pass < limit; pass++) {
        machine_keyboard_clear();
        int typing = typing_mode();
        while (next < text.size() && (every == 0 || pass >= (int)next * every)) {
            if (!(typing || keyfeed_accepting() || pass == 0)) break;
            EXPECT_EQ(keyfeed_push((unsigned char)text[next]), 1) << "queue refused " << text[next];
            next++;
            if (every) break;
        }
        keyfeed_step(typing);
        machine_frame(0, 1);
        if (next == text.size() && !keyfeed_busy() && typing_mode()) break;
    }
    for (int f = 0; f < 10; f++) machine_frame(0, 1);
    return pass;
}

// Each model waiting in its BASIC editor with a clean screen.
void editor(int model)
{
    use_model(model);
    keyfeed_clear();
    for (int f = 0; f < 250; f++) machine_frame(0, 1);
    if (model >= 128) {
        typing_start("\\d\\n");   // the menu's second entry: 128 BASIC (+3 BASIC)
        typing_run(200);
        for (int f = 0; f < 50; f++) machine_frame(0, 1);
    }
    ASSERT_TRUE(typing_mode()) << "model " << model;
}

}  // namespace

TEST(KeyFeed, EveryCharacterArrivesInOrderAtAnyPace)
{
    struct { int model; const char *typed; const char *shown; } texts[] = {
        // 48 BASIC: "10", E in keyword mode for REM, then the words.
        {48, "10eHello Mississippi Balloon Coffee", "10 REM Hello Mississippi Balloon Coffee"},
        {128, "print peek 23672+256*peek 23673", "print peek 23672+256*peek 23673"},
        {300, "print peek 23672+256*peek 23673", "print peek 23672+256*peek 23673"},
        {129, "print peek 23672+256*peek 23673", "print peek 23672+256*peek 23673"},
        {128, "10 LET a$=\"((ll))\":: ==", "10 LET a$=\"((ll))\":: =="},
    };
    // Passes between arrivals: a burst, 120 ms, 100 ms, 60 ms, every frame.
    const int rhythms[] = {0, 6, 5, 3, 1};
    for (auto &t : texts) {
        if (!rom_guard_real(t.model)) {
            std::cout << "model " << t.model << " skipped: needs its ROM image (../shared/roms)\n";
            continue;
        }
        for (int every : rhythms) {
            editor(t.model);
            if (HasFatalFailure()) return;
            feed(t.typed, every);
            std::string shown = screen();
            EXPECT_NE(shown.find(t.shown), std::string::npos)
                << "model " << t.model << ", a character every " << every << " passes:\n" << shown;
        }
    }
}

TEST(KeyFeed, TheLineTypedRunsAndTheRomPacesTheQueue)
{
    ROM_GUARD_REAL(128);
    editor(128);
    // A burst of 32 characters (three doubled keys) takes the ROM about two
    // frames a character; the line then runs and prints the frame count.
    int passes = feed("print peek 23672+256*peek 23673\n", 0);
    EXPECT_LT(passes, 32 * 4) << "fed at the ROM's pace, not a fixed slow rate";
    std::string shown = screen();
    size_t at = shown.find("print peek 23672+256*peek 23673\n");
    ASSERT_NE(at, std::string::npos) << shown;
    std::string result = shown.substr(at + 32, shown.find('\n', at + 32) - at - 32);
    EXPECT_TRUE(!result.empty() && result.find_first_not_of("0123456789") == std::string::npos) << shown;
    EXPECT_NE(shown.find("\n0 OK, 0:1\n"), std::string::npos) << shown;
    // The editor then waits in a loop of its own for the key that clears the
    // report; the next line typed is taken there too.
    feed("print 7*6\n", 5);
    shown = screen();
    EXPECT_NE(shown.find("print 7*6\n42\n"), std::string::npos) << shown;
}

TEST(KeyFeed, QueueBoundsAndCharactersWithoutKeys)
{
    keyfeed_clear();
    EXPECT_EQ(keyfeed_push('\r'), 0) << "no key types a carriage return";
    EXPECT_EQ(keyfeed_push(0x263A), 0);
    EXPECT_FALSE(keyfeed_busy());
    int taken = 0;
    for (int i = 0; i < KEYFEED_CAPACITY + 20; i++) taken += keyfeed_push('a');
    EXPECT_EQ(taken, KEYFEED_CAPACITY);
    EXPECT_EQ(keyfeed_queued(), KEYFEED_CAPACITY);
    EXPECT_TRUE(keyfeed_busy());
    keyfeed_clear();
    EXPECT_EQ(keyfeed_queued(), 0);
    EXPECT_FALSE(keyfeed_busy());
}

TEST(KeyFeed, ARunningProgramDropsTheQueueAndGetsNoKeys)
{
    ROM_GUARD_REAL(48);
    editor(48);
    // A program that never waits for a key: the queue is dropped once the
    // ROM has not waited for half a second, and no key was pressed meanwhile.
    machine_cpu.pc = 0x8000;
    ASSERT_FALSE(typing_mode());
    for (char c : std::string("abc")) keyfeed_push((unsigned char)c);
    int pressed = 0;
    for (int pass = 0; pass < KEYFEED_IDLE_PASSES + 5; pass++) {
        machine_keyboard_clear();
        pressed += keyfeed_step(0);
    }
    EXPECT_EQ(pressed, 0);
    EXPECT_EQ(keyfeed_queued(), 0);
    EXPECT_FALSE(keyfeed_accepting());
    keyfeed_clear();
}

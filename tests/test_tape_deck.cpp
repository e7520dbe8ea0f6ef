// The tape deck: records of the builders, playback against the clock,
// silence skipping, the turbo speed-up, transport and the progress map.
#include <gtest/gtest.h>

#include "media/tap.h"
#include "media/tzx.h"
#include "tape_fixture.h"

class TapeDeck : public ::testing::Test {
protected:
    void SetUp() override { tape_test_reset(); }
    void TearDown() override
    {
        machine_rom_patches = 0;
        alert_hook = alert_stderr;
    }
};

// Intervals between successive edges.
static std::vector<uint64_t> gaps(const std::vector<edge_at> &e)
{
    std::vector<uint64_t> g;
    for (size_t i = 1; i < e.size(); i++) g.push_back(e[i].t - e[i - 1].t);
    return g;
}

TEST_F(TapeDeck, TapHeaderBlockHasRomTimingsAndStopsAfterIt)
{
    bytes tap = tap_block(0, header_payload(3, "code", 5, 32768, 32768));
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    EXPECT_EQ(runs(0, 103), "1*3547 2 u x100 | 2276*8063 0 l | 667*1 0 n | 735*1 0 n");
    // 19 bytes, flag first: 0x00 is eight zero bits.
    EXPECT_EQ(runs(103, 111), "855*2 0 t x8");
    int data_end = 103 + 19 * 8;
    for (int i = 103; i < data_end; i++) ASSERT_EQ(tape_deck.pulses[i].kind, 't') << i;
    // The block's 1,000 pause units became stop records, then the final stop.
    EXPECT_EQ(runs(data_end), "1*3547 2 o x1001");
    EXPECT_EQ(tape_deck.count, data_end + 1001);
    EXPECT_EQ(tape_deck.first_type, 3);

    std::vector<edge_at> e = play_edges(40000000);
    EXPECT_FALSE(tape_deck.playing) << "stops at the first trailing stop record";
    // Pilot: 8,063 pulses of 2,276, the two sync pulses, 2 x 152 bit pulses.
    ASSERT_EQ(e.size(), 8063u + 2 + 2 * 152);
    std::vector<uint64_t> g = gaps(e);
    for (int i = 0; i < 8062; i++) ASSERT_EQ(g[i], 2276u) << i;
    EXPECT_EQ(g[8062], 667u);
    EXPECT_EQ(g[8063], 735u);
    EXPECT_EQ(g[8064], 855u);  // first bit of the flag 0x00
}

TEST_F(TapeDeck, PulsesTooLargeForTheFieldsAreSplitAndPlayTheSame)
{
    struct split_case {
        uint32_t duration, repeat;
        size_t edges;
    } cases[] = {
        {1000000, 1, 1},     // duration above 18 bits
        {262143 * 2, 2, 2},  // an exact multiple of the largest duration
        {105, 20000, 20000}, // repeat above 14 bits
        {300000, 3, 3},
        {500, 0, 0},         // a repeat of 0 is never stored
    };
    for (const split_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.duration << " x " << c.repeat);
        tape_clear();
        tape_add_pulse(50);  // an edge to measure from
        tape_append(c.duration, c.repeat, TAPE_TOGGLE, TAPE_SINGLE);
        tape_add_pulse(70);
        ASSERT_EQ(tape_finish(), 1);
        for (int i = 0; i < tape_deck.count; i++) {
            ASSERT_NE(tape_repeat(tape_deck.pulses[i]), 0u) << i;
        }
        std::vector<edge_at> e = play_edges(uint64_t(c.duration) * c.repeat + 1000000);
        std::vector<uint64_t> g = gaps(e);
        ASSERT_EQ(g.size(), c.edges + 1);
        for (size_t i = 0; i < c.edges; i++) ASSERT_EQ(g[i], c.duration) << i;
        EXPECT_EQ(g.back(), 70u);
    }
}

TEST_F(TapeDeck, LongSilenceIsSkippedWhileALoaderPollsFast)
{
    // A run of 3,000 equal pause units or more is skipped; 2,999 play in full.
    for (int units : {2999, 3000, 50000}) {
        SCOPED_TRACE(units);
        tape_clear();
        tape_add_pulse(1000);
        tape_add_pause(units);
        tape_add_pulse(1000);
        tape_add_pulse(1000);
        tape_finish();
        std::vector<edge_at> e = play_edges(200000000, 20);
        ASSERT_EQ(e.size(), 4u);  // high, low after the first unit, high, low
        uint64_t silence = e[2].t - e[0].t;
        if (units < 3000) {
            EXPECT_NEAR((double)silence, units * 3547.0 + 1000, 20);
        } else {
            EXPECT_LT(silence, 5u * 3547);
        }
    }
}

TEST_F(TapeDeck, PauseAdvancesOneTstatePerReadWithoutFastPolling)
{
    tape_clear();
    tape_add_pulse(1000);
    tape_finish();
    // Plain ROM timing: each slow port read moves the pause by one T-state.
    play_edges(uint64_t(2 * 3547) * 500, 500, 0);
    EXPECT_TRUE(tape_deck.playing);
    EXPECT_EQ(tape_deck.index, 3);
    // With custom timing the same reads run the silence in real time.
    tape_rewind();
    tape_deck.custom_timing = 1;
    std::vector<edge_at> e = play_edges(uint64_t(2 * 3547) * 500, 500, 0);
    EXPECT_FALSE(tape_deck.playing);
    EXPECT_EQ(e.size(), 1u);
}

TEST_F(TapeDeck, TurboPatchShortensPulsesOnlyInsideTheRomLoader)
{
    const uint8_t ones[1] = {0xFF};
    struct turbo_case {
        uint16_t pc;
        uint64_t bit, pilot;
        size_t pilot_pulses;
    } cases[] = {{0x05E0, 520, 2276 - 358, 8063 % 8192 / 3}, {0x8000, 1710, 2276, 8063}};
    for (const turbo_case &c : cases) {
        SCOPED_TRACE(c.pc);
        tape_clear();
        tape_add_pilot(8063, 2168);
        tape_add_bits(ones, 1, 8, 855, 1710, 2);
        tape_finish();
        machine_rom_patches = 1;
        machine_cpu.pc = c.pc;
        std::vector<uint64_t> g = gaps(play_edges(40000000));
        ASSERT_EQ(g.size(), c.pilot_pulses - 1 + 16);
        EXPECT_EQ(g[0], c.pilot);
        for (size_t i = c.pilot_pulses; i < g.size(); i++) ASSERT_EQ(g[i], c.bit) << i;
    }
}

TEST_F(TapeDeck, NextPrevAndSeek)
{
    bytes tap = code_tap(4);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    int pilot1 = 100, pilot2 = -1;
    for (int i = pilot1 + 1; i < tape_deck.count; i++)
        if (tape_deck.pulses[i].kind == 'l') {
            pilot2 = i;
            break;
        }
    ASSERT_GT(pilot2, pilot1);
    EXPECT_EQ(tape_next_block(), tape_deck.count);
    EXPECT_EQ(tape_deck.index, pilot1 - 1);
    tape_next_block();
    EXPECT_EQ(tape_deck.index, pilot2 - 1);
    // PLAY starts the data block with its whole pilot tone (flag 0xFF: 3,223).
    tape_deck.current = tape_deck.pulses[tape_deck.index];
    std::vector<uint64_t> g = gaps(play_edges(20000000));
    size_t pilot = 0;
    while (pilot < g.size() && g[pilot] == 2276) pilot++;
    EXPECT_EQ(pilot, 3222u);
    // PREV inside the block goes to its start, at its pilot to the block before.
    tape_seek(pilot2 + 30);
    EXPECT_EQ(tape_prev_block(), pilot2 - 1);
    EXPECT_FALSE(tape_deck.playing);
    tape_seek(pilot2);
    EXPECT_EQ(tape_prev_block(), pilot1 - 1);
    EXPECT_EQ(tape_prev_block(), 0);
    // Seeking.
    EXPECT_EQ(tape_seek_fraction(1), tape_deck.count - 1);
    EXPECT_EQ(tape_seek_fraction(1.5), tape_deck.count - 1);
    EXPECT_EQ(tape_seek_fraction(-0.1), tape_deck.count - 1);
    EXPECT_EQ(tape_seek(5), 5);
    EXPECT_EQ(tape_seek(tape_deck.count), 5);
    EXPECT_EQ(tape_seek(-1), 5);
    // In flash-load mode the position belongs to the TAP view.
    ZX_FLASHLOAD = 1;
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    EXPECT_EQ(tape_seek(5), 0);
    EXPECT_EQ(tape_seek_fraction(0.5), 0);
    EXPECT_EQ(tape_current_kind(), 'u');
    EXPECT_DOUBLE_EQ(tape_progress(), 0.0);
}

TEST_F(TapeDeck, PlayOnAPauseGoesToTheNextRecord)
{
    bytes tap = code_tap(4);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_seek(50);
    tape_deck.current = tape_deck.pulses[50];
    tape_play(1);
    EXPECT_EQ(tape_deck.index, 51);
    EXPECT_TRUE(tape_is_playing());
    EXPECT_FALSE(tape_is_busy());
    tape_seek(100);
    EXPECT_TRUE(tape_is_busy());
}

TEST_F(TapeDeck, ProgressMapOfOneBlockTap)
{
    bytes file = tap_block(0, header_payload(3, "x", 3000, 0, 0));
    ASSERT_EQ(tape_load_tap(file.data(), file.size()), 1);
    const uint8_t *m = tape_deck.progress;
    int n = tape_deck.count;
    int pilot_cell = (int)(100.0 * 1000 / n), data_cell = (int)(200.0 * 1000 / n);
    EXPECT_EQ(m[0], 0) << "leading silence";
    EXPECT_EQ(m[pilot_cell], 0) << "pilot";
    EXPECT_EQ(m[data_cell], 1) << "data in colour 1";
    EXPECT_EQ(m[999], 0) << "trailing stops";
    EXPECT_EQ(m[1000], 1) << "no record reaches the last cell";
}

TEST_F(TapeDeck, MachineResetRewindsAndPlaysAPresentTape)
{
    bytes tap = code_tap(4);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    tape_seek(300);
    machine_tape_clock = 12345;
    tape_machine_reset();
    EXPECT_EQ(tape_deck.index, 0);
    EXPECT_EQ(machine_tape_clock, 0u);
    EXPECT_TRUE(tape_deck.playing);
    EXPECT_EQ(machine_tape_playing, 1);
    tape_clear();
    tape_machine_reset();
    EXPECT_FALSE(tape_deck.playing) << "an empty tape does not play";
}

TEST_F(TapeDeck, TapeTooLongForTheArrayIsRefusedWithAMessage)
{
    // A loop of 65,535 passes around a 65-second pause.
    bytes b = {0x24};
    put16(b, 65535);
    b.push_back(0x20);
    put16(b, 65535);
    b.push_back(0x25);
    bytes file = tzx_file(b);
    EXPECT_EQ(tape_load_tzx(file.data(), file.size()), 0);
    EXPECT_EQ(alerts_seen, "Warning: The tape is too long to load.\n");
    EXPECT_FALSE(tape_inserted());
    EXPECT_EQ(tape_deck.count, TAPE_LEAD_UNITS);
    // The next tape loads normally.
    bytes tap = code_tap(4);
    EXPECT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    EXPECT_TRUE(tape_inserted());
}

// The tape deck in state slots, and seeking: a slot brings back the playback
// position and the automation flags of the tape it was taken with, and
// leaves any other tape (or an empty deck) alone; a seek plays the chosen
// record from its start.
#include <gtest/gtest.h>

#include <vector>

#include "machine/state.h"
#include "machine_fixture.h"
#include "media/tap.h"
#include "media/tape_auto.h"
#include "tape_fixture.h"

namespace {

struct TapeSlots : ::testing::Test {
    void SetUp() override
    {
        tape_test_reset();
        machine_slots_clear();
        tape_autoplay_on = tape_autostop_on = 0;
    }
    void TearDown() override
    {
        ZX_FLASHLOAD = 0;
        tape_clear();
        alert_hook = alert_stderr;
    }
};

// The index of the n-th pilot record (from 0).
int pilot(int n)
{
    for (int i = 0; i < tape_deck.count; i++)
        if (tape_deck.pulses[i].kind == TAPE_PILOT && n-- == 0) return i;
    return -1;
}

// Plays the deck on for a while without restarting the clock.
void play_on(uint64_t tstates)
{
    loader_fe_rate = 1000;
    for (uint64_t t = 0; t < tstates && tape_deck.playing; t++) {
        machine_tstates++;
        machine_tape_clock++;
        tape_update(machine_tape_clock);
    }
}

}  // namespace

TEST_F(TapeSlots, MidLoadSlotRestoresThePositionAndTheFlags)
{
    machine_set_model(48, 0);
    bytes tap = code_tap(64);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    play_edges(18800000);  // into the header's bits
    ASSERT_TRUE(tape_deck.playing);
    int index = tape_deck.index, pulse_time = tape_deck.pulse_time, ear = tape_deck.ear;
    tape_autoplay_on = 1;
    tape_autostop_on = 1;
    ASSERT_TRUE(machine_slot_save(3));
    play_on(100000);
    tape_autoplay_on = tape_autostop_on = 0;
    ASSERT_NE(tape_deck.index, index);
    ASSERT_TRUE(machine_slot_load(3));
    EXPECT_EQ(tape_deck.index, index);
    EXPECT_EQ(tape_deck.pulse_time, pulse_time);
    EXPECT_EQ(tape_deck.ear, ear);
    EXPECT_TRUE(tape_deck.playing);
    EXPECT_EQ(machine_tape_playing, 1);
    EXPECT_EQ(tape_autoplay_on, 1);
    EXPECT_EQ(tape_autostop_on, 1);
    // The tape plays on from there as it did the first time.
    play_on(500000);
    int again = tape_deck.index;
    ASSERT_TRUE(machine_slot_load(3));
    play_on(500000);
    EXPECT_EQ(tape_deck.index, again);
}

// Slots taken with another tape or with none leave the tape in the deck as
// it is; a flash-load view never points back into the freed bytes.
TEST_F(TapeSlots, SlotOfAnotherTapeOrNoneLeavesTheTape)
{
    machine_set_model(48, 0);
    ZX_FLASHLOAD = 1;
    ASSERT_TRUE(machine_slot_save(1));   // an empty deck
    {
        bytes first = code_tap(40);
        ASSERT_EQ(tape_load_tap(first.data(), first.size()), 1);
        tape_deck.tap_cursor += 21;      // the header handed out
        ASSERT_TRUE(machine_slot_save(2));
        tape_clear();                    // the loader frees the bytes
    }
    bytes second = code_tap(90);
    ASSERT_EQ(tape_load_tap(second.data(), second.size()), 1);
    tape_deck.tap_cursor += 21;
    tape_autoplay_on = 1;
    const uint8_t *cursor = tape_deck.tap_cursor;
    for (int slot : {1, 2}) {
        SCOPED_TRACE(slot);
        ASSERT_TRUE(machine_slot_load(slot));
        EXPECT_EQ(tape_deck.tap_begin, second.data());
        EXPECT_EQ(tape_deck.tap_cursor, cursor);
        EXPECT_EQ(tape_deck.tap_end, second.data() + second.size());
        EXPECT_EQ(tape_autoplay_on, 1);
        EXPECT_TRUE(tape_inserted());
    }
}

// The same tape read again into new bytes (a model change reopens the media):
// the slot's flash-load cursor comes back at its offset in the new bytes.
TEST_F(TapeSlots, SameTapeReadAgainTakesTheCursorAsAnOffset)
{
    machine_set_model(48, 0);
    ZX_FLASHLOAD = 1;
    bytes tap = code_tap(40);
    std::vector<uint8_t> *first = new std::vector<uint8_t>(tap);
    ASSERT_EQ(tape_load_tap(first->data(), first->size()), 1);
    tape_deck.tap_cursor += 21;
    ASSERT_TRUE(machine_slot_save(5));
    std::vector<uint8_t> second(tap);
    ASSERT_EQ(tape_load_tap(second.data(), second.size()), 1);
    delete first;
    ASSERT_TRUE(machine_slot_load(5));
    EXPECT_EQ(tape_deck.tap_begin, second.data());
    EXPECT_EQ(tape_deck.tap_cursor, second.data() + 21);
}

// A seek while the tape plays (the bar, NEXT then PLAY) starts the chosen
// block with its whole pilot tone: nothing of the record that was playing is
// left to play first, and the chosen record is not skipped.
TEST_F(TapeSlots, SeekPlaysTheChosenRecordFromItsStart)
{
    machine_set_model(48, 0);
    bytes tap = code_tap(64);
    const struct {
        const char *how;
        void (*go)(int pilot);
    } ways[] = {
        {"seek to the pilot", [](int p) { tape_seek(p); }},
        {"next block, play", [](int) { tape_next_block(); tape_play(1); }},
    };
    for (const auto &w : ways) {
        SCOPED_TRACE(w.how);
        ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
        int data = pilot(1);
        ASSERT_GT(data, 0);
        // Into the header's bits.
        play_edges(18800000);
        ASSERT_TRUE(tape_deck.playing);
        ASSERT_EQ(tape_deck.pulses[tape_deck.index].kind, TAPE_BIT);
        w.go(data);
        std::vector<edge_at> e = play_edges(20000000);
        ASSERT_GT(e.size(), 3223u);
        EXPECT_EQ(e[0].t, 2276u) << "the first edge ends a whole pilot pulse";
        size_t pulses = 1;
        while (pulses < e.size() && e[pulses].t - e[pulses - 1].t == 2276) pulses++;
        EXPECT_EQ(pulses, 3223u) << "the data block's whole pilot tone";
    }
}

// Flash loading, the turbo loader patch and tape automation on a running
// machine.
#include <gtest/gtest.h>

#include "machine_fixture.h"
#include "media/tap.h"
#include "media/tape_auto.h"
#include "tape_fixture.h"

// Calls the flash loading trap, the turbo ROM patch and the tape automation directly, without
// running frames. The first fixture sets the registers as a ROM loading call would leave them,
// enters the trap, and the tests then read the outcome from registers, memory and the deck's tap
// cursor. That cursor carries over from call to call, so the order of the calls decides which
// block comes next. The second fixture inserts a small tape and drives tape_autoplay by hand, with
// the busy and idle counters set by the test.
class FlashLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        tape_install_hooks();
        alerts_seen.clear();
        alert_hook = alert_capture;
        ZX_FLASHLOAD = 1;
        ZX_TURBOROM = 0;
    }
    void TearDown() override { alert_hook = alert_stderr; }

    // One call of LD-BYTES as the ROM makes it: A' the flag, carry for LOAD
    // (clear for VERIFY).
    int call(uint8_t flag, uint16_t address, uint16_t length, int load = 1)
    {
        machine_cpu.af2 = (uint16_t)(flag << 8 | (load ? 0x01 : 0x00));
        // A value easy to recognise: a trap that exchanges AF with AF' leaves 0x1234 in af2, which
        // the first test checks.
        machine_cpu.af = 0x1234;
        machine_cpu.ix = address;
        machine_cpu.de = length;
        machine_cpu.pc = 0x056D;
        return tape_flashload_trap();
    }
    int carry() const { return machine_cpu.af & 1; }
};

TEST_F(FlashLoad, HeaderThenDataAndTheTapeWraps)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    bytes tap = code_tap(100);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    ASSERT_TRUE(tape_flash_mode());
    ASSERT_EQ(call(0x00, 0x6000, 17), 1);
    EXPECT_EQ(machine_cpu.pc, 0x05E2);
    EXPECT_EQ(carry(), 1) << "loaded";
    // The caller's AF has moved to the alternate set, so the result flags in AF are the trap's
    // own.
    EXPECT_EQ(machine_cpu.af2, 0x1234);
    EXPECT_EQ(machine_cpu.de, 0);
    EXPECT_EQ(machine_cpu.ix, 0x6000 + 17);
    EXPECT_EQ(machine_cpu.bc, 0xCB01);
    EXPECT_EQ(peek(0x6000), 3) << "type CODE";
    // 100 data bytes asked for as 110: the flag byte fills the first ten.
    ASSERT_EQ(call(0xFF, 0x8000, 110), 1);
    EXPECT_EQ(carry(), 1);
    for (int i = 0; i < 10; i++) EXPECT_EQ(peek((uint16_t)(0x8000 + i)), 0xFF) << i;
    for (int i = 0; i < 100; i++) ASSERT_EQ(peek((uint16_t)(0x800A + i)), i) << i;
    uint8_t parity = 0xFF;
    for (int i = 0; i < 100; i++) parity ^= (uint8_t)i;
    // The flag 0xFF XORed with 0 to 99. Those hundred numbers cancel out to 0, so HL is 0x00FF,
    // with H clear.
    EXPECT_EQ(machine_cpu.hl, parity);
    EXPECT_EQ(tape_deck.tap_cursor, tape_deck.tap_end);
    EXPECT_FALSE(tape_inserted());
    // The next call starts again with the first block.
    ASSERT_EQ(call(0x00, 0x6000, 17), 1);
    EXPECT_EQ(carry(), 1);
    // The header block takes 21 bytes of the file: 2 for the length, then the flag, 17 header
    // bytes and the parity.
    EXPECT_EQ(tape_deck.tap_cursor, tape_deck.tap_begin + 21);
}

// A block with another flag is used up although nothing of it is stored. That is why the same
// request repeated succeeds: the first call passes the header, the second finds the data block
// behind it.
TEST_F(FlashLoad, WrongFlagFailsAndSkipsTheBlock)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    bytes tap = code_tap(10);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    poke(0x7000, 0xAA);
    ASSERT_EQ(call(0xFF, 0x7000, 17), 1) << "asks for data, finds the header";
    EXPECT_EQ(carry(), 0);
    EXPECT_EQ(machine_cpu.af & 0x40, 0) << "Z clear";
    EXPECT_EQ(peek(0x7000), 0xAA);
    ASSERT_EQ(call(0xFF, 0x7000, 10), 1);
    EXPECT_EQ(carry(), 1) << "the next call gets the data block";
}

TEST_F(FlashLoad, BlockCutShortLoadsWhatItHoldsAndFails)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    bytes tap = code_tap(100);
    // The block ends in 100 data bytes and a parity byte, 101 in all. Taking 51 away leaves 50
    // data bytes and no parity, while the length word still promises the whole block.
    tap.resize(tap.size() - 51);  // 50 data bytes remain
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    ASSERT_EQ(call(0x00, 0x6000, 17), 1);
    // The filler differs from the values 0 to 99 of the block, so a byte written beyond the
    // fiftieth would show.
    for (int i = 0; i < 100; i++) poke((uint16_t)(0x9000 + i), 0xEE);
    ASSERT_EQ(call(0xFF, 0x9000, 100), 1);
    EXPECT_EQ(carry(), 0);
    for (int i = 0; i < 50; i++) ASSERT_EQ(peek((uint16_t)(0x9000 + i)), i) << i;
    EXPECT_EQ(peek(0x9000 + 50), 0xEE) << "nothing read past the file";
    // IX stops after the last byte stored, not after the length asked for.
    EXPECT_EQ(machine_cpu.ix, 0x9000 + 50);
    EXPECT_EQ(tape_deck.tap_cursor, tape_deck.tap_end);
}

TEST_F(FlashLoad, VerifyComparesMemoryAndNeverWritesIt)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    bytes tap = code_tap(100);
    struct verify_case {
        const char *label;
        int differ_at;  // -1: memory holds the block's data
        int carry;
    } cases[] = {{"same bytes", -1, 1}, {"one byte differs", 57, 0}};
    for (const verify_case &v : cases) {
        SCOPED_TRACE(v.label);
        ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
        ASSERT_EQ(call(0x00, 0x6000, 17), 1) << "the header, always loaded";
        // Memory is prepared before the call, because VERIFY needs something to compare. 0xEE is
        // 238, which no data byte from 0 to 99 equals, so address 0x8039 surely differs in the
        // second case.
        for (int i = 0; i < 100; i++) poke((uint16_t)(0x8000 + i), (uint8_t)(i == v.differ_at ? 0xEE : i));
        ASSERT_EQ(call(0xFF, 0x8000, 100, 0), 1);
        EXPECT_EQ(carry(), v.carry);
        for (int i = 0; i < 100; i++)
            ASSERT_EQ(peek((uint16_t)(0x8000 + i)), i == v.differ_at ? 0xEE : i) << "memory kept at " << i;
        EXPECT_EQ(tape_deck.tap_cursor, tape_deck.tap_end) << "the block was read";
    }
}

TEST_F(FlashLoad, OnlyWithThe48KBasicRomPaged)
{
    // Bit 4 of the 0x7FFD value has to be set for the trap to act, and on model 210 bit 2 of the
    // 0x1FFD value as well. Thus 0x10 with 0x04 traps there, while either one alone does not.
    struct paged_case {
        int model;
        uint8_t p7ffd, p1ffd;
        int trdos;  // the Pentagon runs TR-DOS (its ROM holds a CALL at 0x056C too)
        int traps;
    } cases[] = {
        {128, 0x00, 0, 0, 0}, {128, 0x10, 0, 0, 1}, {210, 0x10, 0x04, 0, 1}, {210, 0x10, 0x00, 0, 0},
        {210, 0x00, 0x04, 0, 0}, {129, 0x10, 0, 0, 1}, {129, 0x10, 0, 1, 0},
    };
    for (const paged_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.model << " " << (int)c.p7ffd << " " << (int)c.p1ffd << " " << c.trdos);
        if (!machine_model_available(c.model)) continue;
        use_model(c.model);
        machine_page_7ffd(c.p7ffd);
        if (c.model >= 210) machine_page_1ffd(c.p1ffd);
        if (c.trdos) {
            // Arriving at 0x3D00 with the 48K BASIC ROM selected pages TR-DOS in. The assertion
            // makes sure the case really tests that ROM.
            machine_cpu.pc = 0x3D00;
            machine_trdos_check();
            ASSERT_TRUE(machine_trdos_paged());
        }
        bytes tap = code_tap(4);
        ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
        EXPECT_EQ(call(0x00, 0x6000, 17), c.traps);
    }
    ZX_FLASHLOAD = 0;
    EXPECT_EQ(call(0x00, 0x6000, 17), 0) << "flash loading off";
}

TEST_F(FlashLoad, TurboPatchWritesTheLoaderConstants)
{
    for (int model : {48, 128, 210}) {
        if (!machine_model_available(model)) continue;
        SCOPED_TRACE(model);
        use_model(model);
        // The patch is aimed at the 48K BASIC ROM, so it has to be paged before the bytes are read
        // or changed.
        machine_page_7ffd(0x10);
        if (model >= 210) machine_page_1ffd(0x04);
        auto rom = [](uint16_t a) { return peek(a); };
        ASSERT_EQ(rom(0x05A6), 0xB0) << "the standard loader is paged";
        tape_turbo_rom_patch();
        EXPECT_EQ(machine_rom_patches & 1, 1);
        EXPECT_EQ(rom(0x05A6), 0x43);
        EXPECT_EQ(rom(0x05C7), 0x44);
        EXPECT_EQ(rom(0x05CF), 0x4E);
        EXPECT_EQ(rom(0x05D4), 0x43);
        // With the two bytes after it this is the Z80 instruction LD HL,1, its operand stored low
        // byte first.
        EXPECT_EQ(rom(0x0571), 0x21);
        EXPECT_EQ(rom(0x0572), 0x01);
        EXPECT_EQ(rom(0x0573), 0x00);
        EXPECT_EQ(rom(0x0581), 0x4E);
        EXPECT_EQ(rom(0x0588), 0x63);
        EXPECT_EQ(rom(0x05E8), 0x01);
        // The second call finds its own values in place of the standard ones and must leave them
        // alone.
        tape_turbo_rom_patch();
        EXPECT_EQ(rom(0x05A6), 0x43) << "applied once";
    }
}

// Starts with a tape inserted but not playing, autoplay on, auto-stop off and both counters at 0.
// The tape's bytes are a member so that they outlive SetUp. A test that needs other switches sets
// them itself.
class TapeAuto : public ::testing::Test {
protected:
    void SetUp() override
    {
        tape_test_reset();
        bytes tap = code_tap(4);
        tap_bytes = tap;
        ASSERT_EQ(tape_load_tap(tap_bytes.data(), tap_bytes.size()), 1);
        tape_autoplay_on = 1;
        tape_autostop_on = 0;
        tape_autoplay_calls = 1;
        loader_busy_frames = loader_idle_frames = 0;
    }
    void TearDown() override { alert_hook = alert_stderr; }
    bytes tap_bytes;
};

TEST_F(TapeAuto, StartsWhenALoaderPolls)
{
    tape_autoplay();
    EXPECT_FALSE(tape_deck.playing) << "no busy window yet";
    loader_busy_frames = 1;
    tape_autoplay();
    EXPECT_TRUE(tape_deck.playing);
    EXPECT_EQ(machine_tape_playing, 1);
    // Starting the tape uses up the busy count, so one window of polling cannot start it twice.
    EXPECT_EQ(loader_busy_frames, 0);
    // Idle windows are kept for the stop rule.
    loader_idle_frames = 2;
    tape_autoplay();
    EXPECT_EQ(loader_idle_frames, 2);
}

TEST_F(TapeAuto, AfterStopOnlyTheRomRuleAtTheTapeStart)
{
    tape_autoplay_on = 0;
    // With autoplay off, a start needs both the ROM address 0x0562 and the deck at index 0. The
    // second case breaks only the position, the third only the address.
    struct rom_case {
        uint16_t pc;
        int index;
        int plays;
    } cases[] = {{0x0562, 0, 1}, {0x0562, 400, 0}, {0x8000, 0, 0}};
    for (const rom_case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.pc << " at " << c.index);
        tape_stop();
        tape_deck.index = c.index;
        machine_cpu.pc = c.pc;
        // Set again for every case, since a start clears it.
        loader_busy_frames = 1;
        tape_autoplay();
        EXPECT_EQ((int)tape_deck.playing, c.plays);
    }
}

TEST_F(TapeAuto, StopsAtTheFiftiethFrameAfterAnIdleWindow)
{
    // One idle window within the 50 frames before the check stops the tape.
    tape_play(1);
    tape_autostop_on = 1;
    // The call counter begins at 1, so these 48 calls bring it to 49 and the next one reaches the
    // check at 50. The idle window seen at the tenth pass has to be remembered until then.
    for (int i = 1; i < 49; i++) {
        if (i == 10) loader_idle_frames = 1;
        tape_autoplay();
    }
    EXPECT_TRUE(tape_deck.playing);
    tape_autoplay();  // the 50th call
    EXPECT_FALSE(tape_deck.playing);
    EXPECT_EQ(loader_idle_frames, 0);
    // Without auto-stop armed the tape plays on.
    tape_autostop_on = 0;
    tape_play(1);
    loader_idle_frames = 1;
    // Fifty calls in a row are sure to include one check, wherever the counter stands.
    for (int i = 0; i < 50; i++) tape_autoplay();
    EXPECT_TRUE(tape_deck.playing);
}

TEST_F(TapeAuto, WithoutATapeTheCountersKeepGrowingUntilTheCheck)
{
    tape_clear();
    loader_busy_frames = 7;
    loader_idle_frames = 3;
    tape_autoplay();
    // With no tape a call neither starts anything nor uses up the counts. They are cleared when
    // the call counter reaches a multiple of 50.
    EXPECT_EQ(loader_busy_frames, 7);
    EXPECT_EQ(loader_idle_frames, 3);
    while (tape_autoplay_calls % 50) tape_autoplay();
    EXPECT_EQ(loader_busy_frames, 0);
    EXPECT_EQ(loader_idle_frames, 0);
}

// Models, page tables, paging latches, TR-DOS paging and ROM installation,
// on synthetic ROM images whose pages are marked with their number.
#include <string.h>
#include <vector>

#include "machine/hooks.h"
#include "machine/patches.h"
#include "machine_fixture.h"

namespace {

// The marks of the four ROM pages as installed.
std::string rom_marks(void)
{
    char text[32];
    snprintf(text, sizeof text, "%02x %02x %02x %02x", machine_rom[0x0100], machine_rom[0x4100], machine_rom[0x8100],
             machine_rom[0xC100]);
    return text;
}

class Paging : public ::testing::Test {
protected:
    synthetic_roms roms;
    void SetUp() override { memset(machine_rom, 0, sizeof machine_rom); }
};

TEST_F(Paging, ModelsAfterSetUp)
{
    struct row {
        int code;
        const char *tables;
        int clock, frame;
        uint8_t x7ffd, x1ffd, issue2;
        const char *marks;  // ROM pages installed (TR-DOS = 0x70)
    } rows[] = {
        {16, "r0 b5 s s / s b5 b2 b0", 3500000, 69888, 0x20, 0x80, 1, "10 00 00 00"},
        {48, "r0 b5 b2 b0 / s b5 b2 b0", 3500000, 69888, 0x20, 0x80, 0, "10 00 00 00"},
        {128, "r0 b5 b2 b0 / s b5 b2 b0", 3546894, 70908, 0x00, 0x80, 0, "20 21 70 00"},
        {129, "r0 b5 b2 b0 / s b5 b2 b0", 3500000, 71680, 0x00, 0x80, 0, "50 51 70 00"},
        {200, "r0 b5 b2 b0 / s b5 b2 b0", 3546894, 70908, 0x00, 0x80, 0, "30 31 70 00"},
        {210, "r0 b5 b2 b0 / s b5 b2 b0", 3546894, 70908, 0x00, 0x00, 0, "40 41 42 43"},
        {300, "r0 b5 b2 b0 / s b5 b2 b0", 3546894, 70908, 0x00, 0x00, 0, "40 41 42 43"},
    };
    for (const row &r : rows) {
        use_model(r.code);
        SCOPED_TRACE(r.code);
        EXPECT_EQ(page_tables(), r.tables);
        EXPECT_EQ(machine_clock_hz, r.clock);
        EXPECT_EQ(machine_frame_tstates, r.frame);
        EXPECT_EQ(machine_7ffd, r.x7ffd);
        EXPECT_EQ(machine_1ffd, r.x1ffd);
        EXPECT_EQ(machine_issue2, r.issue2);
        EXPECT_EQ(rom_marks(), r.marks);
        EXPECT_EQ(machine_model_code(), r.code);
    }
}

TEST_F(Paging, SixteenKMirrorsLowWritesAboveAndLosesHighWrites)
{
    use_model(16);
    poke(0x1234, 0x5A);
    EXPECT_EQ(peek(0x9234), 0x5A);
    EXPECT_EQ(peek(0xD234), 0x5A);
    EXPECT_EQ(peek(0x1234), 0x10);     // ROM reads are untouched
    poke(0x9234, 0x77);
    EXPECT_EQ(machine_ram[2 * 0x4000 + 0x1234], 0x77);
    EXPECT_EQ(peek(0x9234), 0x5A);     // never read back
}

TEST_F(Paging, PortsOfOtherModelsChangeNothingOn48K)
{
    use_model(48);
    std::string before = page_tables();
    machine_port_out(0x7FFD, 0x17);
    machine_port_out(0x1FFD, 0x07);
    EXPECT_EQ(page_tables(), before);
    EXPECT_EQ(machine_7ffd, 0x20);
    EXPECT_EQ(machine_1ffd, 0x80);
}

TEST_F(Paging, Latch7ffdPagesAndLocksUntilReset)
{
    use_model(128);
    machine_port_out(0x7FFD, 0x13);     // bank 3, ROM 1
    EXPECT_EQ(page_tables(), "r1 b5 b2 b3 / s b5 b2 b3");
    machine_port_out(0x7FFD, 0x26);     // bank 6, ROM 0, lock
    EXPECT_EQ(page_tables(), "r0 b5 b2 b6 / s b5 b2 b6");
    machine_port_out(0x7FFD, 0x11);
    EXPECT_EQ(page_tables(), "r0 b5 b2 b6 / s b5 b2 b6");
    EXPECT_EQ(machine_7ffd, 0x26);
    machine_reset(1);
    machine_port_out(0x7FFD, 0x11);
    EXPECT_EQ(page_tables(), "r1 b5 b2 b1 / s b5 b2 b1");
}

TEST_F(Paging, Plus3AllRamConfigurations)
{
    struct row {
        uint8_t value;
        const char *tables;
    } rows[] = {
        {1, "b0 b1 b2 b3 / b0 b1 b2 b3"},
        {3, "b4 b5 b6 b7 / b4 b5 b6 b7"},
        {5, "b4 b5 b6 b3 / b4 b5 b6 b3"},
        {7, "b4 b7 b6 b3 / b4 b7 b6 b3"},
    };
    use_model(300);
    for (const row &r : rows) {
        machine_port_out(0x1FFD, r.value);
        EXPECT_EQ(page_tables(), r.tables) << (int)r.value;
    }
    // Configuration 1: writes to 0x0000 change bank 0; 0x7FFD is stored but
    // pages nothing until all-RAM paging ends.
    machine_port_out(0x1FFD, 1);
    poke(0x0010, 0xC3);
    EXPECT_EQ(machine_ram[0x0010], 0xC3);
    machine_port_out(0x7FFD, 0x14);
    EXPECT_EQ(machine_7ffd, 0x14);
    EXPECT_EQ(page_tables(), "b0 b1 b2 b3 / b0 b1 b2 b3");
    machine_port_out(0x1FFD, 4);        // normal paging, ROM high bit
    EXPECT_EQ(page_tables(), "r3 b5 b2 b4 / s b5 b2 b4");
}

TEST_F(Paging, Plus3RomSelectUsesBothLatches)
{
    use_model(300);
    const struct {
        uint8_t x1ffd, x7ffd;
        const char *slot0;
    } rows[] = {{0, 0x00, "r0"}, {0, 0x10, "r1"}, {4, 0x00, "r2"}, {4, 0x10, "r3"}};
    for (const auto &r : rows) {
        machine_port_out(0x1FFD, r.x1ffd);
        machine_port_out(0x7FFD, r.x7ffd);
        EXPECT_EQ(page_name(machine_read_page[0]), r.slot0);
    }
}

TEST_F(Paging, Write1ffdWhileLockedKeepsRomAndTopBank)
{
    use_model(210);
    machine_port_out(0x7FFD, 0x33);     // bank 3, ROM 1, lock
    machine_port_out(0x1FFD, 0x04);     // would select ROM 3
    EXPECT_EQ(page_tables(), "r1 b5 b2 b3 / s b5 b2 b3");
    EXPECT_EQ(machine_1ffd, 0x04);
}

TEST_F(Paging, SetModelPentagonAndRefusal)
{
    use_model(129);
    EXPECT_EQ(ZX, 128);
    EXPECT_EQ(machine_pentagon, 1);
    EXPECT_EQ(rom_marks(), "50 51 70 00");
    // A model switch clears the flag; an unknown or image-less model is refused.
    use_model(48);
    EXPECT_EQ(machine_pentagon, 0);
    rom_images[ROM_PLUS3].current = NULL;
    EXPECT_EQ(machine_set_model(300, 0), 0);
    EXPECT_EQ(ZX, 48);
    EXPECT_EQ(machine_set_model(64, 0), 0);
    EXPECT_EQ(machine_set_model(201, 0), 0);
}

TEST_F(Paging, TrdosPagesByProgramCounterOnPentagonOnly)
{
    use_model(129);
    auto read0 = [](uint16_t pc) {
        machine_cpu.pc = pc;
        return pin_data(machine_bus(PIN_MREQ | PIN_RD | 0x0100));
    };
    machine_port_out(0x7FFD, 0x10);         // 48K BASIC (ROM 1)
    EXPECT_EQ(read0(0x1234), 0x51);
    EXPECT_EQ(read0(0x3D2F), 0x70);         // entering 0x3Dxx pages TR-DOS
    EXPECT_TRUE(machine_trdos_paged());
    EXPECT_EQ(read0(0x0100), 0x70);         // stays while PC is in ROM
    EXPECT_EQ(read0(0x8000), 0x51);         // leaving the ROM area pages ROM 1 again
    EXPECT_FALSE(machine_trdos_paged());
    machine_port_out(0x7FFD, 0x00);         // ROM 0 paged: 0x3Dxx switches nothing
    EXPECT_EQ(read0(0x3D00), 0x50);

    use_model(128);                          // the 128K carries TR-DOS but never pages it
    machine_port_out(0x7FFD, 0x10);
    EXPECT_EQ(read0(0x3D2F), 0x21);
}

TEST_F(Paging, AlternativeRoms)
{
    rom_alt128 = roms.alt128.data();
    rom_alt48 = roms.alt48.data();
    ZX_ALTROMS = 1;
    use_model(128);
    EXPECT_EQ(machine_rom[0x0100], 0x80);   // alternative ROM 0
    EXPECT_EQ(machine_rom[0x4100], 0x90);   // alternative 48K BASIC in page 1
    EXPECT_EQ(machine_rom[0x0566], 0x36);
    EXPECT_EQ(machine_rom[0x0240], 0x00);
    EXPECT_EQ(machine_rom[0x26F1], 0x20);   // copied from the 128K image
    EXPECT_EQ(machine_rom[0x4000 + 0x3D00], 0x10);  // character set from the 48K image
    EXPECT_EQ(machine_rom[0x4000 + 0x3D00 + 759], 0x10);
    EXPECT_EQ(machine_rom[0x4000 + 0x3D00 + 760], 0x90);
    use_model(16);
    EXPECT_EQ(machine_rom[0x0100], 0x10);   // the 16K keeps 48K BASIC
    use_model(300);
    EXPECT_EQ(rom_marks(), "40 41 42 43");  // the +2A/+3 have none

    // Without the images the standard ROMs stay, with a warning.
    rom_alt48 = NULL;
    use_model(128);
    EXPECT_EQ(machine_rom[0x0100], 0x20);
}

TEST_F(Paging, LettersModeNeedsItsImage)
{
    const uint8_t *saved = rom_letters48;
    use_model(48);
    kl_mode = 1;
    rom_letters48 = NULL;
    machine_reset(1);
    EXPECT_EQ(kl_pending, 0);       // refused with a warning
    rom_letters48 = roms.alt48.data();
    machine_reset(1);
    EXPECT_EQ(kl_pending, 1);
    kl_mode = 0;
    machine_reset(1);
    EXPECT_EQ(kl_pending, 0);
    rom_letters48 = saved;
}

TEST_F(Paging, WritableRomCopyLeavesBuiltInAlone)
{
    const uint8_t *before = rom_images[ROM_48].current;
    uint8_t *copy = rom_image_writable(ROM_48);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, before);
    copy[0] = 0xEE;
    EXPECT_EQ(before[0], 0x10);
    EXPECT_EQ(rom_image_writable(ROM_48), copy);
    use_model(48);
    EXPECT_EQ(machine_rom[0], 0xEE);
}

}  // namespace

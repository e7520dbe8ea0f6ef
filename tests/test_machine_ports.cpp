// Port decoding: OUT and IN tables per model, the keyboard with issue 2/3
// bit 6, the tape input, the Kempston mouse, joysticks, ULAplus and the AY
// register ports with TurboSound.
#include "machine/display.h"
#include "machine/hooks.h"
#include "machine_fixture.h"

namespace {

class Ports : public ::testing::Test {
protected:
    synthetic_roms roms;
    void TearDown() override
    {
        machine_tape_update = NULL;
        ZX_TURBOSOUND = 0;
        ZX_MOUSE = 1;
        ZX_JOYSTICKS[0] = 19;
        machine_mouse = machine_mouse_state{};
        machine_keyboard_clear();
    }
};

TEST_F(Ports, Out48K)
{
    use_model(48);
    machine_port_out(0x00FE, 0x1A);
    EXPECT_EQ(machine_border, 2);
    EXPECT_EQ(machine_fe, 0x1A);
    machine_port_out(0x001F, 0x07);     // AY register select (silent below 128)
    EXPECT_EQ(ay_reg_latch[0], 7);
    machine_port_out(0x003F, 0x09);
    EXPECT_EQ(ay_reg_latch[0], 9);
    machine_port_out(0x005F, 0x2C);     // AY data
    EXPECT_EQ(ay_regs[0][9], 0x2C);
    EXPECT_EQ(machine_border, 2);
}

TEST_F(Ports, Ay128KAndTurboSound)
{
    use_model(128);
    machine_port_out(0xFFFD, 0x08);
    machine_port_out(0xBFFD, 0x1F);
    EXPECT_EQ(ay_regs[0][8], 0x1F);
    EXPECT_EQ(machine_port_in(0xFFFD), 0x1F);   // read masked to 5 bits: 0x1F
    machine_port_out(0xBFFD, 0xFF);
    EXPECT_EQ(machine_port_in(0xFFFD), 0x1F);
    // Without TurboSound 0xFE is an ordinary select (register 14).
    machine_port_out(0xFFFD, 0xFE);
    EXPECT_EQ(ay_chip, 0);
    EXPECT_EQ(ay_reg_latch[0], 14);

    ZX_TURBOSOUND = 1;
    machine_port_out(0xFFFD, 0xFE);
    EXPECT_EQ(ay_chip, 1);
    machine_port_out(0xFFFD, 0x02);
    machine_port_out(0xBFFD, 0x55);
    EXPECT_EQ(ay_regs[1][2], 0x55);
    EXPECT_EQ(ay_regs[0][2], 0);
    machine_port_out(0xFFFD, 0xFF);
    EXPECT_EQ(ay_chip, 0);
    EXPECT_EQ(ay_reg_latch[0], 14);
}

TEST_F(Ports, TurboSoundSwitchedOffWithChip2SelectedAddressesChip1)
{
    use_model(128);
    ZX_TURBOSOUND = 1;
    machine_port_out(0xFFFD, 0xFE);     // chip 2 selected
    ZX_TURBOSOUND = 0;
    // The ports reach the chip the mix plays again, not the silent second one.
    machine_port_out(0xFFFD, 0x08);
    machine_port_out(0xBFFD, 0x0F);
    EXPECT_EQ(ay_regs[0][8], 0x0F);
    EXPECT_EQ(ay_regs[1][8], 0);
    EXPECT_EQ(ay_reg_latch[0], 8);
    EXPECT_EQ(machine_port_in(0xFFFD), 0x0F);
}

TEST_F(Ports, AyReadsOfPortRegisters)
{
    use_model(128);
    machine_port_out(0xFFFD, 14);
    EXPECT_EQ(machine_port_in(0xFFFD), 0xBF);   // port A input while reg 7 bit 6 clear
    machine_port_out(0xFFFD, 15);
    EXPECT_EQ(machine_port_in(0xFFFD), 0xFF);
    machine_port_out(0xFFFD, 7);
    machine_port_out(0xBFFD, 0xC0);
    machine_port_out(0xFFFD, 14);
    machine_port_out(0xBFFD, 0x7E);
    EXPECT_EQ(machine_port_in(0xFFFD), 0x3E);
}

TEST_F(Ports, UlaplusPaletteWritesEndDecoding)
{
    use_model(128);
    ZX_TURBOSOUND = 1;
    machine_port_out(0xFFFD, 0x03);     // AY register 3 selected
    machine_port_out(0xBF3B, 0x40);     // mode group
    machine_port_out(0xFF3B, 0x01);
    EXPECT_EQ(ulaplus.enabled, 1);
    machine_port_out(0xBF3B, 0x05);
    machine_port_out(0xFF3B, 0xFF);
    EXPECT_EQ(ulaplus.palette[5], 0xFF);
    EXPECT_EQ(tigr_to_u32(palette_live[5]), 0xFFE0E0E0u);
    // Neither port moved the AY latch nor switched the TurboSound chip.
    machine_port_out(0xBF3B, 0xFE);
    EXPECT_EQ(ay_reg_latch[0], 3);
    EXPECT_EQ(ay_chip, 0);
    machine_port_out(0xBF3B, 0x05);
    EXPECT_EQ(machine_port_in(0xFF3B), 0xFF);
    // The palette is cleared at reset.
    machine_reset(1);
    EXPECT_EQ(ulaplus.enabled, 0);
    EXPECT_EQ(tigr_to_u32(palette_live[5]), tigr_to_u32(palette_table[0][5]));
}

TEST_F(Ports, UlaplusColours)
{
    struct {
        uint8_t v;
        int grey;
        uint32_t pixel;
    } rows[] = {
        {0x00, 0, 0xFF000000u}, {0xFF, 0, 0xFFE0E0E0u}, {0x1C, 0, 0xFF0000E0u},
        {0xE0, 0, 0xFF00E000u}, {0x01, 0, 0xFF600000u}, {0x02, 0, 0xFFA00000u},
        {0x80, 1, 0xFF808080u},
    };
    for (const auto &r : rows) EXPECT_EQ(ulaplus_colour(r.v, r.grey), r.pixel) << (int)r.v;
}

TEST_F(Ports, KeyboardHalfRows)
{
    use_model(48);
    machine_press_key(ZXKEY_A);           // A9 row, bit 0
    machine_press_key(ZXKEY_SPACE);       // A15 row, bit 0
    machine_press_key(ZXKEY_0 + 6);       // A12 row, bit 4
    machine_port_out(0x00FE, 0x10);     // EAR out: bit 6 reads 1 on issue 3
    struct {
        uint16_t port;
        uint8_t value;
    } rows[] = {
        {0xFDFE, 0xFE}, {0x7FFE, 0xFE}, {0xEFFE, 0xEF}, {0xFEFE, 0xFF},
        {0xFBFE, 0xFF}, {0x7CFE, 0xFE}, {0x00FE, 0xEE},
    };
    for (const auto &r : rows) EXPECT_EQ(machine_port_in(r.port) & 0x5F, r.value & 0x5F) << std::hex << r.port;
    EXPECT_EQ(machine_port_in(0xFEFE) & 0xE0, 0xE0);
}

int tape_high(uint64_t) { return 0x40; }

TEST_F(Ports, Bit6IssueAndTape)
{
    struct {
        int issue2;
        uint8_t fe;
        int tape;
        int bit6;
    } rows[] = {
        {0, 0x00, 0, 0}, {0, 0x10, 0, 1}, {0, 0x08, 0, 0}, {0, 0x18, 0, 1},
        {1, 0x00, 0, 0}, {1, 0x08, 0, 1}, {1, 0x10, 0, 1},
        {0, 0x00, 1, 1}, {0, 0x10, 1, 0}, {1, 0x08, 1, 0},
    };
    use_model(48);
    for (const auto &r : rows) {
        machine_issue2 = (uint8_t)r.issue2;
        machine_port_out(0x00FE, r.fe);
        machine_tape_update = r.tape ? tape_high : NULL;
        uint8_t v = machine_port_in(0xFEFE);
        EXPECT_EQ((v >> 6) & 1, r.bit6) << r.issue2 << " " << (int)r.fe << " " << r.tape;
        EXPECT_EQ(machine_ear_in, r.tape ? 0x40 : 0);
    }
}

TEST_F(Ports, KempstonMouseActivation)
{
    use_model(48);
    machine_joy_ports[0] = 0x10;        // fire on the Kempston joystick
    machine_mouse.x = 300;
    machine_mouse.y = 5;
    machine_mouse.left = 1;
    EXPECT_EQ(machine_port_in(0xFADF), 0x10);   // before 0xFBDF: still the joystick
    EXPECT_EQ(machine_port_in(0x001F), 0x10);
    EXPECT_EQ(machine_port_in(0xFBDF), (uint8_t)300);
    EXPECT_EQ(machine_port_in(0xFADF), 0xFD);   // buttons: left pressed
    EXPECT_EQ(machine_port_in(0xFFDF), (uint8_t)-5);
    EXPECT_EQ(machine_port_in(0x001F), 0xFD);   // the joystick no longer answers
    machine_reset(1);
    EXPECT_EQ(machine_mouse_active, 0);
    EXPECT_EQ(machine_port_in(0xFADF), 0x10);
    // With the mouse off the ports stay the joystick's.
    ZX_MOUSE = 0;
    machine_port_in(0xFBDF);
    EXPECT_EQ(machine_port_in(0xFADF), 0x10);
}

TEST_F(Ports, JoystickInterfaces)
{
    use_model(48);
    machine_cpu.pc = 0x8000;    // outside the ROM: no cursor keys added
    struct {
        int interface;
        int up, down, left, right, fire;
        uint16_t port;
        uint8_t value;
    } rows[] = {
        {2, 1, 0, 0, 1, 1, 0x001F, 0x19},       // Kempston
        {0x20, 0, 1, 1, 0, 0, 0x0037, 0x06},    // second Kempston (port 55)
        {0x10, 1, 0, 1, 0, 1, 0x007F, 0x7A},    // Fuller
        {8, 1, 0, 0, 0, 1, 0xF7FE, 0xE7},       // Interface II left: 4 and 5
        {4, 0, 1, 1, 0, 0, 0xEFFE, 0xEB},       // Interface II right: 8 and 6
        {1, 1, 0, 0, 1, 0, 0xEFFE, 0xF3},       // cursor: 7 and 8
        {4 << 8, 1, 0, 0, 0, 0, 0xFBFE, 0xFE},  // keyboard row 4: up is Q
        {9 << 8, 0, 0, 0, 0, 1, 0xF7FE, 0xEF},  // keyboard row 9: fire is 5
    };
    for (const auto &r : rows) {
        machine_keyboard_clear();
        machine_joy_ports[0] = 0, machine_joy_ports[1] = 0, machine_joy_ports[2] = 0xFF;
        ZX_JOYSTICKS[0] = r.interface;
        machine_joystick(0, r.up, r.down, r.left, r.right, r.fire);
        EXPECT_EQ(machine_port_in(r.port) & 0x1F, r.value & 0x1F) << std::hex << r.interface;
        if (r.port == 0x007F) {
            EXPECT_EQ(machine_port_in(r.port), r.value);
        }
    }
    // In ROM the device also acts as cursor keys, with CAPS SHIFT.
    machine_keyboard_clear();
    machine_cpu.pc = 0x1000;
    ZX_JOYSTICKS[0] = 2;
    machine_joystick(0, 0, 1, 0, 0, 0);
    EXPECT_EQ(machine_port_in(0xEFFE) & 0x1F, 0x0F);    // 6
    EXPECT_EQ(machine_port_in(0xFEFE) & 0x01, 0x00);    // CAPS SHIFT
}

TEST_F(Ports, PagingByReadOn128KOnly)
{
    use_model(128);
    machine_float_bus = -1;
    EXPECT_EQ(machine_port_in(0x7FFD), 0xFF);
    EXPECT_EQ(machine_7ffd, 0xFF);          // paged (and locked) with the value read
    use_model(129);
    machine_port_in(0x7FFD);
    EXPECT_EQ(machine_7ffd, 0x00);
}

TEST_F(Ports, IdlePorts)
{
    use_model(48);
    machine_float_bus = -1;
    EXPECT_EQ(machine_port_in(0x40FF), 0xFF);
    machine_ula_fetch[1] = 0x47;
    machine_float_bus = 1;
    EXPECT_EQ(machine_port_in(0x40FF), 0x47);
    use_model(129);
    machine_float_bus = 1;
    EXPECT_EQ(machine_port_in(0x40FF), 0xFF);
    use_model(300);
    machine_ula_fetch[0] = 0x46;
    machine_float_bus = 0;
    EXPECT_EQ(machine_port_in(0x0FFB), 0x47);   // bit 0 set, only up to 0x0FFF
    EXPECT_EQ(machine_port_in(0x1FFB), 0xFF);
    EXPECT_EQ(machine_port_in(0x2FFD), 0x80);   // +3 controller: ready, no drive
    use_model(210);
    EXPECT_EQ(machine_port_in(0x2FFD), 0xFF);   // the +2A has none
}

}  // namespace

namespace {

class Peripherals : public ::testing::Test {
protected:
    synthetic_roms roms;
    void TearDown() override
    {
        ZX_MOUSE = 1;
        machine_mouse = machine_mouse_state{};
        app_screen_origin = app_point{0, 0};
        machine_tape_loaded = NULL;
    }
    // Paper cell (1, 1): its attribute and the bitmap byte under paper pixel (8, 8).
    static void cell(uint8_t attr, uint8_t bitmap)
    {
        machine_ram[5 * MACHINE_BANK + 0x1800 + 32 + 1] = attr;
        machine_ram[5 * MACHINE_BANK + 0x20 + 1] = bitmap;    // paper line 8, column 1
    }
};

TEST_F(Peripherals, LightGunOnTheKeyboardPort)
{
    use_model(48);
    ZX_MOUSE = 2;
    machine_mouse.x = 64 + 8, machine_mouse.y = 55 + 8;
    cell(0x38, 0x00);               // white paper, nothing drawn: light
    machine_tstates = 1000000;
    machine_mouse.left = 1;
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFA);
    machine_mouse.left = 0;
    machine_tstates += 425447;      // the trigger holds this long after release
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFA);
    machine_tstates += 1;
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFF);
    machine_mouse.left = 1;
    cell(0x00, 0x00);               // black: dark
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFE);
    cell(0x04, 0xFF);               // green ink drawn: light
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFA);
    machine_mouse.x = 10;           // over the border
    EXPECT_EQ(machine_port_in(0xEFFE), 0xFE);
}

TEST_F(Peripherals, LightGunOnAyPortAFollowsTheBeam)
{
    use_model(128);
    ZX_MOUSE = 2;
    machine_mouse.x = 64 + 8, machine_mouse.y = 55 + 8;
    cell(0x38, 0x00);
    machine_port_out(0xFFFD, 14);
    machine_tstates = 70908 * 3 + 14364 + 228 * 8 + 4;     // the beam on the pointer
    EXPECT_EQ(machine_port_in(0xFFFD), 0xFF);              // hit, trigger up
    machine_mouse.left = 1;
    EXPECT_EQ(machine_port_in(0xFFFD), 0xDF);              // hit, trigger down
    machine_tstates += 3649;
    EXPECT_EQ(machine_port_in(0xFFFD), 0xCF);              // the beam has passed
    // Outside the paper there is no attribute to test and no hit.
    machine_tstates -= 3649;
    machine_mouse.y = 20;
    EXPECT_EQ(machine_port_in(0xFFFD), 0xCF);
}

int tape_loaded(void) { return 1; }

TEST_F(Peripherals, LoaderDetectorCountsLoaderIdioms)
{
    use_model(48);
    machine_tape_loaded = tape_loaded;
    const uint8_t idiom[] = {0xDB, 0xFE, 0x1F};     // IN A,(FE); RRA
    for (int i = 0; i < 3; i++) poke((uint16_t)(0x9000 + i), idiom[i]);
    machine_cpu.pc = 0x9002;
    machine_tstates = 100;
    for (int i = 0; i < 250; i++) machine_port_in(0x7FFE);
    machine_tstates += 69888;
    machine_port_in(0x7FFE);        // closes the window
    EXPECT_EQ(loader_fe_rate, 251);
    EXPECT_EQ(loader_busy_frames, 1);
    EXPECT_EQ(loader_idle_frames, 0);
    machine_cpu.pc = 0x9100;        // not a loader
    for (int i = 0; i < 50; i++) machine_port_in(0x7FFE);
    machine_tstates += 69889;
    machine_port_in(0x7FFE);
    EXPECT_EQ(loader_idle_frames, 1);
    EXPECT_EQ(loader_busy_frames, 1);
    // Without a tape nothing is counted.
    machine_tape_loaded = NULL;
    machine_tstates += 69889;
    machine_port_in(0x7FFE);
    EXPECT_EQ(loader_fe_rate, 51);
}

int ejected, wd_reset;
void count_eject(void) { ejected++; }
void count_wd_reset(void) { wd_reset++; }

TEST_F(Peripherals, ResetEjectsMediaUnlessKept)
{
    use_model(129);
    machine_media_eject = count_eject;
    machine_wd1793_reset = count_wd_reset;
    machine_reset(0);
    machine_reset(1);
    machine_media_eject = NULL;
    machine_wd1793_reset = NULL;
    EXPECT_EQ(ejected, 1);
    EXPECT_EQ(wd_reset, 1);
}

}  // namespace

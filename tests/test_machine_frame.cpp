// The frame: interrupt pulse, border timing in the canvas, the floating bus,
// redraw without running, the Pentagon's last canvas row.
#include <string.h>
#include <vector>

#include "machine/display.h"
#include "machine/hooks.h"
#include "machine_fixture.h"

namespace {

class Frame : public ::testing::Test {
protected:
    void SetUp() override { app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H); }
    void TearDown() override
    {
        bitmap_free(app_screen);
        app_screen = NULL;
    }
};

// Code at 0x8000 (uncontended RAM on every model), DI, run from the frame start.
void start_program(const std::vector<uint8_t> &code)
{
    for (size_t i = 0; i < code.size(); i++) poke((uint16_t)(0x8000 + i), code[i]);
    machine_cpu.pc = 0x8000;
    machine_cpu.step = 0;
    machine_cpu.iff1 = machine_cpu.iff2 = 0;
    machine_pins = 0;
}

std::vector<uint8_t> nops(int n) { return std::vector<uint8_t>((size_t)n, 0x00); }

void append(std::vector<uint8_t> &v, std::initializer_list<uint8_t> bytes) { v.insert(v.end(), bytes); }

// INT stays up for a fixed number of CPU clocks, also when the ULA holds the CPU.
TEST_F(Frame, InterruptPulseLength)
{
    struct {
        int code, clocks;
    } rows[] = {{48, 32}, {16, 32}, {128, 37}, {200, 37}, {129, 37}, {210, 32}, {300, 32}};
    for (const auto &r : rows) {
        if (!machine_model_available(r.code)) continue;
        use_model(r.code);
        for (int contended = 0; contended < 2; contended++) {
            // NOPs in the top border, or at 0x4000 during paper line 10 (held CPU).
            uint16_t at = contended ? 0x4000 : 0x6000;
            for (int i = 0; i < 256; i++) poke((uint16_t)(at + i), 0);
            ula_reset();
            machine_cpu.pc = at;
            machine_cpu.step = 0;
            machine_cpu.iff1 = 0;
            machine_pins = 0;
            machine_frame_t = contended ? machine_frame_layout.contention_start + 10 * machine_frame_layout.line_tstates : 0;
            machine_int_request = 1;
            int wall = 0, clocks = 0;
            for (int t = 0; t < 300; t++) {
                uint16_t step = machine_cpu.step;
                machine_run_tstates(1);
                if (machine_pins & PIN_INT) {
                    wall++;
                    if (machine_cpu.step != step) clocks++;
                }
            }
            SCOPED_TRACE(r.code);
            EXPECT_EQ(clocks, r.clocks);
            int held = contended && r.code != 129;
            if (held) {
                EXPECT_GT(wall, r.clocks);
            } else {
                EXPECT_EQ(wall, r.clocks);
            }
        }
    }
}

uint32_t pixel(int x, int y) { return tigr_to_u32(app_screen->pix[y * APP_SCREEN_W + x]); }
uint32_t colour(int index) { return tigr_to_u32(palette_live[index]); }

// Two OUTs to port 0xFE on border line 10 of a 48K: line 10 begins at
// T-state 196 + 18 * 224 = 4,228; the border is drawn 8 pixels at a time at
// T-states 2, 6, 10, ... of each line, and an OUT shows from the first group
// drawn after the T-state in which it is served (the I/O cycle's second).
TEST_F(Frame, BorderStripesFromTimedOuts)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    machine_set_border(0);
    std::vector<uint8_t> code = nops(4228 / 4);
    // LD A,2; OUT (FE),A served at +15; LD A,5; OUT (FE),A served at +33; JR $.
    append(code, {0x3E, 0x02, 0xD3, 0xFE, 0x3E, 0x05, 0xD3, 0xFE, 0x18, 0xFE});
    start_program(code);
    machine_frame(0, 1);
    for (int y : {0, 9}) EXPECT_EQ(pixel(100, y), colour(0));
    EXPECT_EQ(pixel(31, 10), colour(0));
    EXPECT_EQ(pixel(32, 10), colour(2));
    EXPECT_EQ(pixel(63, 10), colour(2));
    EXPECT_EQ(pixel(64, 10), colour(5));
    EXPECT_EQ(pixel(383, 10), colour(5));
    EXPECT_EQ(pixel(0, 11), colour(5));
    EXPECT_EQ(pixel(10, 100), colour(5));      // left border of a paper line
    EXPECT_EQ(pixel(380, 302), colour(5));
    // A later OUT in the same frame moves by 8 pixels per 4 T-states.
    code = nops(4228 / 4 + 1);
    append(code, {0x3E, 0x02, 0xD3, 0xFE, 0x3E, 0x05, 0xD3, 0xFE, 0x18, 0xFE});
    machine_set_border(0);
    start_program(code);
    machine_frame(0, 1);
    EXPECT_EQ(pixel(39, 10), colour(0));
    EXPECT_EQ(pixel(40, 10), colour(2));
    EXPECT_EQ(pixel(71, 10), colour(2));
    EXPECT_EQ(pixel(72, 10), colour(5));
}

// An idle port read in a paper line returns the byte the ULA fetches in that
// T-state: bitmap, attribute, bitmap, attribute, then four idle T-states.
// The first fetch of a line is 5 T-states after its first contention wait,
// at the T-state where the pattern waits 1: 14,340 on the 48K, 14,366 on the 128K.
TEST_F(Frame, FloatingBusFollowsTheFetch)
{
    struct {
        int code, first;
    } models[] = {{48, 14340}, {128, 14366}};
    for (const auto &m : models) {
        if (!machine_model_available(m.code)) continue;
        use_model(m.code);
        SCOPED_TRACE(m.code);
        uint8_t *screen = machine_ram + 5 * MACHINE_BANK;
        for (int c = 0; c < 32; c++) {
            screen[c] = (uint8_t)(0x10 + c);            // bitmap of paper line 0
            screen[0x1800 + c] = (uint8_t)(0x60 + c);   // its attributes
        }
        const int expected[12] = {0xFF, 0x10, 0x60, 0x11, 0x61, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0x62, 0x13};
        for (int i = 0; i < 12; i++) {
            // IN A,(FF) reads in its 10th T-state; reach it with 4-T NOPs and 7-T LD B,n.
            int read_at = m.first - 1 + i, start = read_at - 9;
            int sevens = 0;
            while ((start - 7 * sevens) % 4) sevens++;
            std::vector<uint8_t> code = nops((start - 7 * sevens) / 4);
            for (int s = 0; s < sevens; s++) append(code, {0x06, 0x00});
            append(code, {0xDB, 0xFF, 0x32, 0x00, 0xF0, 0x18, 0xFE});   // IN A,(FF); LD (F000),A; JR $
            start_program(code);
            machine_cpu.af = 0;     // IN A,(n) puts A on the high byte: keep it uncontended
            poke(0xF000, 0xAA);
            machine_frame(-1, 1);
            EXPECT_EQ(peek(0xF000), expected[i]) << "read at T-state " << read_at;
        }
    }
}

int tape_data(void) { return 1; }
int tape_pause(void) { return 0; }

// NOPs in contended memory for a whole frame: the ULA holds the CPU in paper
// lines, except while the turbo-ROM option loads tape data.
TEST_F(Frame, TurboRomLiftsContentionWhileLoadingData)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    struct {
        int turbo, playing;
        int (*in_data)(void);
        bool held;
    } rows[] = {{0, 0, NULL, true}, {1, 1, tape_data, false}, {1, 1, tape_pause, true}, {1, 0, tape_data, true}};
    for (const auto &r : rows) {
        for (int a = 0x4000; a < 0x9000; a++) poke((uint16_t)a, 0x00);   // one frame of NOPs
        start_program({});
        machine_cpu.pc = 0x4000;
        ZX_TURBOROM = r.turbo;
        machine_tape_playing = r.playing;
        machine_tape_in_data = r.in_data;
        uint64_t before = machine_cpu.fetch_count;
        machine_frame(-1, 1);
        uint64_t nops = machine_cpu.fetch_count - before;
        ZX_TURBOROM = 0, machine_tape_playing = 0, machine_tape_in_data = NULL;
        if (r.held) {
            EXPECT_LT(nops, 69888u / 4 - 1000) << r.turbo << r.playing;
        } else {
            EXPECT_EQ(nops, 69888u / 4) << r.turbo << r.playing;
        }
    }
}

TEST_F(Frame, RedrawWithoutRunningKeepsTheMachine)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    for (int i = 0; i < 3; i++) machine_frame(0, 1);
    uint64_t t = machine_tstates;
    z80_state cpu = machine_cpu;
    machine_ram[5 * MACHINE_BANK] = 0;
    machine_ram[5 * MACHINE_BANK + 0x1800] = 0x10;  // paper 2 (red) in the first cell
    machine_frame(0, 0);
    EXPECT_EQ(machine_tstates, t);
    EXPECT_EQ(memcmp(&cpu, &machine_cpu, sizeof cpu), 0);
    EXPECT_EQ(pixel(64, 55), colour(2));
}

// The RF look softens the picture: every pixel stays opaque, the picture
// changes, and on the whole stays near the plain one (edges blur and the
// paper lines jitter by a pixel, so single pixels may differ much).
TEST_F(Frame, RfLookStaysNearThePlainPicture)
{
    SKIP_WITHOUT_ROM(48);
    std::vector<uint32_t> plain, rf[1];
    for (int pass = 0; pass < 2; pass++) {
        use_model(48);
        ZX_RF = pass > 0;
        for (int i = 0; i < 120; i++) machine_frame(1, 1);
        std::vector<uint32_t> &out = pass == 0 ? plain : rf[pass - 1];
        for (int i = 0; i < APP_SCREEN_W * APP_SCREEN_H; i++) out.push_back(tigr_to_u32(app_screen->pix[i]));
    }
    ZX_RF = 0;
    int changed = 0, opaque = 0;
    double total = 0;
    for (size_t i = 0; i < plain.size(); i++) {
        opaque += (rf[0][i] >> 24) == 0xFF;
        for (int shift = 0; shift < 24; shift += 8)
            total += abs((int)((plain[i] >> shift) & 255) - (int)((rf[0][i] >> shift) & 255));
        changed += plain[i] != rf[0][i];
    }
    EXPECT_EQ(opaque, APP_SCREEN_W * APP_SCREEN_H);
    EXPECT_GT(changed, 10000);
    EXPECT_LT(total / (3.0 * plain.size()), 12.0);
}

// The NMI line (the NMI command sets it between frames) makes one NMI per
// request: the machine lets it fall once the CPU has seen it, so the next
// request is an edge again, and no request is left standing in the pin word.
TEST_F(Frame, EachNmiRequestIsTakenOnce)
{
    synthetic_roms roms;
    use_model(48);
    // NMI handler: INC (HL); RETN. Main program: JR $.
    const uint8_t handler[] = {0x34, 0xED, 0x45};
    memcpy(machine_rom + 0x66, handler, sizeof handler);
    start_program({0x18, 0xFE});
    machine_cpu.hl = 0x9000;
    machine_cpu.sp = 0xA000;
    poke(0x9000, 0);
    for (int request = 1; request <= 3; request++) {
        machine_pins |= PIN_NMI;
        machine_frame(-1, 1);
        machine_frame(-1, 1);
        EXPECT_EQ(peek(0x9000), request);
        EXPECT_EQ(machine_pins & PIN_NMI, 0u) << "request " << request;
    }
    EXPECT_EQ(machine_cpu.sp, 0xA000);
}

TEST_F(Frame, PentagonLastRowIsBorder)
{
    SKIP_WITHOUT_ROM(129);
    use_model(129);
    for (int i = 0; i < APP_SCREEN_W * APP_SCREEN_H; i++) app_screen->pix[i] = tigrRGB(1, 2, 3);
    machine_set_border(4);
    machine_frame(0, 1);
    EXPECT_EQ(pixel(0, 302), colour(4));
    EXPECT_EQ(pixel(383, 302), colour(4));
}

}  // namespace

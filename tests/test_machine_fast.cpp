// Running frames take a fast path: the picture drawn lazily behind the CPU
// and the CPU in the fused clock loop. It must give exactly what the T-state
// loop gives: the same picture, memory, CPU record, pins, clocks, floating
// bus, contention state and sound, frame after frame, from the same start.
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/text.h"
#include "machine/audio.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/state.h"
#include "machine_fixture.h"

namespace {

struct FastFrames : ::testing::Test {
    void SetUp() override
    {
        app_screen = tigrBitmap(APP_SCREEN_W, APP_SCREEN_H);
        machine_slots_clear();
    }
    void TearDown() override
    {
        machine_fast_frames = 1;
        machine_tape_playing = 0;
        bitmap_free(app_screen);
        app_screen = NULL;
    }
};

// What one frame leaves behind, in parts, so that a difference names its part.
struct Seen {
    uint64_t canvas, ram, cpu, bus, sound;
    bool operator==(const Seen &o) const
    {
        return canvas == o.canvas && ram == o.ram && cpu == o.cpu && bus == o.bus && sound == o.sound;
    }
};

std::string describe(const Seen &a, const Seen &b)
{
    std::string s;
    if (a.canvas != b.canvas) s += " canvas";
    if (a.ram != b.ram) s += " ram";
    if (a.cpu != b.cpu) s += " cpu";
    if (a.bus != b.bus) s += " bus/ula";
    if (a.sound != b.sound) s += " sound";
    return s;
}

Seen seen(void)
{
    Seen s;
    s.canvas = hash_fnv1a64(app_screen->pix, sizeof(TPixel) * APP_SCREEN_W * APP_SCREEN_H);
    s.ram = hash_fnv1a64(machine_ram, MACHINE_RAM_SIZE);
    const z80_state &c = machine_cpu;
    const uint64_t cpu[] = {c.step, c.addr, c.dlatch, c.opcode, c.index_mode, c.prefix_active, c.last_pins,
                            c.pending, c.fetch_count, c.pc, c.af, c.bc, c.de, c.hl, c.ix, c.iy, c.wz, c.sp, c.ir,
                            c.af2, c.bc2, c.de2, c.hl2, c.im, c.iff1, c.iff2};
    s.cpu = hash_fnv1a64(cpu, sizeof cpu);
    const uint64_t bus[] = {machine_pins, machine_tstates, machine_tape_clock, machine_border_phase,
                            (uint64_t)(int64_t)machine_float_bus, machine_ula_fetch[0], machine_ula_fetch[1],
                            machine_ula_fetch[2], machine_ula_fetch[3], (uint64_t)machine_int_countdown,
                            machine_int_request, (uint64_t)ula_cpu_held(), machine_border, machine_7ffd,
                            machine_1ffd, machine_fe, (uint64_t)machine_frame_t};
    s.bus = hash_fnv1a64(bus, sizeof bus);
    s.sound = hash_fnv1a64(audio_levels, sizeof audio_levels) ^ hash_fnv1a64(&machine_beeper, sizeof machine_beeper) * 3;
    return s;
}

// Runs the frames from slot 1 with the fast path on or off.
std::vector<Seen> run(int fast, int frames)
{
    EXPECT_TRUE(machine_slot_load(1));
    machine_fast_frames = fast;
    std::vector<Seen> v;
    for (int i = 0; i < frames; i++) {
        memset(app_screen->pix, 0, sizeof(TPixel) * APP_SCREEN_W * APP_SCREEN_H);
        machine_frame(1, 1);
        v.push_back(seen());
    }
    machine_fast_frames = 1;
    return v;
}

// The machine as it stands, run both ways from here.
void expect_same_frames(int frames, const char *what)
{
    ASSERT_TRUE(ula_fast_frame_possible()) << what;
    ASSERT_TRUE(machine_slot_save(1));
    std::vector<Seen> fast = run(1, frames), slow = run(0, frames);
    for (int i = 0; i < frames; i++)
        ASSERT_TRUE(fast[(size_t)i] == slow[(size_t)i])
            << what << ": frame " << i << " differs in" << describe(fast[(size_t)i], slow[(size_t)i]);
}

void put(uint16_t at, const std::vector<uint8_t> &code)
{
    for (size_t i = 0; i < code.size(); i++) poke((uint16_t)(at + i), code[i]);
}

void jump(uint16_t at)
{
    z80_jump(&machine_cpu, at);
    machine_pins = 0;
}

// A BASIC program that prints, changes the border and clears the screen, on the 48K.
TEST_F(FastFrames, BasicProgram)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    for (int i = 0; i < 100; i++) machine_frame(1, 1);
    typing_start("10b1:p\"ABCDEFGH\";:b6:v:g10\nr\n");
    typing_run(600);
    expect_same_frames(25, "48K BASIC");
}

// Code that works on the screen and the border while the ULA draws: a copy
// over the bitmap in contended memory, timed border changes, floating-bus
// reads kept in memory, a HALT with interrupts on in mode 2 with I in
// contended memory (idle cycles then wait on the ULA as well).
std::vector<uint8_t> screen_worker(void)
{
    return {
        0x31, 0x00, 0x7F,          // LD SP,0x7F00
        0x3E, 0x40, 0xED, 0x47,    // LD A,0x40 : LD I,A
        0xED, 0x5E,                // IM 2
        0x21, 0x00, 0x40,          // loop: LD HL,0x4000
        0x11, 0x00, 0x48,          // LD DE,0x4800
        0x01, 0x00, 0x03,          // LD BC,0x0300
        0xED, 0xB0,                // LDIR
        0x06, 0x40,                // LD B,64
        0x21, 0x00, 0x70,          // LD HL,0x7000
        0xDB, 0xFF,                // next: IN A,(0xFF)
        0x77, 0x23,                // LD (HL),A : INC HL
        0xE6, 0x07, 0xD3, 0xFE,    // AND 7 : OUT (0xFE),A
        0xDD, 0x21, 0x00, 0x58,    // LD IX,0x5800
        0xDD, 0x34, 0x05,          // INC (IX+5)
        0xFD, 0xDD, 0xE5,          // FD DD PUSH IX
        0xE3, 0xE1,                // EX (SP),HL : POP HL
        0x10, 0xEA,                // DJNZ next
        0xFB, 0x76,                // EI : HALT
        0xF3,                      // DI
        0x18, 0xD5,                // JR loop
    };
}

struct ModelCase {
    int code;
    uint16_t at;
};

TEST_F(FastFrames, ScreenBorderAndFloatingBus)
{
    const ModelCase cases[] = {{48, 0x6000}, {48, 0x8000}, {128, 0x6000}, {210, 0x6000}, {129, 0x8000}};
    for (const ModelCase &mc : cases) {
        if (!machine_model_available(mc.code)) continue;
        use_model(mc.code);
        for (int i = 0; i < 60; i++) machine_frame(1, 1);
        std::vector<uint8_t> code = screen_worker();
        put(mc.at, code);
        // The mode 2 vector table: 0x40FF/0x4100 point at 0xFDFD, an EI : RETI there.
        poke(0x40FF, 0xFD);
        poke(0x4100, 0xFD);
        put(0xFDFD, {0xFB, 0xED, 0x4D});
        jump(mc.at);
        // The frame before by the T-state loop: the fast path takes over from it.
        machine_fast_frames = 0;
        machine_frame(1, 1);
        machine_fast_frames = 1;
        expect_same_frames(12, ("model " + std::to_string(mc.code) + " at " + std::to_string(mc.at)).c_str());
    }
}

// The 128K shows bank 7 for a while in every frame and pages odd (contended)
// banks at 0xC000, writing into the shown screen on the way.
TEST_F(FastFrames, ScreenBankAndPaging)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    for (int i = 0; i < 60; i++) machine_frame(1, 1);
    std::vector<uint8_t> code = {
        0xF3, 0x31, 0x00, 0x80,    // DI : LD SP,0x8000
        0x01, 0xFD, 0x7F,          // loop: LD BC,0x7FFD
        0x3E, 0x0F, 0xED, 0x79,    // LD A,0x0F : OUT (C),A    bank 7 at 0xC000, screen 7
        0x21, 0x00, 0xC0,          // LD HL,0xC000
        0x36, 0xAA, 0x2C,          // LD (HL),0xAA : INC L
        0x20, 0xFB,                // JR NZ,-5
        0x3E, 0x03, 0xED, 0x79,    // LD A,0x03 : OUT (C),A    bank 3, screen 5
        0x21, 0x00, 0x58,          // LD HL,0x5800
        0x34, 0x2C,                // INC (HL) : INC L
        0x20, 0xFC,                // JR NZ,-4
        0x18, 0xE3,                // JR loop
    };
    put(0x8000, code);
    jump(0x8000);
    expect_same_frames(12, "128K paging");
}

// The Pentagon pages the TR-DOS ROM in while code runs at 0x3Dxx and out
// again above 0x3FFF: the paging check runs at every read in both ways.
TEST_F(FastFrames, TrdosPagingByPc)
{
    SKIP_WITHOUT_ROM(129);
    use_model(129);
    for (int i = 0; i < 60; i++) machine_frame(1, 1);
    put(0x8000, {
        0xF3, 0x31, 0x00, 0x90,    // DI : LD SP,0x9000
        0x01, 0xFD, 0x7F,          // loop: LD BC,0x7FFD
        0x3E, 0x10, 0xED, 0x79,    // LD A,0x10 : OUT (C),A    48K BASIC ROM
        0xCD, 0x2F, 0x3D,          // CALL 0x3D2F
        0x31, 0x00, 0x90,          // LD SP,0x9000
        0x18, 0xF1,                // JR loop
    });
    jump(0x8000);
    expect_same_frames(8, "Pentagon TR-DOS paging");
}

// Random code in contended and uncontended RAM, with the registers pointing
// into the screen and the stack in contended memory: whatever it does (I/O
// to any port, paging, HALT, interrupts in any mode, prefix chains), both
// ways agree.
TEST_F(FastFrames, RandomCode)
{
    const int models[] = {48, 128, 210, 129};
    for (int code : models) {
        if (!machine_model_available(code)) continue;
        for (unsigned seed = 1; seed <= 6; seed++) {
            use_model(code);
            for (int i = 0; i < 40; i++) machine_frame(1, 1);
            srand(seed * 7919 + (unsigned)code);
            for (int a = 0x5B00; a < 0xC000; a++) poke((uint16_t)a, (uint8_t)rand());
            z80_state &c = machine_cpu;
            c.hl = 0x4000;
            c.de = 0x5800;
            c.bc = 0x00FE;
            c.ix = 0x5000;
            c.iy = 0x4800;
            c.sp = 0x7000;
            c.ir = (uint16_t)((seed & 1) ? 0x4000 : 0x3F00);
            c.iff1 = c.iff2 = (uint8_t)(seed & 2 ? 1 : 0);
            c.im = (uint8_t)(seed % 3);
            // The tape clock runs in the CPU's clocks while a tape plays.
            machine_tape_playing = seed > 3;
            jump((uint16_t)((seed & 1) ? 0x6000 : 0x8000));
            machine_frame(1, 1);
            expect_same_frames(6, ("random code, model " + std::to_string(code) + " seed " + std::to_string(seed)).c_str());
        }
    }
}

}  // namespace

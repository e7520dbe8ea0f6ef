// The debugger's state text and listing lines, ROM patches, the letters-mode
// switch, menu translation and the ROM key-wait tests.
#include <string.h>

#include <string>

#include "machine/debug.h"
#include "machine/disasm.h"
#include "host/alert.h"
#include "machine/hooks.h"
#include "machine/patches.h"
#include "machine_fixture.h"

namespace {

// Sets the emulated machine's global state by hand (registers, RAM, ROM, paging) and compares what
// the debugger prints, what the patches change and what the key-wait tests report. DebugTest
// selects the 48K model before each test and puts back the hooks and letters-mode settings
// afterwards, since they are shared by the whole program. Alerts raised meanwhile are collected in
// the string below instead of being shown. The Patches tests need no machine and work on small
// local buffers.
std::string warnings;
// The first argument is ignored. The comma chain appends the text and a newline, and its last
// operand makes the result 1.
int capture_warning(const char *, const char *text) { return warnings += text, warnings += "\n", 1; }

struct DebugTest : ::testing::Test {
    void SetUp() override
    {
        // This comes first so that a missing 48K ROM skips the test before the model is selected.
        SKIP_WITHOUT_ROM(48);
        use_model(48);
        warnings.clear();
        alert_hook = capture_warning;
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        kl_mode = kl_pending = 0;
        // The letters-mode tests point this at their own array or at NULL, which must not reach
        // later tests.
        rom_letters48 = rom_builtin_letters48;
    }
};

// The top byte of the FNV-1a 64 hash of a bank, XOR 0x9C, as two hex digits.
std::string bank_digits(const uint8_t *bank)
{
    // The hash depends on unsigned 64-bit multiplication wrapping around, so the type must not
    // change.
    uint64_t h = 0xcbf29ce484222325ull;
    for (int i = 0; i < MACHINE_BANK; i++) h = (h ^ bank[i]) * 0x100000001b3ull;
    char text[4];
    // After the shift at most 0xFF is left, so two digits and the terminator fit in the 4 bytes.
    snprintf(text, sizeof text, "%02x", (unsigned)((h >> 56) ^ 0x9C));
    return text;
}

TEST_F(DebugTest, DumpLines)
{
    z80_state *c = &machine_cpu;
    // The low byte of AF supplies the flags column: 0x45 is 01000101, which under SZYHXPNC sets Z,
    // P and C.
    c->af = 0x1245, c->af2 = 0xA1B2, c->bc = 0x0102, c->bc2 = 0x0304, c->pc = 0xBEEF;
    c->de = 0x0506, c->de2 = 0x0708, c->hl = 0x090A, c->hl2 = 0x0B0C, c->sp = 0xFFF0;
    c->iff1 = 1, c->iff2 = 0, c->im = 2, c->ir = 0x3F7E, c->ix = 0x1111, c->iy = 0x5C3A;
    ay_chip = 0;
    // The latch is printed as one hex digit, 11 as B. The registers are filled with r * 17, giving
    // 00, 11, 22 up to FF, so a register out of order would show.
    ay_reg_latch[0] = 11;
    for (int r = 0; r < 16; r++) ay_regs[0][r] = r * 16 + r;
    machine_border = 3;
    // Clearing all RAM first gives every bank the same digits, apart from bank 5 with its single
    // 1.
    memset(machine_ram, 0, sizeof machine_ram);
    machine_ram[5 * MACHINE_BANK + 100] = 1;
    std::string mem = "mem0520!";
    for (int b = 0; b < 16; b++) mem += bank_digits(machine_ram + (size_t)b * MACHINE_BANK);
    const std::string expected = std::string("af:1245,af'a1b2,bc:0102,bc':0304,pc:beef,SZYHXPNC\n") +
                                 "de:0506,de'0708,hl:090a,hl':0b0c,sp:fff0,01000101\n" +
                                 "iff0100,im:0002,ir:3f7e,ix :1111,iy:5c3a\n" +
                                 "ay0regB 00112233445566778899aabbccddeeff\n" + mem + "\n" +
                                 "FE:03 2A:80 128:20 LED:0 MOD:00\n";
    EXPECT_EQ(debug_dump_state(NULL), expected);
    EXPECT_EQ(std::string(debug_dump_state("export_state")), "\n--- export_state ---\n" + expected);
    // Bank 5 differs from the empty banks.
    EXPECT_NE(mem.substr(8 + 10, 2), mem.substr(8, 2));
}

TEST_F(DebugTest, DumpMemLineOf128)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    // The value is 0x3B: bit 4 selects ROM 1, bit 3 the screen in bank 7, the low bits put bank 3
    // at the top, and bit 5 locks paging. Bank 2 is fixed, hence "1723".
    machine_7ffd = 0x10 | 0x08 | 0x03 | 0x20;
    std::string text = debug_dump_state(NULL);
    EXPECT_NE(text.find("\nmem1723!"), std::string::npos) << text;
}

TEST_F(DebugTest, ListingLines)
{
    // 48K: ROM 0 at 0x0000 starts with DI.
    const char *line = debug_disasm_line(0x0000);
    EXPECT_EQ(std::string(line), "10520 0000: DI             F3");
    poke(0x8000, 0x21), poke(0x8001, 0x00), poke(0x8002, 0x40);
    // The displacement byte 0xFB is signed, 251 - 256 = -5. The instructions take 3, 4 and 1
    // bytes, which puts the lines at 8000, 8003 and 8007.
    poke(0x8003, 0xDD), poke(0x8004, 0x36), poke(0x8005, 0xFB), poke(0x8006, 0x7F);
    poke(0x8007, 0xC9);
    EXPECT_STREQ(debug_disasm_lines(0x8000, 3),
                 "0520 8000: LD HL,#4000    21 00 40\n"
                 "0520 8003: LD (IX-5),#7F  DD 36 FB 7F\n"
                 "0520 8007: RET            C9\n");
    // Many lines stay inside the buffer.
    EXPECT_LT(strlen(debug_disasm_lines(0, 500)), (size_t)DEBUG_TEXT_SIZE);
}

TEST(Patches, Replace)
{
    // Matches do not overlap: in "AAA" the search resumes after the first pair, and the single A
    // left is too short to match. A pattern longer than the range changes nothing.
    const struct {
        const char *memory, *pattern, *replacement, *after;
        int count;
    } cases[] = {
        {"AAAA", "AA", "BB", "BBBB", 2},
        {"AAA", "AA", "xy", "xyA", 1},
        {"abcab", "ab", "XY", "XYcXY", 2},       // the last place ends at the range end
        {"ab", "abc", "XYZ", "ab", 0},
        {"", "a", "b", "", 0},
    };
    for (const auto &c : cases) {
        char buffer[16];
        snprintf(buffer, sizeof buffer, "%s", c.memory);
        uint8_t *m = (uint8_t *)buffer;
        // The end pointer is exclusive, and one length serves both strings because the replacement
        // is written in place.
        EXPECT_EQ(patch_replace(m, m + strlen(buffer), c.pattern, c.replacement, strlen(c.pattern)), c.count) << c.memory;
        EXPECT_STREQ(buffer, c.after);
    }
}

TEST(Patches, Translate)
{
    // A translation keeps the length of the text and is padded with spaces. A word's last byte may
    // carry bit 7 as its end mark: 0xCF is 'O' + 0x80, and the mark moves to the padding as 0x20 +
    // 0x80 = 0xA0.
    const struct {
        std::string memory, after;
    } cases[] = {
        {"PULSA UNA TECLA", "PRESS ANY KEY  "},
        {"FUEG\xCF", "FIRE\xA0"},                        // end-of-word mark kept on the padding
        {"1 JUEG\xCFVIDA\xD3", "1 GAME\xA0LIFE\xD3"},    // marked words packed back to back
        {"GIOCA", "PLAY "},                              // the later pair of the table wins
        {"SU GIU", "UP DWN"},
        {"SUPER USATO PAUSAS", "SUPER USATO PAUSAS"},    // inside longer words: untouched
        {"\x3ESU\xC9", "\x3ESU\xC9"},                    // code: RET after it reads as a letter
        {"\x11SU\x01", "\x11UP\x01"},
        {"1.JUGAR 2.REDEFINIR", "1.PLAY  2.DEFINE   "},
    };
    for (const auto &c : cases) {
        std::string m = c.memory;
        int n = patch_translate((uint8_t *)m.data(), m.size());
        EXPECT_EQ(m, c.after) << c.memory;
        EXPECT_EQ(n > 0, c.memory != c.after) << c.memory;
        // A second run finds nothing more to change.
        EXPECT_EQ(patch_translate((uint8_t *)m.data(), m.size()), 0) << c.memory;
        EXPECT_EQ(m, c.after);
    }
    // The table itself never carries the end-of-word mark.
    for (const auto &t : patch_translations) {
        for (const char *p = t.foreign; *p; p++) EXPECT_FALSE(*p & 0x80) << t.foreign;
        for (const char *p = t.english; *p; p++) EXPECT_FALSE(*p & 0x80) << t.english;
    }
}

TEST_F(DebugTest, RomWaitsKey)
{
    const struct {
        int model;
        uint16_t pc, sp;
        int offset;         // where the high byte goes, from SP
        uint8_t high;
        bool waits;
    } cases[] = {
        {48, 0x10B0, 0x8000, 1, 0x15, true},
        {48, 0x10B0, 0x8000, 4, 0x0F, true},      // the word at SP + 3
        {48, 0x10B0, 0x8000, 5, 0x0F, false},     // beyond SP + 3
        {48, 0x10B0, 0x8000, 1, 0x26, true},
        {48, 0x10B0, 0x8000, 2, 0x27, true},
        {48, 0x10B0, 0x8000, 1, 0x07, false},     // 0x07 only on the +2A and +3
        {210, 0x10B0, 0x8000, 1, 0x07, true},
        {48, 0x4000, 0x8000, 1, 0x15, false},     // PC outside the ROM
        {48, 0x10B0, 0xFFFF, 0, 0x15, false},     // no whole word below 0x10000
    };
    for (const auto &c : cases) {
        // 0x80 is none of the high bytes looked for, so only the byte placed below can decide the
        // case.
        for (int i = 0; i < 8; i++) poke((uint16_t)(0x8000 + i), 0x80);
        poke(0xFFFF, 0x15);
        if (c.sp == 0x8000) poke((uint16_t)(c.sp + c.offset), c.high);
        // Only the model number changes here; no other ROM is loaded, and the 48K number is put
        // back after the loop.
        ZX = c.model;
        machine_cpu.pc = c.pc;
        machine_cpu.sp = c.sp;
        EXPECT_EQ(machine_rom_waits_key(), c.waits) << c.model << " offset " << c.offset << " high " << (int)c.high;
    }
    ZX = 48;
}

TEST_F(DebugTest, KeyMode)
{
    const struct {
        uint8_t mode, flags2, flags;
        // Mode 1 or 2 decides alone. With mode 0, bit 3 of flags separates L from K, and bit 3 of
        // flags2 turns L into C.
        int letter;
    } cases[] = {{1, 0, 0, 'E'}, {2, 8, 8, 'G'}, {0, 8, 8, 'C'}, {0, 0, 8, 'L'}, {0, 0, 0, 'K'}};
    machine_cpu.pc = 0x10B0;
    for (const auto &c : cases) {
        poke(0x5C41, c.mode), poke(0x5C6A, c.flags2), poke(0x5C3B, c.flags);
        EXPECT_EQ(machine_rom_key_mode(), c.letter);
    }
    machine_cpu.pc = 0x8000;
    EXPECT_EQ(machine_rom_key_mode(), 0);
}

TEST_F(DebugTest, RomNopsOnce)
{
    ASSERT_NE(machine_rom[0x0C93], 0) << "the 48K ROM holds code there";
    patch_rom_nops();
    for (int i = 0; i < 63; i++) EXPECT_EQ(machine_rom[0x0C93 + i], 0);
    EXPECT_TRUE(machine_rom_patches & 4);
    // The marker shows that a second call writes nothing once bit value 4 is set in
    // machine_rom_patches.
    machine_rom[0x0C93] = 0x55;
    patch_rom_nops();
    EXPECT_EQ(machine_rom[0x0C93], 0x55);
}

TEST_F(DebugTest, LettersRomOnceAtMainLoop)
{
    // Static, so that rom_letters48 still points at valid memory until TearDown replaces it.
    static uint8_t letters[MACHINE_BANK];
    memset(letters, 0xA5, sizeof letters);
    rom_letters48 = letters;
    kl_mode = 1;
    kl_pending = 1;
    input_key_queue = 0;
    poke(0x5C6A, 0xFF);
    poke(0x5C3B, 0xFF);
    patch_kl_rom(0x15E7);              // not the 48K main loop
    // At any other address the request stays pending, so the switch can still happen later.
    EXPECT_EQ(kl_pending, 1);
    patch_kl_rom(0x1600);
    EXPECT_EQ(kl_pending, 0);
    EXPECT_EQ(machine_rom[0], 0xA5);
    EXPECT_EQ(machine_rom[0x3FFF], 0xA5);
    EXPECT_TRUE(machine_rom_patches & 2);
    // 0xDF is 0xFF with bit 5 cleared.
    EXPECT_EQ(peek(0x5C6A), 0xDF);
    EXPECT_EQ(peek(0x5C3B), 0x0C);
    // The queue holds the key number plus 1, and 0 stands for an empty queue.
    EXPECT_EQ(input_key_queue, ZXKEY_ENTER + 1);
    patch_kl_rom(0x1600);
    EXPECT_EQ(input_key_queue, ZXKEY_ENTER + 1);
    EXPECT_TRUE(warnings.empty());
}

TEST_F(DebugTest, LettersRomMissingIsRefused)
{
    rom_letters48 = NULL;
    kl_mode = 1;
    kl_pending = 1;
    uint8_t before = machine_rom[0];
    patch_kl_rom(0x1600);
    // The request is dropped even though it failed, so the next pass through the main loop does
    // not warn again.
    EXPECT_EQ(kl_pending, 0);
    EXPECT_EQ(machine_rom[0], before);
    EXPECT_NE(warnings.find("letters-mode"), std::string::npos);
}

} // namespace

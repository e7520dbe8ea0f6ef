// TAP files as they come: tapes whose first block is no header (a data block,
// a custom flag, a headerless loader) load by their name, and a damaged block
// read by flash loading ends in the ROM's loading error as it does in real
// time. The programs are built with pasmo and loaded through media_open on
// the 48K, the tape started by the loader snapshot's LOAD "".
#include <gtest/gtest.h>

#include "archive_fixtures.h"
#include "host/alert.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "media/loader.h"
#include "media/tap.h"
#include "rom_guard.h"
#include "tape_fixture.h"

// Prints the text at HL on the upper screen, then waits.
#define PRINT_HL                                                  \
    "print:  push hl\n"                                          \
    "        ld a,2\n"                                           \
    "        call 5633\n" /* CHAN-OPEN does not keep HL */       \
    "        pop hl\n"                                           \
    "show:   ld a,(hl)\n"                                        \
    "        or a\n"                                             \
    "        jr z,done\n"                                        \
    "        rst 16\n"                                           \
    "        inc hl\n"                                           \
    "        jr show\n"                                          \
    "done:   jr done\n"

static const char marker_asm[] =
    "        org 28000\n"
    "start:  ld hl,msg\n"
    PRINT_HL
    "msg:    db \"PLAIN MARKER OK\",0\n"
    "        end start\n";

// Loads a headerless block of 16 bytes (flag 0xFF) with the ROM's LD-BYTES
// to 40000 and prints it; "LOAD FAILED" when the ROM reports an error.
static const char headerless_asm[] =
    "        org 28000\n"
    "start:  ld ix,40000\n"
    "        ld de,16\n"
    "        ld a,255\n"
    "        scf\n"
    "        call 1366\n"  // LD-BYTES
    "        ld hl,40000\n"
    "        jr c,print\n"
    "        ld hl,bad\n"
    PRINT_HL
    "bad:    db \"LOAD FAILED\",0\n"
    "        end start\n";

static const char headerless_text[16] = "HEADERLESS OK!!";  // 15 characters and the NUL

struct pasmo_taps {
    std::string skip, dir;
    bytes marker, headerless;
};

static pasmo_taps &taps()
{
    static pasmo_taps t;
    static bool made = false;
    if (made) return t;
    made = true;
    t.dir = fresh_folder("tape_files");
    write_bytes(t.dir + "marker.asm", bytes(marker_asm, marker_asm + strlen(marker_asm)));
    write_bytes(t.dir + "headerless.asm", bytes(headerless_asm, headerless_asm + strlen(headerless_asm)));
    if (run_tool({"pasmo", "--tapbas", "marker.asm", "marker.tap"}, nullptr, nullptr, t.dir.c_str()) != 0 ||
        run_tool({"pasmo", "--tapbas", "headerless.asm", "headerless.tap"}, nullptr, nullptr, t.dir.c_str()) != 0) {
        t.skip = "pasmo is not available";
        return t;
    }
    t.marker = file_bytes(t.dir + "marker.tap");
    t.headerless = file_bytes(t.dir + "headerless.tap");
    return t;
}

// The offsets of the TAP's blocks (at their length words).
static std::vector<size_t> block_offsets(const bytes &tap)
{
    std::vector<size_t> at;
    for (size_t i = 0; i + 2 <= tap.size(); i += 2 + (tap[i] | tap[i + 1] << 8)) at.push_back(i);
    return at;
}

static bool screen_shows(const char *text)
{
    char rows[24][33];
    screen_text(rows);
    for (auto &row : rows)
        if (strstr(row, text)) return true;
    return false;
}

static std::string screen_dump()
{
    char rows[24][33];
    screen_text(rows);
    std::string s = "\n";
    for (auto &row : rows) s += std::string(row) + "\n";
    return s;
}

// Opens the file as the program does and runs until the text is on screen
// (or the frames run out); whether it showed.
static bool load_and_wait(const std::string &path, const char *text, int frames = 3000)
{
    EXPECT_EQ(media_open(path.c_str(), 0), MEDIA_TAPE) << path;
    for (int frame = 0; frame < frames; frame++) {
        machine_frame(-1, 1);
        if (frame % 25 == 0 && screen_shows(text)) return true;
    }
    return screen_shows(text);
}

struct TapeFiles : ::testing::Test {
    void SetUp() override
    {
        alerts_seen.clear();
        alert_hook = alert_capture;
        tape_install_hooks();
        media_install_hooks();
        ZX_AUTOLOAD = 1;
        ZX_RF = 0;
        load_resets = 1;
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        ZX_FLASHLOAD = 0;
    }
};

TEST_F(TapeFiles, ANameEndingInTapTakesBlocksThatChainExactly)
{
    bytes header_first = code_tap(8);
    bytes data_first = tap_block(0xFF, bytes(30, 0x11));
    append(data_first, code_tap(8));
    bytes flag_block = tap_block(0x42, bytes{1, 2, 3, 4});  // 6 bytes: flag, four bytes, parity
    bytes trailing = data_first;
    trailing.push_back(0);
    bytes past_end = data_first;
    past_end.pop_back();
    bytes tiny_first = tap_block(0xFF, bytes{});  // flag and parity only
    append(tiny_first, code_tap(8));
    bytes junk_after_header = code_tap(8);
    append(junk_after_header, bytes{0x99, 0x98, 0x97});
    struct {
        const char *label;
        bytes data;
        const char *name;
        int taken;
    } cases[] = {
        {"a header first, any name", header_first, "game.bin", 1},
        {"a header first, then stray bytes", junk_after_header, "game", 1},
        {"a data block first, named .tap", data_first, "game.tap", 1},
        {"the same in capitals", data_first, "GAME.TAP", 1},
        {"a data block first, no name", data_first, nullptr, 0},
        {"a data block first, named otherwise", data_first, "game.tzx", 0},
        {"a 6-byte flag block alone, named .tap", flag_block, "flags.tap", 1},
        {"one stray byte after the last block", trailing, "game.tap", 0},
        {"the last block runs past the end", past_end, "game.tap", 0},
        {"a first block of 2 bytes", tiny_first, "game.tap", 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(tape_tap_accepts(c.data.data(), c.data.size(), tape_name_is_tap(c.name)), c.taken);
        EXPECT_EQ(tape_load_data_named(c.data.data(), c.data.size(), c.name) == 'T', c.taken == 1);
        if (!c.taken) continue;
        // The first block plays first: its pilot tone's length tells its flag.
        ASSERT_GT(tape_deck.count, TAPE_LEAD_UNITS);
        tape_pulse pilot = tape_deck.pulses[TAPE_LEAD_UNITS];
        EXPECT_EQ(pilot.kind, TAPE_PILOT);
        EXPECT_EQ(tape_repeat(pilot), c.data[2] < 0x80 ? 8063u : 3223u);
    }
}

// The pasmo program with a data block in front; the headerless loader
// behind a 6-byte custom block, its own data block after it. Each in real
// time and with flash loading.
TEST_F(TapeFiles, TapesThatBeginWithoutAHeaderLoadAndRun)
{
    ROM_GUARD_REAL(48);
    pasmo_taps &t = taps();
    if (!t.skip.empty()) GTEST_SKIP() << t.skip;
    bytes data_first = tap_block(0xFF, bytes(200, 0xA5));
    append(data_first, t.marker);
    bytes headerless = tap_block(0x42, bytes{9, 8, 7, 6});
    append(headerless, t.headerless);
    append(headerless, tap_block(0xFF, bytes(headerless_text, headerless_text + 16)));
    std::string dir = fresh_folder("tape_files_no_header");
    write_bytes(dir + "data first.tap", data_first);
    write_bytes(dir + "headerless.tap", headerless);
    struct {
        const char *file, *shown;
    } tapes[] = {{"data first.tap", "PLAIN MARKER OK"}, {"headerless.tap", "HEADERLESS OK!!"}};
    for (auto &tape : tapes) {
        for (int flash : {0, 1}) {
            SCOPED_TRACE(std::string(tape.file) + (flash ? ", flash loading" : ", real time"));
            ZX_FLASHLOAD = flash;
            ASSERT_TRUE(machine_set_model(48, 0));
            EXPECT_TRUE(load_and_wait(dir + tape.file, tape.shown)) << "pc " << machine_cpu.pc << screen_dump();
            EXPECT_EQ(alerts_seen, "");
        }
    }
}

// A byte of the code block changed: real-time loading and flash loading both
// end in the ROM's report; the block's data, its parity byte, either.
TEST_F(TapeFiles, ADamagedBlockEndsInATapeLoadingError)
{
    ROM_GUARD_REAL(48);
    pasmo_taps &t = taps();
    if (!t.skip.empty()) GTEST_SKIP() << t.skip;
    std::vector<size_t> at = block_offsets(t.marker);
    ASSERT_EQ(at.size(), 4u) << "BASIC header, BASIC, code header, code";
    size_t code = at[3], code_length = t.marker[code] | t.marker[code + 1] << 8;
    std::string dir = fresh_folder("tape_files_damaged");
    struct {
        const char *label;
        size_t flip;  // offset of the byte changed, 0: none
        const char *shown;
    } cases[] = {
        {"intact", 0, "PLAIN MARKER OK"},
        {"a data byte flipped", code + 2 + 1 + 5, "R Tape loading error"},
        {"the parity byte flipped", code + 2 + code_length - 1, "R Tape loading error"},
    };
    for (auto &c : cases) {
        bytes tap = t.marker;
        if (c.flip) tap[c.flip] ^= 0x10;
        std::string path = dir + "marker.tap";
        write_bytes(path, tap);
        for (int flash : {1, 0}) {
            SCOPED_TRACE(std::string(c.label) + (flash ? ", flash loading" : ", real time"));
            ZX_FLASHLOAD = flash;
            ASSERT_TRUE(machine_set_model(48, 0));
            EXPECT_TRUE(load_and_wait(path, c.shown)) << "pc " << machine_cpu.pc;
            if (c.flip) {
                EXPECT_FALSE(screen_shows("PLAIN MARKER OK"));
            }
        }
    }
}

// The trap itself: the bytes are in memory as the ROM leaves them, the carry
// says whether the block's flag, data and parity XOR to 0.
TEST_F(TapeFiles, FlashLoadingChecksTheParityOfEveryBlockLength)
{
    ROM_GUARD_BOOTS(48);
    ASSERT_TRUE(machine_set_model(48, 0));
    ZX_FLASHLOAD = 1;
    struct {
        const char *label;
        int data_bytes, asked, flip;  // flip: index of the block byte changed (1 the first data byte), -1 none
        int carry;
    } cases[] = {
        {"as long as asked", 100, 100, -1, 1},
        {"a data byte changed", 100, 100, 50, 0},
        {"the parity changed", 100, 100, 101, 0},
        {"the flag padded in front, intact", 100, 110, -1, 1},
        {"padded, a data byte changed", 100, 110, 3, 0},
        {"longer than asked, intact", 100, 60, -1, 1},
        {"longer than asked, a byte not taken changed", 100, 60, 80, 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        bytes payload;
        for (int i = 0; i < c.data_bytes; i++) payload.push_back((uint8_t)(i * 7));
        bytes tap = tap_block(0xFF, payload);
        if (c.flip >= 0) tap[2 + c.flip] ^= 0x01;
        ASSERT_EQ(tape_load_data_named(tap.data(), tap.size(), "x.tap"), 'T');
        machine_cpu.af2 = 0xFF01;  // the flag asked for, carry: LOAD
        machine_cpu.ix = 0x8000;
        machine_cpu.de = (uint16_t)c.asked;
        machine_cpu.pc = 0x056D;
        ASSERT_EQ(tape_flashload_trap(), 1);
        EXPECT_EQ(machine_cpu.af & 1, c.carry);
        EXPECT_EQ(machine_cpu.pc, 0x05E2);
        int pad = c.asked > c.data_bytes ? c.asked - c.data_bytes : 0;
        for (int i = 0; i < c.asked - pad; i++)
            ASSERT_EQ(machine_read_page[2][i + pad], tap[3 + i]) << "written as read, at " << i;
    }
    tape_clear();  // the deck's view of the last block goes with it
}

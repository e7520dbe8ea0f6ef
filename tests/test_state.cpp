// State slots and the ".sav" stream: determinism of slot restores (between
// frames, mid-instruction, with contention pending), registered blocks, the
// export/import round trip and the refusals of bad streams.
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/file.h"
#include "host/text.h"
#include "machine/audio.h"
#include "machine/display.h"
#include "machine/headless.h"
#include "host/alert.h"
#include "machine/hooks.h"
#include "machine/patches.h"
#include "machine/state.h"
#include "machine_fixture.h"

namespace {

std::string warnings;
int capture_warning(const char *, const char *text) { return warnings += text, warnings += "\n", 1; }

struct StateTest : ::testing::Test {
    void SetUp() override
    {
        warnings.clear();
        alert_hook = capture_warning;
        machine_slots_clear();
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        ZX_TURBOSOUND = 0;
        ZX_ULAPLUS = 2;
    }
};

// Everything the machine can show of itself afterwards.
uint64_t full_hash(void)
{
    uint64_t h = machine_state_hash();
    const uint64_t extra[] = {machine_tstates, machine_pins, machine_cpu.step, machine_cpu.fetch_count,
                              machine_border, machine_7ffd, machine_1ffd, (uint64_t)ay_chip, (uint64_t)machine_frame_t};
    h ^= hash_fnv1a64(extra, sizeof extra);
    h ^= hash_fnv1a64(ay_regs, sizeof ay_regs) * 3;
    h ^= hash_fnv1a64(palette_live, sizeof palette_live) * 5;
    h ^= hash_fnv1a64(&machine_beeper, sizeof machine_beeper) * 7;
    h ^= hash_fnv1a64(machine_ay_fast, sizeof machine_ay_fast) * 9;
    h ^= hash_fnv1a64(machine_ayumi, sizeof machine_ayumi) * 11;
    return h;
}

uint64_t run_frames(int n)
{
    for (int i = 0; i < n; i++) machine_frame(-1, 1);
    return full_hash();
}

// A frame run segment by segment as machine_frame runs it, so that a test can
// stop inside it: lines [from, to], the interrupt segment before the first
// line and the closing segment after the last; right_only starts with the
// right border of the first line.
void frame_part(int from, int to, bool right_only = false)
{
    const machine_layout *L = &machine_frame_layout;
    if (from == L->first_line && !right_only) {
        machine_frame_t = 0;
        machine_scanline(1, 1, L->int_segment, 0, -1, NULL);
    }
    for (int line = from; line <= to; line++) {
        int y = line - L->paper_line;
        if (y >= 0 && y < 192) {
            if (!(right_only && line == from)) {
                machine_scanline(1, 0, 32, 0, line, NULL);
                machine_scanline(1, 0, 128, 64, line, NULL);
            }
            machine_scanline(1, 0, L->line_tstates - 160, 320, line, NULL);
        } else {
            machine_scanline(1, 0, L->line_tstates, 0, line, NULL);
        }
    }
    if (to == L->last_line) machine_scanline(1, 0, L->closing, 0, -1, NULL);
}

void set_ay(int chip_select, int base)
{
    machine_port_out(0xFFFD, (uint8_t)chip_select);
    for (int r = 0; r < 16; r++) {
        machine_port_out(0xFFFD, (uint8_t)r);
        machine_port_out(0xBFFD, (uint8_t)(base + r));
    }
}

TEST_F(StateTest, SlotRestoreRepeatsTheFuture)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    run_frames(30);
    // Both chips sounding, so their cores move on every frame.
    ZX_TURBOSOUND = 1;
    set_ay(0xFE, 0x05);
    set_ay(0xFF, 0x03);
    ASSERT_TRUE(machine_slot_save(0));
    uint64_t first = run_frames(25);
    ASSERT_TRUE(machine_slot_load(0));
    EXPECT_EQ(run_frames(25), first);
    // And once more from the same slot.
    ASSERT_TRUE(machine_slot_load(0));
    EXPECT_EQ(run_frames(25), first);
}

TEST_F(StateTest, SlotSavedMidFrameInContendedCode)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    run_frames(5);
    // A copy loop running in contended memory.
    const uint8_t loop[] = {0x7E, 0x23, 0x12, 0x13, 0x18, 0xFA};   // LD A,(HL) INC HL LD (DE),A INC DE JR
    for (size_t i = 0; i < sizeof loop; i++) poke((uint16_t)(0x6000 + i), loop[i]);
    machine_cpu.hl = 0x4000;
    machine_cpu.de = 0x5000;
    machine_cpu.iff1 = machine_cpu.iff2 = 0;
    z80_jump(&machine_cpu, 0x6000);
    run_frames(1);
    // Stop after the paper of a line, inside an instruction of the loop
    // (its accesses wait on the ULA all through the paper).
    const machine_layout *L = &machine_frame_layout;
    int stop = -1;
    for (int frame = 0; frame < 20 && stop < 0; frame++) {
        machine_frame_t = 0;
        machine_scanline(1, 1, L->int_segment, 0, -1, NULL);
        for (int line = L->first_line; line <= L->last_line; line++) {
            int y = line - L->paper_line;
            if (y >= 0 && y < 192) {
                machine_scanline(1, 0, 32, 0, line, NULL);
                machine_scanline(1, 0, 128, 64, line, NULL);
                if (line >= L->paper_line + 100 && !z80_at_boundary(&machine_cpu)) {
                    stop = line;
                    break;
                }
                machine_scanline(1, 0, L->line_tstates - 160, 320, line, NULL);
            } else {
                machine_scanline(1, 0, L->line_tstates, 0, line, NULL);
            }
        }
        if (stop < 0) machine_scanline(1, 0, L->closing, 0, -1, NULL);
    }
    ASSERT_GE(stop, 0) << "no paper segment ended inside an instruction";
    ASSERT_TRUE(machine_slot_save(3));
    auto rest = [&] {
        frame_part(stop, L->last_line, true);
        return run_frames(10);
    };
    uint64_t first = rest();
    run_frames(7);
    ASSERT_TRUE(machine_slot_load(3));
    EXPECT_FALSE(z80_at_boundary(&machine_cpu));
    EXPECT_EQ(rest(), first);
}

int block_value;
int block_loads;
void block_loaded(void) { block_loads++; }

TEST_F(StateTest, RegisteredBlocksTravelWithSlots)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    ASSERT_TRUE(state_register("test.block", &block_value, sizeof block_value, block_loaded));
    ASSERT_TRUE(state_register("test.block", &block_value, sizeof block_value, block_loaded));  // kept once
    block_value = 41;
    ASSERT_TRUE(machine_slot_save(10));
    block_value = 7;
    int loads = block_loads;
    ASSERT_TRUE(machine_slot_load(10));
    EXPECT_EQ(block_value, 41);
    EXPECT_EQ(block_loads, loads + 1);
}

TEST_F(StateTest, SlotIndexAndEmptySlot)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    EXPECT_EQ(machine_slot_save(11), nullptr);
    EXPECT_EQ(machine_slot_save(-1), nullptr);
    uint64_t before = full_hash();
    EXPECT_EQ(machine_slot_load(5), nullptr);
    EXPECT_EQ(machine_slot_load(11), nullptr);
    EXPECT_EQ(full_hash(), before);
}

// A slot of another machine runs on that machine's ROMs: after a change to
// the 128K a 48K slot comes back with the 48K BASIC, and a Pentagon slot on
// the 128K with the Pentagon's. The ROM patches of the slot are not claimed
// for the fresh ROMs (the letters-mode ROM is asked for again).
TEST_F(StateTest, SlotOfAnotherMachineInstallsItsRoms)
{
    SKIP_WITHOUT_ROM(48);
    SKIP_WITHOUT_ROM(128);
    use_model(48);
    run_frames(5);
    poke(0x8000, 0x5A);
    machine_rom_patches = 3;
    kl_pending = 0;
    ASSERT_TRUE(machine_slot_save(1));
    std::vector<uint8_t> rom48(machine_rom, machine_rom + MACHINE_BANK);
    use_model(128);
    ASSERT_NE(memcmp(machine_rom, rom48.data(), MACHINE_BANK), 0);
    ASSERT_TRUE(machine_slot_load(1));
    EXPECT_EQ(ZX, 48);
    EXPECT_EQ(machine_frame_tstates, 69888);
    EXPECT_EQ(peek(0x8000), 0x5A);
    EXPECT_EQ(page_tables(), "r0 b5 b2 b0 / s b5 b2 b0");
    EXPECT_EQ(memcmp(machine_rom, rom48.data(), MACHINE_BANK), 0);
    EXPECT_EQ(machine_rom_patches, 0);
    EXPECT_EQ(kl_pending, 1);
    kl_pending = 0;
    run_frames(2);

    // The same model keeps what is installed, patches included.
    machine_rom[0x100] ^= 0xFF;
    uint8_t patched = machine_rom[0x100];
    ASSERT_TRUE(machine_slot_load(1));
    EXPECT_EQ(machine_rom[0x100], patched);
    EXPECT_EQ(machine_rom_patches, 3);
    machine_install_roms();
}

TEST_F(StateTest, PentagonSlotOnThe128KIsAPentagonAgain)
{
    SKIP_WITHOUT_ROM(128);
    SKIP_WITHOUT_ROM(129);
    use_model(129);
    run_frames(3);
    ASSERT_TRUE(machine_slot_save(4));
    std::vector<uint8_t> rom(machine_rom, machine_rom + 2 * MACHINE_BANK);
    use_model(128);
    ASSERT_TRUE(machine_slot_load(4));
    EXPECT_EQ(machine_model_code(), 129);
    EXPECT_EQ(machine_frame_tstates, 71680);
    EXPECT_EQ(memcmp(machine_rom, rom.data(), rom.size()), 0);
    run_frames(2);
}

// The copy of a slot is a slot of its own: registered blocks included, and
// changing or saving the source afterwards leaves it as it was.
TEST_F(StateTest, SlotCopyOwnsItsContents)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    ASSERT_TRUE(state_register("test.copy", &block_value, sizeof block_value, NULL));
    block_value = 11;
    poke(0x9000, 0x11);
    ASSERT_TRUE(machine_slot_save(0));
    ASSERT_TRUE(machine_slot_copy(1, 0));
    EXPECT_NE(machine_slots[1].blocks, machine_slots[0].blocks);
    block_value = 22;
    poke(0x9000, 0x22);
    ASSERT_TRUE(machine_slot_save(0));
    ASSERT_TRUE(machine_slot_load(1));
    EXPECT_EQ(peek(0x9000), 0x11);
    EXPECT_EQ(block_value, 11);
    ASSERT_TRUE(machine_slot_load(0));
    EXPECT_EQ(peek(0x9000), 0x22);
    EXPECT_EQ(block_value, 22);
    // An empty source empties the target; indices outside 0-10 are refused.
    ASSERT_TRUE(machine_slot_copy(1, 7));
    EXPECT_EQ(machine_slot_load(1), nullptr);
    EXPECT_FALSE(machine_slot_copy(11, 0));
    EXPECT_FALSE(machine_slot_copy(0, -1));
}

// A slot of another model loaded on the Pentagon makes that model, without
// the Pentagon flag (only a 128K can be a Pentagon), so its state file reads back.
TEST_F(StateTest, SlotOfAnotherModelOnThePentagon)
{
    SKIP_WITHOUT_ROM(48);
    SKIP_WITHOUT_ROM(129);
    use_model(48);
    run_frames(3);
    ASSERT_TRUE(machine_slot_save(2));
    use_model(129);
    ASSERT_TRUE(machine_slot_load(2));
    EXPECT_EQ(ZX, 48);
    EXPECT_EQ(machine_pentagon, 0);
    EXPECT_EQ(machine_model_code(), 48);
    size_t size = 0;
    uint8_t *data = export_state_data(&size);
    ASSERT_TRUE(data);
    EXPECT_EQ(import_state_data(data, size, 0), 48);
    free(data);
    EXPECT_TRUE(warnings.empty()) << warnings;
}

std::vector<uint8_t> export_bytes(void)
{
    size_t size = 0;
    uint8_t *data = export_state_data(&size);
    std::vector<uint8_t> v(data, data + size);
    free(data);
    return v;
}

TEST_F(StateTest, ExportImportRoundTrip)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    ZX_TURBOSOUND = 1;
    ZX_ULAPLUS = 1;
    run_frames(40);
    set_ay(0xFE, 0x10);         // chip 1
    machine_port_out(0xFFFD, 5);
    set_ay(0xFF, 0x40);         // chip 0, latch left at 9
    machine_port_out(0xFFFD, 9);
    machine_port_out(0xBF3B, 0x40);
    machine_port_out(0xFF3B, 1);
    for (int n = 0; n < 64; n++) {
        machine_port_out(0xBF3B, (uint8_t)n);
        machine_port_out(0xFF3B, (uint8_t)(n * 3 + 1));
    }
    machine_port_out(0x00FE, 2);
    run_frames(3);

    std::vector<uint8_t> stream = export_bytes();
    ASSERT_GT(stream.size(), 20u * 16386u);
    EXPECT_TRUE(z80_at_boundary(&machine_cpu));
    z80_state cpu = machine_cpu;
    int regs[2][16];
    memcpy(regs, ay_regs, sizeof regs);
    uint8_t latch[2] = {ay_reg_latch[0], ay_reg_latch[1]};
    int chip = ay_chip;
    ulaplus_state ula = ulaplus;
    uint8_t p7ffd = machine_7ffd, border = machine_border;
    uint64_t pins = machine_pins;
    std::vector<uint8_t> ram(machine_ram, machine_ram + MACHINE_RAM_SIZE);
    run_frames(12);
    uint64_t after_export = machine_state_hash();

    use_model(48);
    ZX_TURBOSOUND = 1;
    ZX_ULAPLUS = 1;
    ASSERT_EQ(import_state_data(stream.data(), stream.size(), 1), 128);
    EXPECT_TRUE(warnings.empty()) << warnings;
    EXPECT_EQ(ZX, 128);
    EXPECT_EQ(machine_cpu.pc, cpu.pc);
    EXPECT_EQ(machine_cpu.sp, cpu.sp);
    EXPECT_EQ(machine_cpu.af, cpu.af);
    EXPECT_EQ(machine_cpu.af2, cpu.af2);
    EXPECT_EQ(machine_cpu.ir, cpu.ir);
    EXPECT_EQ(machine_cpu.wz, cpu.wz);
    EXPECT_EQ(machine_cpu.step, cpu.step);
    EXPECT_EQ(machine_cpu.im, cpu.im);
    EXPECT_EQ(machine_cpu.iff1, cpu.iff1);
    EXPECT_EQ(machine_pins, pins);
    EXPECT_EQ(memcmp(ay_regs, regs, sizeof regs), 0);
    EXPECT_EQ(ay_reg_latch[0], latch[0]);
    EXPECT_EQ(ay_reg_latch[1], latch[1]);
    EXPECT_EQ(ay_chip, chip);
    EXPECT_EQ(ulaplus.enabled, ula.enabled);
    EXPECT_EQ(memcmp(ulaplus.palette, ula.palette, 64), 0);
    EXPECT_EQ(machine_7ffd, p7ffd);
    EXPECT_EQ(machine_border, border);
    EXPECT_EQ(memcmp(machine_ram, ram.data(), ram.size()), 0);
    // The resumed machine runs on exactly as the exported one did (the
    // frame count and T-state clock are not part of the stream).
    run_frames(12);
    EXPECT_EQ(machine_state_hash(), after_export);
}

TEST_F(StateTest, ExportWithTurboSoundSwitchedOffKeepsChip1)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    ZX_TURBOSOUND = 1;
    run_frames(40);
    set_ay(0xFF, 0x10);         // chip 1
    set_ay(0xFE, 0x40);         // chip 2, left selected
    ZX_TURBOSOUND = 0;          // switched off: chip 1 is the one that plays
    int regs[16];
    memcpy(regs, ay_regs[0], sizeof regs);
    std::vector<uint8_t> stream = export_bytes();
    use_model(128);
    ASSERT_EQ(import_state_data(stream.data(), stream.size(), 1), 128);
    EXPECT_EQ(memcmp(ay_regs[0], regs, sizeof regs), 0);
}

TEST_F(StateTest, ResumedMachineRunsLikeTheExportedOne)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    run_frames(50);
    machine_scanline(1, 0, 1234, 0, -1, NULL);     // leave the frame mid-instruction
    std::vector<uint8_t> stream = export_bytes();
    run_frames(20);
    uint64_t exported = machine_state_hash();
    use_model(48);
    ASSERT_EQ(import_state_data(stream.data(), stream.size(), 0), 48);
    run_frames(20);
    EXPECT_EQ(machine_state_hash(), exported);
}

TEST_F(StateTest, LockedPagingComesBack)
{
    SKIP_WITHOUT_ROM(128);
    use_model(128);
    machine_port_out(0x7FFD, 0x10 | 0x20 | 3);     // ROM 1, bank 3, locked
    poke(0xC000, 0x77);
    std::vector<uint8_t> stream = export_bytes();
    use_model(128);
    ASSERT_EQ(import_state_data(stream.data(), stream.size(), 0), 128);
    EXPECT_EQ(machine_7ffd, 0x33);
    EXPECT_EQ(page_name(machine_read_page[0]), "r1");
    EXPECT_EQ(page_name(machine_read_page[3]), "b3");
    EXPECT_EQ(peek(0xC000), 0x77);
}

TEST_F(StateTest, BadStreamsAreRefusedAndChangeNothing)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    run_frames(5);
    std::vector<uint8_t> good = export_bytes();
    run_frames(3);
    uint64_t before = full_hash();
    auto patched = [&](size_t at, unsigned word) {
        std::vector<uint8_t> v = good;
        v[at] = (uint8_t)(word >> 8);
        v[at + 1] = (uint8_t)word;
        return v;
    };
    const struct {
        const char *what;
        std::vector<uint8_t> data;
    } cases[] = {
        {"bad magic", patched(0, 0x5871)},
        {"model 999", patched(4, 999)},
        {"model 49", patched(4, 49)},
        {"Pentagon flag on a 48K", patched(6, 2)},
        {"IM 7", patched(28, 7)},
        {"decoder step 1709", patched(42, 1709)},
        {"WAIT in the pin word", patched(46, 0x0002)},
        {"block longer than a page", patched(good.size() - 16386, 0x4001)},
        {"empty", {}},
        {"magic only", std::vector<uint8_t>(good.begin(), good.begin() + 4)},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
        {"cut in the port list", std::vector<uint8_t>(good.begin(), good.begin() + 53)},
        {"cut in a block", std::vector<uint8_t>(good.begin(), good.begin() + 100000)},
        {"last byte missing", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    for (const auto &c : cases) {
        warnings.clear();
        EXPECT_EQ(import_state_data(c.data.data(), c.data.size(), 0), 0) << c.what;
        EXPECT_NE(warnings.find(".sav import errors"), std::string::npos) << c.what;
        EXPECT_EQ(full_hash(), before) << c.what;
        EXPECT_EQ(ZX, 48) << c.what;
    }
    // The unchanged stream still imports.
    EXPECT_EQ(import_state_data(good.data(), good.size(), 0), 48);
}

TEST_F(StateTest, FileExportAndImport)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    run_frames(3);
    char dir[] = "/tmp/vorlunex_state_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/Vorlunex.sav";
    ASSERT_EQ(export_state_file(path.c_str()), 48);
    uint64_t saved = machine_state_hash();
    run_frames(4);
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_TRUE(f);
    EXPECT_EQ(import_state(f, 0), 48);
    fclose(f);
    EXPECT_EQ(machine_state_hash(), saved);
    // export_state on an open stream writes the same bytes.
    std::string second = path + "2";
    FILE *g = fopen(second.c_str(), "wb");
    ASSERT_TRUE(g);
    EXPECT_EQ(export_state(g), 48);
    fclose(g);
    size_t a = 0, b = 0;
    char *da = file_read(path.c_str(), &a), *db = file_read(second.c_str(), &b);
    ASSERT_TRUE(da && db);
    EXPECT_EQ(a, b);
    free(da), free(db);
    unlink(path.c_str()), unlink(second.c_str()), rmdir(dir);
    EXPECT_EQ(import_state(NULL, 0), 0);
}

TEST_F(StateTest, FileExportThatFailsNamesTheFileAndTheReason)
{
    SKIP_WITHOUT_ROM(48);
    use_model(48);
    char dir[] = "/tmp/vorlunex_state_XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string folder = std::string(dir) + "/Vorlunex.sav";   // a folder where the file goes
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::string missing = std::string(dir) + "/gone/Vorlunex.sav";
    struct { std::string path; const char *reason; } cases[] = {
        {folder, "Is a directory"},
        {missing, "No such file or directory"},
    };
    for (auto &c : cases) {
        warnings.clear();
        EXPECT_EQ(export_state_file(c.path.c_str()), 0);
        EXPECT_EQ(warnings, "Error exporting state: cannot write " + c.path + ": " + c.reason + "\n");
    }
    rmdir(folder.c_str()), rmdir(dir);
}

} // namespace

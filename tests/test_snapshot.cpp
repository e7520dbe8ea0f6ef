// Snapshot readers: SNA bank layouts and the stack pop, .z80 hardware modes,
// run-length blocks and their bounds, SZX chunks, ROM and screen files, and
// the .z80 writer read back by the reader.
#include <gtest/gtest.h>

#include "host/alert.h"
#include "machine_fixture.h"
#include "media/snapshot.h"
#include "snapshot_fixture.h"

namespace {

// Builds snapshot files in memory, loads them into the one global machine and compares its
// registers, paging and RAM with what the file should give. Because that machine is shared state,
// a test picks a model before loading and often fills the banks with 0xEE, so a bank the reader
// passed over still reads EE. Refusal tests also plant a marker in pc, such as 0x1111, and expect
// it to survive, which shows that a file is judged before anything is applied. Warnings arrive
// through alert_hook and collect in this string, where tests compare them as text.
std::string alerts;
// Joins caption and text and ends each alert with a bar, so a single string comparison checks both
// the wording and the number of alerts.
int alert_capture(const char *caption, const char *text)
{
    alerts += std::string(caption) + ": " + text + "|";
    return 1;
}

// The hook is global, so TearDown puts alert_stderr back; otherwise alerts raised after a test
// would still land in the string.
class Snapshot : public ::testing::Test {
protected:
    void SetUp() override
    {
        alerts.clear();
        alert_hook = alert_capture;
    }
    void TearDown() override { alert_hook = alert_stderr; }
};

// A 128K SNA: the three header blocks filled A0, A1, A2, then `extra` further
// blocks filled B0, B1, ...
bytes sna_128k(uint8_t v7ffd, int extra, uint8_t trdos = 0)
{
    // The stack pointer is 0x8000 and the border 3. The size follows from the parts: 27 + 3 *
    // 16,384 + 4 + 5 * 16,384 = 131,103 bytes with five further blocks, and 16,384 more with six.
    bytes f = sna_header(0x8000, 3);
    for (int k = 0; k < 3; k++) f.insert(f.end(), MACHINE_BANK, (uint8_t)(0xA0 + k));
    add16(f, 0x6000);
    f.push_back(v7ffd);
    f.push_back(trdos);
    for (int k = 0; k < extra; k++) f.insert(f.end(), MACHINE_BANK, (uint8_t)(0xB0 + k));
    return f;
}

// The first two header blocks go to banks 5 and 2 and the third to the bank paged by the low bits
// of 0x7FFD. The further blocks then fill the remaining banks in ascending order. With 0x03 paged,
// A2 lands in bank 3 and B0 to B4 in banks 0, 1, 4, 6 and 7.
TEST_F(Snapshot, Sna128kBanksByPagedBankAndFileSize)
{
    struct {
        uint8_t v7ffd;
        int extra;
        const char *banks;
        const char *tables;
    } cases[] = {
        {0x00, 5, "b0=A2 b1=B0 b2=A1 b3=B1 b4=B2 b5=A0 b6=B3 b7=B4", "r0 b5 b2 b0 / s b5 b2 b0"},
        {0x00, 6, "b0=A2 b1=B0 b2=A1 b3=B1 b4=B2 b5=A0 b6=B3 b7=B4", "r0 b5 b2 b0 / s b5 b2 b0"},
        {0x03, 5, "b0=B0 b1=B1 b2=A1 b3=A2 b4=B2 b5=A0 b6=B3 b7=B4", "r0 b5 b2 b3 / s b5 b2 b3"},
        {0x03, 6, "b0=B0 b1=B1 b2=A1 b3=A2 b4=B2 b5=A0 b6=B3 b7=B4", "r0 b5 b2 b3 / s b5 b2 b3"},
        // Bank 5 paged: six further banks, of which a 131,103-byte file holds five.
        {0x05, 6, "b0=B0 b1=B1 b2=A1 b3=B2 b4=B3 b5=A2 b6=B4 b7=B5", "r0 b5 b2 b5 / s b5 b2 b5"},
        {0x05, 5, "b0=B0 b1=B1 b2=A1 b3=B2 b4=B3 b5=A2 b6=B4 b7=EE", "r0 b5 b2 b5 / s b5 b2 b5"},
    };
    for (auto &c : cases) {
        ASSERT_TRUE(snapshot_test_model(128));
        // Marks banks the file does not reach: in the last case bank 7 keeps EE because the file
        // ends one block early.
        fill_banks(0xEE);
        bytes f = sna_128k(c.v7ffd, c.extra);
        ASSERT_EQ(f.size(), c.extra == 5 ? (size_t)SNA_128K_SIZE : (size_t)SNA_128K_LONG_SIZE);
        ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
        SCOPED_TRACE(testing::Message() << "0x7FFD " << (int)c.v7ffd << ", " << c.extra << " further banks");
        EXPECT_EQ(banks_0_to_7(), c.banks);
        EXPECT_EQ(page_tables(), c.tables);
        EXPECT_EQ(machine_7ffd, c.v7ffd);
        EXPECT_EQ(machine_cpu.pc, 0x6000);
        // Unlike the 48K form, this one stores PC in the file, so nothing is popped and sp keeps
        // the header's value.
        EXPECT_EQ(machine_cpu.sp, 0x8000);
        EXPECT_EQ(machine_border, 3);
    }
}

// The value 0x10 alone would select ROM 1, so r2 on model 129 can only come from the TR-DOS byte.
// On the 48K the same byte has no effect and ROM 0 stays.
TEST_F(Snapshot, Sna128kWithTrdosPagesTheTrdosRomOnThePentagonOnly)
{
    bytes f = sna_128k(0x10, 5, 1);
    ASSERT_TRUE(snapshot_test_model(129));
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(page_tables(), "r2 b5 b2 b0 / s b5 b2 b0");
    ASSERT_TRUE(snapshot_test_model(48));
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(page_tables(), "r0 b5 b2 b0 / s b5 b2 b0");
}

// RAM is stored into all eight banks even though a 48K can only see three of them. The file's 0x03
// is not applied: 0x7FFD keeps 0x20, the paging lock, and bank 0 stays at the top.
TEST_F(Snapshot, Sna128kOnA48kFillsBanksAndLeavesPaging)
{
    ASSERT_TRUE(snapshot_test_model(48));
    fill_banks(0xEE);
    bytes f = sna_128k(0x03, 5);
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(banks_0_to_7(), "b0=B0 b1=B1 b2=A1 b3=A2 b4=B2 b5=A0 b6=B3 b7=B4");
    EXPECT_EQ(page_tables(), "r0 b5 b2 b0 / s b5 b2 b0");
    EXPECT_EQ(machine_7ffd, 0x20);
}

// A 48K SNA whose RAM is `fill`, with the word 0xC0DE stored at sp.
bytes sna_48k(uint16_t sp, uint8_t fill)
{
    // Starts as all fill, then the header is laid over the front; RAM address a sits at file
    // offset 27 + a - 0x4000.
    bytes f(SNA_48K_SIZE, fill);
    bytes h = sna_header(sp, 5);
    std::copy(h.begin(), h.end(), f.begin());
    // A stack below 0x4000 points into ROM, which the file does not hold, so there is no place to
    // store the word.
    if (sp >= 0x4000) {
        f[27 + sp - 0x4000] = 0xDE;
        // At sp 0xFFFF the low byte is the last byte of the file, and the high byte would fall
        // outside it.
        if (sp < 0xFFFF) f[27 + sp - 0x4000 + 1] = 0xC0;
    }
    return f;
}

// This format keeps PC on the stack. The reader takes the word at 0x5FFE, low byte first, giving
// pc C0DE, moves sp up by two to 0x6000 and clears the two bytes it took. The byte at 0x6000 must
// keep its fill, which shows that only the word was cleared.
TEST_F(Snapshot, Sna48kRegistersAndStackPop)
{
    ASSERT_TRUE(snapshot_test_model(48));
    bytes f = sna_48k(0x5FFE, 0x11);
    ASSERT_EQ(f.size(), (size_t)SNA_48K_SIZE);
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(cpu_text(machine_cpu), "pc=C0DE sp=6000 af=A1B2 bc=DDEE de=BBCC hl=99AA ix=2468 iy=1357 ir=3FD5 "
                                     "af'=7788 bc'=5566 de'=3344 hl'=1122 im=1 iff=11");
    EXPECT_EQ(peek(0x5FFE), 0);
    EXPECT_EQ(peek(0x5FFF), 0);
    EXPECT_EQ(peek(0x6000), 0x11);
    EXPECT_EQ(machine_border, 5);
    EXPECT_EQ(machine_cpu.step, 0);
    EXPECT_EQ(machine_pins, 0u);

    // At the top of memory the stack pointer stays where it is.
    f = sna_48k(0xFFFE, 0x11);
    // Adding two to 0xFFFE would wrap sp to 0, so this case is the exception to the move, while
    // the word is still taken and cleared.
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(machine_cpu.pc, 0xC0DE);
    EXPECT_EQ(machine_cpu.sp, 0xFFFE);
    EXPECT_EQ(peek(0xFFFE), 0);
    EXPECT_EQ(peek(0xFFFF), 0);

    // A stack in ROM: the word is read there and nothing is cleared.
    f = sna_48k(0x3FFE, 0x11);
    // The word straddles nothing: 0x3FFE and 0x3FFF are the last two ROM bytes, so sp ends at
    // 0x4000, the first RAM address, which must stay untouched.
    ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
    EXPECT_EQ(machine_cpu.pc, machine_rom[0x3FFE] | machine_rom[0x3FFF] << 8);
    EXPECT_EQ(machine_cpu.sp, 0x4000);
    EXPECT_EQ(peek(0x4000), 0x11);
}

// A 48K program may write to ports that a 128K would take as paging, so the load must end locked.
// The value 0x30 is the lock bit 0x20 plus the ROM bit 0x10, with bank 0 at the top.
TEST_F(Snapshot, Sna48kOn128kTypeMachinesLocksPagingOn48Basic)
{
    bytes f = sna_48k(0x8000, 0x22);
    struct {
        int model;
        const char *tables;
    } cases[] = {
        {128, "r1 b5 b2 b0 / s b5 b2 b0"},
        {129, "r1 b5 b2 b0 / s b5 b2 b0"},
        {300, "r3 b5 b2 b0 / s b5 b2 b0"},   // ROM 3 is the +3's 48 BASIC
    };
    for (auto &c : cases) {
        ASSERT_TRUE(snapshot_test_model(c.model));
        // Begins with bank 7 paged, so the reader has to undo an existing setup instead of relying
        // on a reset one.
        machine_page_7ffd(0x07);
        // In all-RAM paging no ROM is visible at all, so the load must clear 0x1FFD's mode as well
        // to reach ROM 3.
        if (c.model == 300) machine_page_1ffd(0x01);   // all-RAM paging before the load
        ASSERT_EQ(snapshot_load_sna(f.data(), f.size()), 1);
        EXPECT_EQ(page_tables(), c.tables) << c.model;
        EXPECT_EQ(machine_7ffd, 0x30) << c.model;
        machine_page_7ffd(0x07);   // locked: nothing changes
        EXPECT_EQ(page_tables(), c.tables) << c.model;
        // The stack was at 0x8000, the start of bank 2, so its first two bytes are now zero and
        // the rest 0x22.
        EXPECT_EQ(bank_fill(2), "mixed") << c.model;   // holds the cleared stack bytes
        EXPECT_EQ(bank_fill(0), "22") << c.model;
    }
}

// The file size alone picks the SNA layout, so sizes one byte off the accepted ones are tried
// along with an empty file and a bare header.
TEST_F(Snapshot, SnaOtherSizesAreRefusedAndChangeNothing)
{
    ASSERT_TRUE(snapshot_test_model(128));
    fill_banks(0xEE);
    machine_cpu.pc = 0x1234;
    for (size_t size : {(size_t)0, (size_t)27, (size_t)SNA_48K_SIZE - 1, (size_t)SNA_48K_SIZE + 1,
                        (size_t)SNA_128K_SIZE - 1, (size_t)SNA_128K_LONG_SIZE + 1}) {
        bytes f(size, 0x55);
        EXPECT_EQ(snapshot_load_sna(f.data(), f.size()), 0) << size;
    }
    EXPECT_EQ(machine_cpu.pc, 0x1234);
    EXPECT_EQ(banks_0_to_7(), "b0=EE b1=EE b2=EE b3=EE b4=EE b5=EE b6=EE b7=EE");
}

// --- .z80 --------------------------------------------------------------------

TEST_F(Snapshot, Z80HardwareModeToModel)
{
    // The meaning of a mode depends on the header version: mode 3 is a 128K with 23 extra bytes
    // but a 48K with 54. The modified flag then turns 48 into 16, 128 into 200 and 300 into 210.
    // Modes such as 17 and 200 fall back to 48 without a warning, while the listed unsupported
    // ones return 0 with an alert.
    struct {
        int mode;
        unsigned extra;   // 23 version 2, 54/55 version 3
        int modified;
        int model;
        const char *alert;
    } cases[] = {
        {0, 23, 0, 48, ""},       {0, 54, 1, 16, ""},       {1, 54, 0, 48, ""},      {2, 55, 1, 16, ""},
        {3, 23, 0, 128, ""},      {3, 23, 1, 200, ""},      {3, 54, 0, 48, ""},      {3, 54, 1, 16, ""},
        {4, 54, 0, 128, ""},      {4, 54, 1, 200, ""},      {4, 23, 1, 200, ""},     {5, 23, 1, 48, ""},
        {5, 54, 0, 128, ""},      {6, 55, 1, 200, ""},      {7, 55, 0, 300, ""},     {7, 55, 1, 210, ""},
        {8, 54, 0, 300, ""},      {9, 54, 0, 129, ""},      {12, 54, 0, 200, ""},    {13, 55, 0, 210, ""},
        {17, 54, 0, 48, ""},      {200, 54, 0, 48, ""},
        {10, 54, 0, 0, "Warning: .z80 submodel not supported: 10|"},
        {11, 54, 0, 0, "Warning: .z80 submodel not supported: 11|"},
        {14, 54, 0, 0, "Warning: .z80 submodel not supported: 14|"},
        {16, 55, 0, 0, "Warning: .z80 submodel not supported: 16|"},
        {4, 40, 0, 128, "Warning: .z80 unknown version: 40\n|"},
    };
    for (auto &c : cases) {
        // Emptied for each case, or a warning from an earlier row would fail the comparison in the
        // next one.
        alerts.clear();
        bytes h = z80_header(c.extra, c.mode, c.modified);
        EXPECT_EQ(snapshot_z80_model(h.data(), h.size()), c.model) << "mode " << c.mode << " extra " << c.extra;
        EXPECT_EQ(alerts, c.alert) << "mode " << c.mode << " extra " << c.extra;
    }
    // Version 1 (PC at offset 6) is a 48K; too short a header is no model.
    bytes v1(30, 0);
    // A nonzero PC here marks version 1. Later versions leave it zero and keep PC at offset 32, in
    // the additional header.
    v1[6] = 0x34;
    EXPECT_EQ(snapshot_z80_model(v1.data(), v1.size()), 48);
    // One byte short of the 30-byte basic header.
    EXPECT_EQ(snapshot_z80_model(v1.data(), 29), 0);
    bytes h = z80_header(54, 4, 0);
    EXPECT_EQ(snapshot_z80_model(h.data(), 37), 0);
}

// A version 1 file: 48 KB compressed with ED ED runs, a literal ED 00 and a
// run of ED bytes, then the end marker.
bytes z80_v1_packed(void)
{
    // The basic header is filled by offset: A and F, then PC, SP, the low bits of R, the flags and
    // the interrupt mode.
    bytes f(30, 0);
    f[0] = 0x12, f[1] = 0x34;
    put16(f, 6, 0x8123);
    put16(f, 8, 0x8000);
    f[11] = 0x55;
    f[12] = 0x20 | 0x01 | 0x04 << 1;   // packed, R bit 7, border 4
    f[29] = 2;
    // A single ED followed by 00 must come out as those two bytes, whereas ED ED 16 ED is a run of
    // sixteen ED bytes.
    bytes data = {0xED, 0x00, 0x41, 0xED, 0xED, 16, 0xED};
    size_t produced = 2 + 1 + 16;
    // The opening data gives 19 bytes. The loop adds 192 runs of 255, reaching 48,979, and stops
    // because one more would pass 49,152. The 173 bytes left fit the single count byte of the last
    // run.
    while (produced + 255 <= 3 * MACHINE_BANK) {
        bytes run = {0xED, 0xED, 255, 0x77};
        append(data, run);
        produced += 255;
    }
    // These eight bytes are the closing run (ED ED, count, value) and the four-byte end marker.
    // The test below cuts exactly this many to leave the memory short.
    bytes last = {0xED, 0xED, (uint8_t)(3 * MACHINE_BANK - produced), 0x66, 0x00, 0xED, 0xED, 0x00};
    append(data, last);
    append(f, data);
    return f;
}

TEST_F(Snapshot, Z80Version1PackedRunsAndLiteralEd)
{
    ASSERT_TRUE(snapshot_test_model(48));
    fill_banks(0xEE);
    bytes f = z80_v1_packed();
    ASSERT_EQ(snapshot_load_z80(f.data(), f.size()), 1);
    // The twenty bytes cover the literal pair, 0x41, the sixteen ED bytes and the first byte of
    // the next run, so an error of one in the run length shows up.
    const uint8_t start[20] = {0xED, 0x00, 0x41, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED,
                               0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED, 0x77};
    EXPECT_EQ(memcmp(bank_ptr(5), start, sizeof start), 0);
    EXPECT_EQ(peek(0xFFFF), 0x66);
    EXPECT_EQ(peek(0x8000), 0x77);
    EXPECT_EQ(machine_cpu.pc, 0x8123);
    // R is split in the file: 0x55 holds the low seven bits and bit 0 of the flags byte supplies
    // bit 7, giving 0xD5.
    EXPECT_EQ(machine_cpu.ir, 0x00D5);
    EXPECT_EQ(machine_cpu.im, 2);
    EXPECT_EQ(machine_border, 4);
    EXPECT_EQ(machine_fe, 4);   // the packed flag is no EAR output

    // Cut before the last run: the memory is short, the file refused.
    fill_banks(0xEE);
    machine_cpu.pc = 0x1111;
    // Without the closing run the data unpacks to 48,979 bytes, 173 short of 48 KB. The unpacked
    // part must not reach the machine, so bank 5 still reads EE.
    EXPECT_EQ(snapshot_load_z80(f.data(), f.size() - 8), 0);
    EXPECT_EQ(machine_cpu.pc, 0x1111);
    EXPECT_EQ(bank_fill(5), "EE");
    // Raw version 1 needs all 48 KB.
    f[12] = 0;
    // Clearing the flags byte makes the same file raw. It is grown to one byte less than a full
    // memory image, and the push_back below completes it. The old packed bytes remain at the
    // front, so the check looks at bank 0, which comes from the far end of the file.
    f.resize(30 + 3 * MACHINE_BANK - 1, 0x99);
    EXPECT_EQ(snapshot_load_z80(f.data(), f.size()), 0);
    f.push_back(0x99);
    EXPECT_EQ(snapshot_load_z80(f.data(), f.size()), 1);
    EXPECT_EQ(bank_fill(0), "99");
}

// A .z80 file is one only when it checks out; anything else would run as
// garbage. What passes loads, what fails leaves the machine untouched.
TEST_F(Snapshot, Z80FilesMustCheckOut)
{
    ASSERT_TRUE(snapshot_test_model(128));
    bytes packed = z80_v1_packed();  // ends with the 00 ED ED 00 marker
    bytes unmarked = packed;
    // Drops only the four marker bytes; the data still unpacks to the full 48 KB, so the file
    // remains acceptable.
    unmarked.resize(unmarked.size() - 4);
    bytes trailing = packed;
    trailing.push_back(0x00);
    bytes raw(30, 0);
    // PC must be nonzero, or the header would count as one of a later version and the data after
    // it as an additional header.
    put16(raw, 6, 0x8000);
    raw.resize(30 + 3 * MACHINE_BANK, 0x42);
    bytes raw_long = raw;
    raw_long.push_back(0x42);
    // One raw page is enough for a later version to be valid, as missing pages are allowed; only
    // the header length, mode and page number vary between the cases.
    auto v2 = [](unsigned extra, int mode, int page) {
        bytes f = z80_header(extra, mode, 0);
        append(f, z80_raw_block(page, 0x31));
        return f;
    };
    struct {
        const char *label;
        bytes data;
        int valid;
    } cases[] = {
        {"version 1, packed, end marker", packed, 1},
        {"version 1, packed, no end marker", unmarked, 1},
        {"version 1, packed, a byte after the marker", trailing, 0},
        {"version 1, raw, 48 KB", raw, 1},
        {"version 1, raw, a byte more", raw_long, 0},
        {"version 2", v2(23, 3, 8), 1},
        {"version 3", v2(54, 4, 8), 1},
        {"version 3 with 0x1FFD", v2(55, 7, 8), 1},
        {"a header length of 24", v2(24, 4, 8), 0},
        {"a header length of 40", v2(40, 4, 8), 0},
        {"hardware this emulator lacks", v2(54, 10, 8), 0},
        {"a page number beyond the format", v2(54, 4, 19), 0},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        // The validity check and the loader must give the same answer, so both are asked about
        // each file.
        EXPECT_EQ(snapshot_z80_valid(c.data.data(), c.data.size()), c.valid);
        fill_banks(0xEE);
        machine_cpu.pc = 0x1111;
        EXPECT_EQ(snapshot_load_z80(c.data.data(), c.data.size()), c.valid);
        // Pages are checked before any is stored, so a bad file must leave every bank and pc as
        // they were.
        if (!c.valid) {
            EXPECT_EQ(machine_cpu.pc, 0x1111);
            EXPECT_EQ(banks_0_to_7(), "b0=EE b1=EE b2=EE b3=EE b4=EE b5=EE b6=EE b7=EE");
        }
    }
}

// The page numbers are read by the file's own hardware, not by the machine that runs it. Three
// loads follow: a 48K file on a 128K, a 128K file on that same machine, and the 128K file on a
// 48K, where all eight banks are filled but the visible paging stays fixed.
TEST_F(Snapshot, Z80PagesFollowTheFilesHardware)
{
    // A 48K file: pages 4, 5, 8 are banks 2, 0, 5 whatever machine runs it.
    bytes f48 = z80_header(54, 0, 0);
    append(f48, z80_raw_block(4, 0x44));
    append(f48, z80_raw_block(5, 0x55));
    append(f48, z80_raw_block(8, 0x88));
    // Page 3 would be bank 0 in a 128K file. Here bank 0 must come from page 5, so it reads 55 and
    // not 33.
    append(f48, z80_raw_block(3, 0x33));   // not a 48K page: passed over
    // A 128K file: pages 3 to 10 are banks 0 to 7.
    bytes f128 = z80_header(54, 4, 0);
    f128[35] = 0x14;   // bank 4, ROM 1
    for (int page = 3; page <= 10; page++) append(f128, z80_raw_block(page, (uint8_t)(0x30 + page)));

    ASSERT_TRUE(snapshot_test_model(128));
    // Bit 0x20 blocks further paging writes, so the reader has to lift the lock before it can set
    // its own paging.
    machine_page_7ffd(0x30);   // a locked machine before the load
    fill_banks(0xEE);
    ASSERT_EQ(snapshot_load_z80(f48.data(), f48.size()), 1);
    EXPECT_EQ(banks_0_to_7(), "b0=55 b1=EE b2=44 b3=EE b4=EE b5=88 b6=EE b7=EE");
    EXPECT_EQ(page_tables(), "r1 b5 b2 b0 / s b5 b2 b0");
    EXPECT_EQ(machine_7ffd, 0x30);
    EXPECT_EQ(machine_cpu.pc, 0x8123);

    // The machine is left locked by the previous load on purpose: reaching bank 4 shows that this
    // load lifts the lock too.
    ASSERT_EQ(snapshot_load_z80(f128.data(), f128.size()), 1);
    EXPECT_EQ(banks_0_to_7(), "b0=33 b1=34 b2=35 b3=36 b4=37 b5=38 b6=39 b7=3A");
    EXPECT_EQ(page_tables(), "r1 b5 b2 b4 / s b5 b2 b4");
    EXPECT_EQ(machine_7ffd, 0x14);

    ASSERT_TRUE(snapshot_test_model(48));
    fill_banks(0xEE);
    ASSERT_EQ(snapshot_load_z80(f128.data(), f128.size()), 1);
    EXPECT_EQ(banks_0_to_7(), "b0=33 b1=34 b2=35 b3=36 b4=37 b5=38 b6=39 b7=3A");
    EXPECT_EQ(page_tables(), "r0 b5 b2 b0 / s b5 b2 b0");
    EXPECT_EQ(machine_7ffd, 0x20);
}

// The ROM number is made of two bits: 0x04 in 0x1FFD gives the high one and 0x10 in 0x7FFD the low
// one, so 2 + 1 selects ROM 3. Both values have to be restored for the page table to match.
TEST_F(Snapshot, Z80Version3RestoresAyAnd1ffd)
{
    bytes f = z80_header(55, 7, 0);
    f[35] = 0x10;
    f[38] = 0x07;
    for (int r = 0; r < 16; r++) f[39 + r] = (uint8_t)(0x10 + r);
    // Offset 86 is the last byte of this header, 32 + 55 - 1, and exists only in the 55-byte form.
    f[86] = 0x04;   // normal paging, high ROM bit
    ASSERT_TRUE(snapshot_test_model(300));
    ASSERT_EQ(snapshot_load_z80(f.data(), f.size()), 1);
    EXPECT_EQ(page_tables(), "r3 b5 b2 b0 / s b5 b2 b0");
    EXPECT_EQ(machine_1ffd, 0x04);
    for (int r = 0; r < 16; r++) EXPECT_EQ(ay_regs[0][r], 0x10 + r) << r;
    EXPECT_EQ(ay_reg_latch[0], 7);

    // With TurboSound the registers go to the first chip whichever is selected.
    ZX_TURBOSOUND = 1;
    // Emptied so the values from the first load cannot pass for those of the second, and the other
    // chip starts at zero.
    ay_regs_clear();
    ay_chip = 1;
    ASSERT_EQ(snapshot_load_z80(f.data(), f.size()), 1);
    EXPECT_EQ(ay_regs[0][8], 0x18);
    EXPECT_EQ(ay_regs[1][8], 0);
    // A global setting, so it is put back for whatever runs next in the same process.
    ZX_TURBOSOUND = 0;
}

TEST_F(Snapshot, Z80BlocksStayInsideTheirBlockAndPage)
{
    ASSERT_TRUE(snapshot_test_model(128));
    bytes f = z80_header(54, 4, 0);
    // A block ending in a cut run: nothing is read from the block after it.
    bytes cut = {0x11, 0x22, 0xED, 0xED, 0x08};
    append(f, z80_packed_block(3, cut));
    // A block whose runs make more than a page: the rest is dropped.
    bytes over;
    // Seventy runs of 255 make 17,850 bytes, 1,466 more than a page. Writing them all would spill
    // into the next bank, which is why bank 2 is checked for its own 55.
    for (int i = 0; i < 70; i++) append(over, bytes{0xED, 0xED, 0xFF, 0x44});
    append(f, z80_packed_block(4, over));
    append(f, z80_raw_block(5, 0x55));
    // An empty block gives a zeroed bank.
    append(f, z80_packed_block(6, bytes{}));
    fill_banks(0xEE);
    ASSERT_EQ(snapshot_load_z80(f.data(), f.size()), 1);
    EXPECT_EQ(bank_ptr(0)[0], 0x11);
    EXPECT_EQ(bank_ptr(0)[1], 0x22);
    EXPECT_EQ(bank_ptr(0)[2], 0x00);
    EXPECT_EQ(bank_ptr(0)[MACHINE_BANK - 1], 0x00);
    EXPECT_EQ(bank_fill(1), "44");
    EXPECT_EQ(bank_fill(2), "55");
    EXPECT_EQ(bank_fill(3), "00");
    // The file has no page for bank 4, so the old content stays; an absent page differs from an
    // empty one, which zeroes its bank.
    EXPECT_EQ(bank_fill(4), "EE");

    // A block longer than the file, a cut block header, a cut additional
    // header: refused, nothing changed.
    bytes raw_cut = z80_header(54, 4, 0);
    append(raw_cut, z80_raw_block(3, 0x33));
    // The block's length field still promises the full page, but the last byte is gone.
    raw_cut.pop_back();
    bytes packed_cut = z80_header(54, 4, 0);
    append(packed_cut, z80_packed_block(3, bytes(100, 0x33)));
    packed_cut.resize(packed_cut.size() - 1);
    bytes header_cut = z80_header(54, 4, 0);
    append(header_cut, z80_raw_block(3, 0x33));
    // One stray byte after a whole block is the start of another block header that never ends.
    header_cut.push_back(0x05);
    bytes short_extra = z80_header(54, 4, 0);
    // The header declares 54 extra bytes and so needs 32 + 54 = 86; only 60 are there.
    short_extra.resize(60);
    bytes tiny_extra = z80_header(10, 4, 0);
    append(tiny_extra, z80_raw_block(3, 0x33));
    fill_banks(0xEE);
    machine_cpu.pc = 0x1111;
    for (const bytes *bad : {&raw_cut, &packed_cut, &header_cut, &short_extra, &tiny_extra}) {
        EXPECT_EQ(snapshot_load_z80(bad->data(), bad->size()), 0) << bad->size();
    }
    EXPECT_EQ(machine_cpu.pc, 0x1111);
    EXPECT_EQ(bank_fill(0), "EE");
    EXPECT_EQ(snapshot_load_z80(f.data(), 29), 0);
}

// Packs and unpacks awkward inputs and compares the result. The risk lies in ED: two in a row
// already mean a run, so they need coding even when short, and a byte following a single ED must
// not open a run.
TEST_F(Snapshot, Z80PackAndUnpackRoundTrip)
{
    std::vector<bytes> inputs = {
        {0xED},
        {0xED, 0xED},
        {0xED, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
        {0xED, 0xED, 0xED, 0x05, 0x05, 0x05, 0x05, 0x05},
        {0x01, 0xED, 0xED, 0xED, 0xED, 0xED, 0xED},
        bytes(300, 0x00),
        bytes(600, 0xED),
        {0x05, 0x05, 0x05, 0x05},
    };
    // Pseudo-random but fixed, so a failure repeats. About one byte in four is ED, which produces
    // many single EDs and short groups next to other values.
    bytes noise(5000);
    uint32_t s = 12345;
    for (auto &b : noise) {
        s = s * 1103515245u + 12345u;
        b = (s >> 16) & 3 ? (uint8_t)(s >> 24) : 0xED;
    }
    inputs.push_back(noise);
    for (auto &in : inputs) {
        // Packed data gets two bytes per input byte plus four. The output has sixteen spare bytes
        // of 0xCC, and the check on the first of them catches unpacking that runs past the stated
        // limit.
        bytes packed(2 * in.size() + 4), out(in.size() + 16, 0xCC);
        size_t n = snapshot_z80_pack(in.data(), in.size(), packed.data(), packed.size());
        ASSERT_GT(n, 0u);
        EXPECT_EQ(snapshot_z80_unpack(packed.data(), n, out.data(), in.size()), in.size());
        EXPECT_TRUE(std::equal(in.begin(), in.end(), out.begin())) << in.size();
        EXPECT_EQ(out[in.size()], 0xCC);
    }
    bytes zeros(MACHINE_BANK, 0), packed(2 * MACHINE_BANK + 4);
    // A page of 16,384 zeros takes 64 runs of 255 and one of 64, which is 65 runs of four bytes or
    // 260 in all.
    EXPECT_LT(snapshot_z80_pack(zeros.data(), zeros.size(), packed.data(), packed.size()), 300u);
    // With room for only ten bytes the packer reports 0 rather than a partial length.
    EXPECT_EQ(snapshot_z80_pack(zeros.data(), zeros.size(), packed.data(), 10), 0u);
}

// Puts a recognisable state into the running machine.
void distinct_state(int code)
{
    // The multiplier differs per bank, so swapped banks would be noticed. It also varies the
    // repeats: values change about every eleven bytes in bank 0 and about every three in bank 7.
    for (int n = 0; n < 8; n++) {
        uint8_t *b = bank_ptr(n);
        for (int i = 0; i < MACHINE_BANK; i++) b[i] = (uint8_t)((i * (n + 3)) >> 5);
        // Bytes that test the packing: ED pairs, a single ED before a run, ED at the end.
        b[100] = b[101] = 0xED;
        // If the nine bytes after this ED were coded as a run at once, the file would hold ED ED
        // ED 09 42, which unpacks as 237 copies of 09. The first byte after a single ED therefore
        // has to stay literal.
        b[200] = 0xED;
        memset(b + 201, 0x42, 9);
        // An ED at the very end of a page has no following byte, so the packer must not look
        // beyond it to decide.
        b[MACHINE_BANK - 1] = 0xED;
    }
    z80_state &c = machine_cpu;
    c.pc = 0x8123, c.sp = 0x7FF0, c.af = 0xA1B2, c.bc = 0xDDEE, c.de = 0xBBCC, c.hl = 0x99AA;
    c.ix = 0x2468, c.iy = 0x1357, c.ir = 0x3FD5, c.af2 = 0x7788, c.bc2 = 0x5566, c.de2 = 0x3344, c.hl2 = 0x1122;
    c.im = 2, c.iff1 = 1, c.iff2 = 1;
    // The writer accepts the state only at an instruction boundary, so the processor is put at the
    // start of a fetch.
    c.step = Z80_STEP_FETCH;
    machine_set_border(6);
    if (code >= 128) {
        // Only models 210 and 300 get a 0x1FFD value here. With 0x13 next, bank 3 is at the top
        // and paging stays unlocked.
        if (code >= 210) machine_page_1ffd(0x04);
        machine_page_7ffd(0x13);
        for (int r = 0; r < 16; r++) {
            ay_select((uint8_t)r);
            ay_write((uint8_t)(0x20 + r));
        }
        // The loop leaves register 15 selected; choosing 9 gives the latch a value of its own for
        // the reading test to look for.
        ay_select(9);
    }
}

// Saves the state of each model, wipes the machine, loads the file back and compares. The model
// number is also recovered from the file, without any alert, so the hardware mode and modified
// flag that the writer chooses must agree with the reader's table.
TEST_F(Snapshot, WrittenZ80ReadsBackOnEveryModel)
{
    for (int code : {16, 48, 128, 129, 200, 210, 300}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(snapshot_test_model(code));
        distinct_state(code);
        std::string cpu = cpu_text(machine_cpu);
        // A copy, because selecting the model again and clearing the banks below destroys the
        // original.
        bytes ram(machine_ram, machine_ram + 8 * MACHINE_BANK);
        std::string tables = page_tables();
        size_t size = 0;
        uint8_t *file = snapshot_write_z80(&size);
        ASSERT_NE(file, nullptr);
        EXPECT_LT(size, (size_t)8 * MACHINE_BANK);
        EXPECT_EQ(snapshot_z80_model(file, size), code);
        EXPECT_EQ(alerts, "");

        ASSERT_TRUE(snapshot_test_model(code));
        // Cleared so that matching RAM can only have come from the file.
        fill_banks(0);
        ASSERT_EQ(snapshot_load_z80(file, size), 1);
        // The writer returns a malloc-style buffer owned by the caller; it has to stay alive until
        // the load is done.
        free(file);
        EXPECT_EQ(cpu_text(machine_cpu), cpu);
        EXPECT_EQ(page_tables(), tables);
        EXPECT_EQ(machine_border, 6);
        // Only the banks the smaller machines have are compared: one for 16K, three for 48K.
        std::vector<int> banks = code == 16 ? std::vector<int>{5} : code == 48 ? std::vector<int>{5, 2, 0}
                                                                             : std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7};
        for (int b : banks)
            EXPECT_EQ(memcmp(bank_ptr(b), &ram[(size_t)b * MACHINE_BANK], MACHINE_BANK), 0) << b;
        if (code >= 128) {
            EXPECT_EQ(machine_7ffd, 0x13);
            EXPECT_EQ(ay_regs[0][13], 0x2D);
            EXPECT_EQ(ay_reg_latch[0], 9);
        }
        if (code >= 210) {
            EXPECT_EQ(machine_1ffd, 0x04);
        }
    }
}

TEST_F(Snapshot, WriterTakesTheInstructionBoundaryOnly)
{
    ASSERT_TRUE(snapshot_test_model(48));
    // LD HL,nn at 0x8000, then NOP.
    bank_ptr(2)[0] = 0x21, bank_ptr(2)[1] = 0x34, bank_ptr(2)[2] = 0x12, bank_ptr(2)[3] = 0x00;
    // After a jump the processor stands at a boundary, so the first write succeeds before a single
    // clock has run.
    z80_jump(&machine_cpu, 0x8000);
    // A value the instruction will replace, so the text below shows whether the saved registers
    // date from before or after it.
    machine_cpu.hl = 0xFFFF;
    machine_pins = 0;
    size_t size;
    uint8_t *file = snapshot_write_z80(&size);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file[32] | file[33] << 8, 0x8000);
    free(file);
    // Clock by clock: only where an opcode fetch begins can the state be written.
    std::string writable;
    for (int clock = 0; clock < 12; clock++) {
        machine_pins = machine_bus(z80_cycle(&machine_cpu, machine_pins));
        file = snapshot_write_z80(&size);
        // A null result means the processor is inside an instruction, where the file format could
        // not describe its state.
        if (!file) continue;
        char text[32];
        // Bytes 32 and 33 hold PC and bytes 4 and 5 HL, both low byte first.
        snprintf(text, sizeof text, "%d:%04X:%04X ", clock, file[32] | file[33] << 8, file[4] | file[5] << 8);
        writable += text;
        free(file);
    }
    // The first clock begins the fetch of LD HL,nn; ten T-states later the next one begins.
    EXPECT_EQ(writable, "0:8000:FFFF 10:8003:1234 ");
}

// --- SZX ---------------------------------------------------------------------

TEST_F(Snapshot, SzxCreatorOfTheOldWriterSwapsAf)
{
    // The swap depends on the whole creator text being exactly the first one; "0.5" only begins
    // the same way and is left alone. Both AF and AF' are affected, A1B2 becoming B2A1, while BC
    // stays as it is.
    struct {
        const char *creator;
        uint16_t af, af2;
    } cases[] = {
        {"libspectrum: 0.", 0xB2A1, 0x8877},
        {"libspectrum: 0.5", 0xA1B2, 0x7788},
        {"libspectrum: 1.", 0xA1B2, 0x7788},
        {"Vorlunex", 0xA1B2, 0x7788},
    };
    ASSERT_TRUE(snapshot_test_model(48));
    for (auto &c : cases) {
        bytes f = szx_file(1);
        szx_chunk(f, "CRTR", szx_creator(c.creator));
        szx_chunk(f, "Z80R", szx_registers());
        ASSERT_EQ(snapshot_load_szx(f.data(), f.size()), 1);
        EXPECT_EQ(machine_cpu.af, c.af) << c.creator;
        EXPECT_EQ(machine_cpu.af2, c.af2) << c.creator;
        EXPECT_EQ(machine_cpu.bc, 0xDDEE) << c.creator;
    }
    // Registers before the creator text are read as they stand.
    bytes f = szx_file(1);
    // Chunks act in file order, so a creator chunk that comes after the registers is too late to
    // change them.
    szx_chunk(f, "Z80R", szx_registers());
    szx_chunk(f, "CRTR", szx_creator("libspectrum: 0."));
    ASSERT_EQ(snapshot_load_szx(f.data(), f.size()), 1);
    EXPECT_EQ(machine_cpu.af, 0xA1B2);
    EXPECT_EQ(cpu_text(machine_cpu), "pc=6000 sp=8000 af=A1B2 bc=DDEE de=BBCC hl=99AA ix=2468 iy=1357 ir=3FD5 "
                                     "af'=7788 bc'=5566 de'=3344 hl'=1122 im=1 iff=11");
}

// Paging follows both the machine in the file and the model that runs it. On the +3 the 0x04 in
// 0x1FFD picks ROM 2, as the ROM bit in 0x7FFD is clear. A 48K file's paging bytes are ignored, so
// 0x03 gives way to the locked 0x30 or to the 48K's own 0x20.
TEST_F(Snapshot, SzxPagingByMachineAndModel)
{
    bytes spcr = {0x02, 0x03, 0x04, 0x1A, 0, 0, 0, 0};   // border, 0x7FFD, 0x1FFD, 0xFE
    struct {
        int machine_id, model;
        const char *tables;
        uint8_t v7ffd;
    } cases[] = {
        {2, 128, "r0 b5 b2 b3 / s b5 b2 b3", 0x03},   // the 0x1FFD byte means nothing to a 128K
        {5, 300, "r2 b5 b2 b3 / s b5 b2 b3", 0x03},   // on the +3 it selects the ROM
        {1, 128, "r1 b5 b2 b0 / s b5 b2 b0", 0x30},   // a 48K file locks the 128K on 48 BASIC
        {1, 48, "r0 b5 b2 b0 / s b5 b2 b0", 0x20},
    };
    for (auto &c : cases) {
        bytes f = szx_file(c.machine_id);
        szx_chunk(f, "Z80R", szx_registers());
        szx_chunk(f, "SPCR", spcr);
        ASSERT_TRUE(snapshot_test_model(c.model));
        ASSERT_EQ(snapshot_load_szx(f.data(), f.size()), 1);
        EXPECT_EQ(page_tables(), c.tables) << c.machine_id << " on " << c.model;
        EXPECT_EQ(machine_7ffd, c.v7ffd) << c.machine_id << " on " << c.model;
        EXPECT_EQ(machine_border, 2);
        EXPECT_EQ(machine_fe, 0x1A);
    }
}

TEST_F(Snapshot, SzxRamPagesAndAy)
{
    bytes page(MACHINE_BANK);
    // A changing pattern, so a page stored at the wrong offset or cut short would not match as a
    // constant fill might.
    for (int i = 0; i < MACHINE_BANK; i++) page[(size_t)i] = (uint8_t)(i * 7 >> 3);
    bytes f = szx_file(2);
    szx_chunk(f, "Z80R", szx_registers());
    szx_chunk(f, "RAMP", szx_ram_page(3, page.data(), 1));
    szx_chunk(f, "RAMP", szx_ram_page(6, page.data(), 0));
    szx_chunk(f, "RAMP", szx_ram_page(20, page.data(), 0));   // no such bank: passed over
    // An unfamiliar chunk is stepped over by its length, and the chunk after it must still be
    // found.
    szx_chunk(f, "XYZW", bytes(10, 0xFF));
    // Two leading bytes, the second being the selected register, come before the sixteen register
    // values.
    bytes ay = {0, 0x0B};
    for (int r = 0; r < 16; r++) ay.push_back((uint8_t)(0x40 + r));
    // The chunk name ends in two zero bytes, so the length is given to keep both in the string.
    // The temporary lives until the call has returned, which keeps its pointer valid.
    szx_chunk(f, std::string("AY\0\0", 4).c_str(), ay);
    ASSERT_TRUE(snapshot_test_model(128));
    fill_banks(0xEE);
    ASSERT_EQ(snapshot_load_szx(f.data(), f.size()), 1);
    EXPECT_EQ(memcmp(bank_ptr(3), page.data(), MACHINE_BANK), 0);
    EXPECT_EQ(memcmp(bank_ptr(6), page.data(), MACHINE_BANK), 0);
    EXPECT_EQ(bank_fill(0), "EE");
    EXPECT_EQ(ay_regs[0][15], 0x4F);
    EXPECT_EQ(ay_reg_latch[0], 0x0B);
}

// Several of the damaged files start with a good register chunk. As pc must still be 0x1111
// afterwards, nothing may be applied until the whole file has been read.
TEST_F(Snapshot, SzxDamagedFilesAreRefusedWhole)
{
    bytes page(MACHINE_BANK, 0x5A);
    bytes good = szx_file(2);
    szx_chunk(good, "Z80R", szx_registers());
    szx_chunk(good, "RAMP", szx_ram_page(1, page.data(), 1));

    std::vector<bytes> bad;
    bad.push_back(bytes(good.begin(), good.end() - 1));            // last chunk cut
    bytes longer = good;
    longer.push_back(0);                                            // a cut chunk header
    bad.push_back(longer);
    bytes huge = good;
    // An extreme length: in 32-bit arithmetic, adding it to the data offset 16 would wrap round to
    // 15 and seem to lie inside the file.
    huge[12] = 0xFF, huge[13] = 0xFF, huge[14] = 0xFF, huge[15] = 0xFF;   // Z80R length
    bad.push_back(huge);
    bytes corrupt = good;
    corrupt[corrupt.size() - 20] ^= 0x55;                           // zlib data damaged
    bad.push_back(corrupt);
    bytes short_raw = szx_file(2);
    bytes raw_page = szx_ram_page(1, page.data(), 0);
    // The chunk is built after the byte is removed, so its own length is right and only the page
    // is too small.
    raw_page.pop_back();
    szx_chunk(short_raw, "RAMP", raw_page);
    bad.push_back(short_raw);
    bytes short_regs = szx_file(2);
    szx_chunk(short_regs, "Z80R", bytes(20, 0));
    bad.push_back(short_regs);
    bytes short_page = szx_file(2);
    bytes half(MACHINE_BANK / 2, 0x5A), half_packed;
    {
        // compressBound gives an upper limit for the buffer; compress2 then replaces n with the
        // real length, and the second resize trims the rest.
        uLongf n = compressBound(half.size());
        half_packed.resize(n);
        compress2(half_packed.data(), &n, half.data(), half.size(), 6);
        half_packed.resize(n);
    }
    // The two flag bytes mark the data as packed and the third names page 1. The zlib stream
    // itself is sound, so only the unpacked size of 8,192 can give it away.
    bytes ramp = {1, 0, 1};
    append(ramp, half_packed);
    szx_chunk(short_page, "RAMP", ramp);                            // unpacks to half a page
    bad.push_back(short_page);

    ASSERT_TRUE(snapshot_test_model(128));
    fill_banks(0xEE);
    machine_cpu.pc = 0x1111;
    for (auto &f : bad) EXPECT_EQ(snapshot_load_szx(f.data(), f.size()), 0) << f.size();
    EXPECT_EQ(machine_cpu.pc, 0x1111);
    EXPECT_EQ(bank_fill(1), "EE");
    // The file header alone, with no chunk after it, is refused.
    EXPECT_EQ(snapshot_load_szx(good.data(), 8), 0);
    // The undamaged file loads on the same machine, so the refusals above come from the damage and
    // not from the common base.
    EXPECT_EQ(snapshot_load_szx(good.data(), good.size()), 1);
    EXPECT_EQ(bank_fill(1), "5A");
}

// --- ROM and screen -------------------------------------------------------------

TEST_F(Snapshot, RomFilesSwitchTheModelAndStartAtZero)
{
    // The size of the ROM image decides the model: 16 KB gives 48, 32 KB gives 128 and 64 KB gives
    // 210.
    struct {
        size_t size;
        int zx;
    } cases[] = {{0x4000, 48}, {0x8000, 128}, {0x10000, 210}};
    for (auto &c : cases) {
        // Starts from the Pentagon each time, so a zero in machine_pentagon shows that the load
        // really switched the model.
        ASSERT_TRUE(snapshot_test_model(129));
        bytes rom(c.size, 0x5C);
        rom[0] = 0xF3;
        rom[c.size - 1] = 0xC9;
        ASSERT_EQ(snapshot_load_rom(rom.data(), rom.size()), 1) << c.size;
        EXPECT_EQ(ZX, c.zx);
        EXPECT_EQ(machine_pentagon, 0);
        EXPECT_EQ(machine_cpu.pc, 0);
        EXPECT_EQ(memcmp(machine_rom, rom.data(), c.size), 0);
        // A right size is not enough: with the first byte changed from 0xF3 the same image is
        // refused.
        rom[0] = 0x00;
        EXPECT_EQ(snapshot_load_rom(rom.data(), rom.size()), 0);
    }
    // Has the right first byte but is one byte over 16 KB, so the size alone must reject it.
    bytes odd(0x4001, 0xF3);
    EXPECT_EQ(snapshot_load_rom(odd.data(), odd.size()), 0);
}

TEST_F(Snapshot, ScreenFileShowsThePictureOnAHalt)
{
    bytes screen(SCR_SIZE);
    for (size_t i = 0; i < screen.size(); i++) screen[i] = (uint8_t)(i * 13);
    ASSERT_TRUE(snapshot_test_model(128));
    // Bit 3 shows bank 7 instead of bank 5, so the picture must go to the bank on display.
    machine_page_7ffd(0x18);   // screen in bank 7, 48 BASIC ROM paged
    ASSERT_EQ(snapshot_load_scr(screen.data(), screen.size()), 1);
    EXPECT_EQ(memcmp(bank_ptr(7), screen.data(), SCR_SIZE), 0);
    // Two frames give the processor time to reach the halt; the picture is then compared again, as
    // running must not disturb it.
    machine_frame(-1, 1);
    machine_frame(-1, 1);
    EXPECT_TRUE(machine_pins & PIN_HALT);
    EXPECT_EQ(machine_cpu.pc, 4);
    EXPECT_EQ(memcmp(bank_ptr(7), screen.data(), SCR_SIZE), 0);

    // A 48K has no second screen, so the picture belongs in bank 5.
    ASSERT_TRUE(snapshot_test_model(48));
    ASSERT_EQ(snapshot_load_scr(screen.data(), screen.size()), 1);
    EXPECT_EQ(memcmp(bank_ptr(5), screen.data(), SCR_SIZE), 0);
    EXPECT_EQ(snapshot_load_scr(screen.data(), screen.size() - 1), 0);
}

// Each file is made acceptable to its own reader, and the name returned tells which one took it. A
// null pointer means that none did, as with the .z80 file cut to 20 bytes, less than its basic
// header.
TEST_F(Snapshot, LoadAnyNamesTheReader)
{
    ASSERT_TRUE(snapshot_test_model(48));
    bytes sna = sna_48k(0x8000, 0);
    bytes scr(SCR_SIZE, 0);
    bytes rom(0x4000, 0xF3);
    bytes szx = szx_file(1);
    szx_chunk(szx, "Z80R", szx_registers());
    bytes z80 = z80_v1_packed();
    EXPECT_STREQ(snapshot_load_any(sna.data(), sna.size()), "sna");
    EXPECT_STREQ(snapshot_load_any(scr.data(), scr.size()), "scr");
    EXPECT_STREQ(snapshot_load_any(rom.data(), rom.size()), "rom");
    EXPECT_STREQ(snapshot_load_any(szx.data(), szx.size()), "szx");
    EXPECT_STREQ(snapshot_load_any(z80.data(), z80.size()), "z80");
    EXPECT_EQ(snapshot_load_any(z80.data(), 20), nullptr);
}

}  // namespace

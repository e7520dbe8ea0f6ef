// Hostile snapshots, poke files and disk images under ASan and UBSan: every
// reader, the model guess and the sniffers get truncated and bit-flipped
// copies of valid files. Each input sits in a heap block of exactly its size,
// so a read past the end is caught. The machine runs a frame now and then on
// what a damaged file left behind.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "host/alert.h"
#include "host/log.h"
#include "host/menu.h"
#include "machine/ula.h"
#include "media/disk_sniff.h"
#include "media/model_guess.h"
#include "media/poke.h"
#include "media/snapshot.h"
#include "snapshot_fixture.h"
#include "hostile_rng.h"

namespace {

// One fixed-seed sequence for the tests of this file: adding a draw in one test changes the inputs
// of those that run after it.
uint32_t rng_state = 0x2545F491u;
uint32_t rng() { return xorshift32(&rng_state); }

int alert_quiet(const char *, const char *) { return 1; }

// Not reset between tests, so which accepted input gets the machine frame depends on all that was
// accepted before it.
int loads = 0;

// Every reader on one input in an exact-size heap block.
void feed(const bytes &input)
{
    size_t n = input.size();
    uint8_t *block = (uint8_t *)malloc(n ? n : 1);
    ASSERT_NE(block, nullptr);
    if (n) memcpy(block, input.data(), n);
    // Added rather than joined with ||, so that all four readers run even when one has accepted
    // the input. The language does not fix the order of the four calls, so nothing may rely on
    // which state is left on top.
    int took = snapshot_load_sna(block, n) + snapshot_load_z80(block, n) + snapshot_load_szx(block, n) +
               snapshot_load_scr(block, n);
    snapshot_z80_model(block, n);
    media_guess_model(block, n);
    disk_sniff(block, n);
    disk_sniff_magic(block, n);
    pok_load((const char *)block, n);
    // The counter only moves when a reader took the input; accepted inputs number 64, 128 and so
    // on run a frame.
    if (took && ++loads % 64 == 0) machine_frame(-1, 1);
    free(block);
}

// Truncations (every length near the start, then spaced out) and bit flips,
// half of them in the first 128 bytes where the headers are.
void mutate_and_feed(const bytes &seed, int flips)
{
    for (size_t n = 0; n < seed.size(); n += n < 300 ? 1 : 1009) feed(bytes(seed.begin(), seed.begin() + (long)n));
    // The coarse steps above can miss the last few bytes, so cuts of one to three bytes are fed
    // here. The test against the size keeps the end from moving before the beginning.
    for (size_t cut = 1; cut <= 3 && cut <= seed.size(); cut++) feed(bytes(seed.begin(), seed.end() - (long)cut));
    for (int i = 0; i < flips; i++) {
        bytes b = seed;
        int count = 1 + (int)(rng() % 8);
        for (int k = 0; k < count; k++) {
            size_t span = (rng() & 1) && b.size() > 128 ? 128 : b.size();
            size_t at = rng() % span;
            switch (rng() % 4) {
            case 0: b[at] = (uint8_t)rng(); break;
            // Two 0xED bytes start a packed run in .z80 data, so this value forges run markers or
            // breaks them.
            case 1: b[at] = 0xED; break;
            case 2: b[at] = 0xFF; break;
            default: b[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            }
        }
        feed(b);
    }
}

bytes written_z80(int model)
{
    // This function returns a value, and the ASSERT macros only work in functions that return
    // void, hence EXPECT here and below.
    EXPECT_TRUE(snapshot_test_model(model));
    for (size_t i = 0; i < MACHINE_RAM_SIZE; i++) machine_ram[i] = (uint8_t)(i % 251 < 40 ? 0 : (i * 7) >> 3);
    // A .z80 file stores registers but no progress within an instruction, so the processor is put
    // at the start of one before the state is written.
    machine_cpu.step = Z80_STEP_FETCH;
    size_t size = 0;
    uint8_t *file = snapshot_write_z80(&size);
    EXPECT_NE(file, nullptr);
    bytes b(file, file + size);
    free(file);
    return b;
}

class Hostile : public ::testing::Test {
protected:
    void SetUp() override
    {
        alert_hook = alert_quiet;
        ASSERT_TRUE(snapshot_test_model(128));
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        menu_clear(NULL);
    }
};

TEST_F(Hostile, Sna)
{
    bytes sna48(SNA_48K_SIZE, 0x11);
    // The header is copied over the start of the filler, and the file keeps its exact size, by
    // which the format is told apart.
    bytes h = sna_header(0xFFFF, 0xFF);
    std::copy(h.begin(), h.end(), sna48.begin());
    mutate_and_feed(sna48, 200);
    for (size_t size : {(size_t)SNA_128K_SIZE, (size_t)SNA_128K_LONG_SIZE}) {
        bytes sna(size, 0x22);
        std::copy(h.begin(), h.end(), sna.begin());
        for (int v : {0x05, 0x02, 0x37, 0xFF}) {
            // After the 27-byte header and three banks come the program counter (two bytes), the
            // 0x7FFD value and the TR-DOS flag. Values 0x05 and 0x02 page in a bank that the first
            // 48 KB already hold; 0x37 and 0xFF select bank 7 and set the paging lock.
            sna[27 + 3 * MACHINE_BANK + 2] = (uint8_t)v;
            sna[27 + 3 * MACHINE_BANK + 3] = 1;
            for (int model : {48, 128, 129, 300}) {
                // Chosen anew before each input, since the input before it may have left another
                // model or locked paging.
                ASSERT_TRUE(snapshot_test_model(model));
                feed(sna);
            }
        }
    }
}

TEST_F(Hostile, Z80)
{
    for (int model : {16, 48, 128, 300}) {
        bytes seed = written_z80(model);
        // The machine is put on another model than the one that wrote the seed: 48 for the 300
        // file, 300 for the others.
        ASSERT_TRUE(snapshot_test_model(model == 300 ? 48 : 300));
        mutate_and_feed(seed, 1500);
    }
    // Version 1 and 2 headers over packed data with runs near the ends.
    bytes v1(30, 0);
    // A program counter other than zero marks a version 1 header, and bit 5 of byte 12 says that
    // the memory is packed.
    v1[6] = 0x01;
    v1[12] = 0x20;
    for (int i = 0; i < 200; i++) {
        // Each run stands for 0xF6 = 246 bytes. After 199 runs 48954 of the 49152 bytes are
        // filled, so the last run is 48 bytes too long for the room left.
        bytes run = {0xED, 0xED, 0xF6, (uint8_t)i};
        append(v1, run);
    }
    bytes end_marker = {0x00, 0xED, 0xED, 0x00};
    append(v1, end_marker);
    mutate_and_feed(v1, 1500);
    bytes v2 = z80_header(23, 3, 0);
    // Each block unpacks to 255 bytes of 0x01 and a single 0xED, the start of a marker with
    // nothing after it, and so falls far short of a full page.
    for (int page = 3; page <= 10; page++) append(v2, z80_packed_block(page, bytes{0xED, 0xED, 0xFF, 0x01, 0xED}));
    mutate_and_feed(v2, 1500);
}

TEST_F(Hostile, Szx)
{
    bytes page(MACHINE_BANK);
    for (size_t i = 0; i < page.size(); i++) page[i] = (uint8_t)(i * 3 >> 4);
    bytes f = szx_file(2);
    szx_chunk(f, "CRTR", szx_creator("libspectrum: 0."));
    szx_chunk(f, "Z80R", szx_registers());
    szx_chunk(f, "SPCR", bytes{0xFF, 0x3F, 0x07, 0xFF, 0, 0, 0, 0});
    // The chunk is a flag byte, the selected register and 16 register values, 18 bytes in all.
    // 0xFF as the selected register is outside 0 to 15.
    bytes ay = {0, 0xFF};
    ay.resize(18, 0xFF);
    // The chunk id is four bytes with two zeros at its end; the explicit length keeps both in the
    // string.
    szx_chunk(f, std::string("AY\0\0", 4).c_str(), ay);
    for (int p = 0; p < 8; p++) szx_chunk(f, "RAMP", szx_ram_page(p, page.data(), p != 3));
    for (int model : {48, 128, 210}) {
        ASSERT_TRUE(snapshot_test_model(model));
        mutate_and_feed(f, 1500);
    }
}

TEST_F(Hostile, PokeFilesAndLists)
{
    // Line ends are mixed on purpose of the input, and 256 is the POK value that stands for a
    // number the user is asked for.
    std::string text = "NInfinite lives\r\nM 8 34567 0 53\r\nZ 3 49152 256 33\r\nN100% energy\nZ 15 65535 99 0\nY\r\n";
    bytes seed(text.begin(), text.end());
    for (size_t n = 0; n <= seed.size(); n++) feed(bytes(seed.begin(), seed.begin() + (long)n));
    for (int i = 0; i < 4000; i++) {
        bytes b = seed;
        int count = 1 + (int)(rng() % 4);
        for (int k = 0; k < count; k++) {
            static const char interesting[] = "NMZY \r\n-+0123456789:,%\x00\xFF";
            // sizeof rather than strlen, because the set contains a zero byte of its own; the
            // minus one leaves out the literal's terminator.
            b[rng() % b.size()] = (uint8_t)interesting[rng() % (sizeof interesting - 1)];
        }
        feed(b);
        // The same bytes as a poke list.
        std::string list(b.begin(), b.end());
        // Cuts the text at its first zero byte, which is all that a reader of C strings gets to
        // see.
        list = list.c_str();
        pok_apply(list.c_str());
    }
    // Numbers that do not fit 32 bits and negative fields come first, then one entry with the
    // highest address, 65535.
    pok_apply(":99999999999999,99999999999999,256,99999999999999:-8,-1,-1,-1:8,65535,1");
    pok_apply("");
    pok_apply(NULL);
}

TEST_F(Hostile, DiskImagesAndSmallData)
{
    bytes trd(9000, 0);
    memcpy(trd.data(), "boot    B", 9);
    trd[9] = 1, trd[13] = 2;
    trd[8200] = 0x16, trd[8201] = 1;
    mutate_and_feed(trd, 300);
    bytes hob(17 + 100, 0x41);
    // Bytes 11 and 12 are the length, low byte first: 100, which matches the 100 bytes after the
    // 17-byte header.
    hob[11] = 100, hob[12] = 0, hob[15] = 0;
    mutate_and_feed(hob, 300);
    // Every signature prefix, cut at every length.
    for (const char *magic : {"ZXST", "ZXAYEMUL", "RZX!", "MV - CPC", "EXTENDED", "Compressed Square Wave\x1A",
                              "ZXTape!\x1A", "PZXT", "SINCLAIR", "FDI"}) {
        bytes b(magic, magic + strlen(magic));
        b.resize(40, 0x13);
        for (size_t n = 0; n <= b.size(); n++) feed(bytes(b.begin(), b.begin() + (long)n));
    }
    // The first two bytes state a TAP block of 0x13 = 19 bytes, but only five follow, and the last
    // three spell 128.
    bytes tap = {0x13, 0x00, 0x00, 0x00, '1', '2', '8'};
    for (size_t n = 0; n <= tap.size(); n++) feed(bytes(tap.begin(), tap.begin() + (long)n));
}

}  // namespace

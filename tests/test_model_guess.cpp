// The model guess from file contents, the disk-image sniffers it relies on,
// and the test for the two sides of a disk set.
#include <gtest/gtest.h>

#include <string>

#include "host/alert.h"
#include "machine/machine.h"
#include "media/disk_sniff.h"
#include "media/model_guess.h"
#include "media/snapshot.h"
#include "snapshot_fixture.h"

namespace {

// Builds small media files in memory, byte by byte, and checks what the model guess, the disk
// sniffers and the disk-side test return for them. The helpers write just the header fields that a
// recogniser could look at and fill the rest with constant bytes. Tables then pair each input with
// its expected result, and one loop per table runs the rows, naming the failing one. The model
// guess also depends on the global machine_pentagon, so the test that changes it puts it back, as
// it does with the alert hook.
bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// A TAP whose first block is a 19-byte header of the given type and name.
bytes tap_header(int type, const char *name)
{
    // The length word 0x0013 is 19: flag, type, ten name bytes, six parameter bytes and a closing
    // byte.
    bytes f = {0x13, 0x00, 0x00, (uint8_t)type};
    // Ten extra spaces keep begin() + 10 in range for any name: "Game" gets six spaces, and a
    // longer name is cut at ten.
    std::string padded = std::string(name) + std::string(10, ' ');
    f.insert(f.end(), padded.begin(), padded.begin() + 10);
    bytes rest(6, 0);
    rest.push_back(0x55);
    append(f, rest);
    bytes data_block = {0x05, 0x00, 0xFF, 1, 2, 3, 0};
    append(f, data_block);
    return f;
}

// A TZX whose program header follows a pure-tone block and a data block.
bytes tzx_with_header(const char *name)
{
    bytes f = text_bytes("ZXTape!");
    f.push_back(0x1A);
    f.push_back(1), f.push_back(20);
    bytes tone = {0x12, 0x78, 0x08, 0x10, 0x00};
    append(f, tone);
    // Pause 0x03E8 (1000 ms), length 5, then five data bytes. A reader has to step over this block
    // and the tone by their sizes to reach the header.
    bytes data = {0x10, 0xE8, 0x03, 0x05, 0x00, 0xFF, 1, 2, 3, 0};
    append(f, data);
    // With NULL the file ends after the two blocks, which gives the case with no name to read.
    if (name) {
        // Standard-speed block of 19 bytes: flag 0, type 0 (program), name.
        bytes header(24, 0);
        const uint8_t start[7] = {0x10, 0xE8, 0x03, 0x13, 0x00, 0x00, 0x00};
        memcpy(header.data(), start, sizeof start);
        // The name starts at 7: five bytes of block id, pause and length, then flag and type.
        // Spaces go in first so that a short name stays padded, and the copy leaves out the
        // terminator.
        memset(header.data() + 7, ' ', 10);
        memcpy(header.data() + 7, name, strlen(name) < 10 ? strlen(name) : 10);
        append(f, header);
    }
    return f;
}

bytes pzx_with_name(const char *name)
{
    bytes f = text_bytes("PZXT");
    add32(f, 2), f.push_back(1), f.push_back(0);
    bytes data = text_bytes("DATA");
    add32(data, 40);
    // Resizing to 24 puts the flag at offset 24, the type at 25 and the name at 26 to 35 of this
    // block.
    data.resize(24, 0);           // size, bit count, tail, pulse counts and pulses
    data.push_back(0x00);         // flag
    data.push_back(0x00);         // type
    std::string padded = std::string(name) + std::string(10, ' ');
    data.insert(data.end(), padded.begin(), padded.begin() + 10);
    append(f, data);
    return f;
}

bytes sized(size_t size, uint8_t first, uint8_t fill = 0x20)
{
    bytes f(size, fill);
    // An empty vector has no element 0 to write.
    if (size) f[0] = first;
    return f;
}

// A Hobeta file: 17-byte header (name, type, start, length, sectors, checksum)
// and the data.
bytes hobeta(size_t data_length)
{
    bytes f(17 + data_length, 0xAA);
    memset(f.data(), 0, 17);
    memcpy(f.data(), "GAME    C", 9);
    put16(f, 9, 0x8000);
    put16(f, 11, (unsigned)data_length);
    // Rounds up to whole 256-byte sectors: 6912 bytes give 27, and 0 bytes give 0.
    f[14] = (uint8_t)((data_length + 255) / 256);
    unsigned sum = 0;
    // Runs after the fields are written, since it adds up bytes 0 to 14. Only the low byte of the
    // sum is kept, in byte 16.
    for (int i = 0; i < 15; i++) sum += f[(size_t)i];
    f[15] = 0;
    f[16] = (uint8_t)sum;
    return f;
}

// A 100 KB TR-DOS image cut short of the full 640 KB, its first catalogue
// entry a BASIC file of `sectors` sectors.
bytes trimmed_trd(int sectors)
{
    bytes f(100 * 1024, 0x20);
    // Clears the 2048-byte catalogue, 128 entries of 16 bytes, so that the entry written next is
    // the only one.
    memset(f.data(), 0, 2048);
    memcpy(f.data(), "game    B", 9);
    put16(f, 9, 0x1234);
    put16(f, 11, 0x1234);
    f[13] = (uint8_t)sectors;
    f[14] = 0;
    f[15] = 1;
    return f;
}

int alert_quiet(const char *, const char *) { return 1; }

TEST(ModelGuess, ByContent)
{
    alert_hook = alert_quiet;
    bytes ay = text_bytes("ZXAYEMUL");
    ay.resize(40, 0);
    bytes rzx = text_bytes("RZX!");
    rzx.resize(20, 0);
    // Just one byte follows the signature, yet the recording must still be recognised.
    bytes rzx_short = text_bytes("RZX!\x01");
    bytes dsk = text_bytes("MV - CPCEMU Disk-File");
    bytes edsk = text_bytes("EXTENDED CPC DSK File");
    bytes csw = text_bytes("Compressed Square Wave\x1A\x02");
    bytes poke = text_bytes("NLives\nZ 8 30000 0 0\nY\n");
    bytes z80_v1(30 + 3 * MACHINE_BANK, 0);
    // Bytes 6 and 7 hold the program counter. Zero there would mark a version 2 or later header,
    // so a nonzero value keeps this file at version 1.
    z80_v1[6] = 0x12;
    bytes z80_128 = z80_header(54, 4, 0);
    append(z80_128, z80_raw_block(3, 0));
    bytes z80_plus2 = z80_header(54, 4, 1);
    bytes z80_pentagon = z80_header(23, 9, 0);
    // A version 3 file whose bytes would pass the TR-DOS disk information test.
    bytes z80_like_trd = z80_header(54, 4, 0);
    // Eight page blocks make the file long enough to reach offset 8200.
    for (int page = 3; page <= 10; page++) append(z80_like_trd, z80_raw_block(page, 0));
    // The same four values make trd_info a TRD in the DiskSniff test. Here 128 is expected, so the
    // snapshot has to be recognised ahead of the disk.
    z80_like_trd[8200] = 0x16, z80_like_trd[8201] = 1, z80_like_trd[8202] = 0x10, z80_like_trd[8203] = 0;
    bytes scl = text_bytes("SINCLAIR");
    scl.push_back(2);
    scl.resize(300, 0x41);
    bytes fdi = text_bytes("FDI");
    fdi.resize(300, 0x41);

    // `pentagon` is the value given to machine_pentagon for the row, and `model` is the expected
    // return. Unknown content does not always give 0: the 200-byte row expects 48, the two-byte
    // one 0.
    struct {
        const char *name;
        bytes data;
        int pentagon;
        int model;
    } cases[] = {
        {"AY music", ay, 0, 128},
        {"input recording", rzx, 0, 128},
        {"short input recording", rzx_short, 0, 128},
        {"CPC DSK", dsk, 0, 300},
        {"extended DSK", edsk, 0, 300},
        {"CSW", csw, 0, 0},
        {"TAP header Game 128", tap_header(0, "Game 128"), 0, 128},
        {"TAP header Game48k", tap_header(0, "Game48k"), 0, 48},
        {"TAP header without a number", tap_header(0, "Game"), 0, 0},
        {"TAP code header", tap_header(3, "Game 128"), 0, 48},
        {"TAP of four bytes", bytes{0x13, 0x00, 0x00, 0x00}, 0, 0},
        {"TZX header in the third block", tzx_with_header("Robo128"), 0, 128},
        {"TZX without a program header", tzx_with_header(NULL), 0, 0},
        {"PZX name", pzx_with_name("Skool 48"), 0, 48},
        {"48K SNA size", sized(SNA_48K_SIZE, 0x3F), 0, 48},
        {"128K SNA size", sized(SNA_128K_SIZE, 0x3F), 0, 128},
        {"128K SNA size on the Pentagon", sized(SNA_128K_LONG_SIZE, 0x3F), 1, 129},
        {"screen", sized(SCR_SIZE, 0x00), 0, 48},
        {"48K ROM", sized(0x4000, 0xF3), 0, 48},
        {"128K ROM", sized(0x8000, 0xF3), 0, 128},
        {"+2A ROM", sized(0x10000, 0xF3), 0, 210},
        {"SCL", scl, 0, 129},
        {"FDI", fdi, 0, 129},
        {"poke file", poke, 0, 0},
        {".z80 version 1", z80_v1, 0, 48},     // its zeros would pass the MGT test
        {".z80 128K", z80_128, 0, 128},
        {".z80 +2", z80_plus2, 0, 200},
        {".z80 Pentagon", z80_pentagon, 0, 129},
        {".z80 that looks like a TR-DOS disk", z80_like_trd, 0, 128},
        {"Hobeta", hobeta(6912), 0, 129},
        {"trimmed TRD", trimmed_trd(5), 0, 129},
        {"655,360 bytes", sized(655360, 0x01, 0x01), 0, 129},
        {"nothing known", sized(200, 0x01, 0x01), 0, 48},
        {"two bytes", bytes{0x13, 0x00}, 0, 0},
    };
    for (auto &c : cases) {
        // Set for every row, so the 1 of the long SNA case does not carry over to the next.
        machine_pentagon = c.pentagon;
        EXPECT_EQ(media_guess_model(c.data.data(), c.data.size()), c.model) << c.name;
    }
    machine_pentagon = 0;
    EXPECT_EQ(media_guess_model(NULL, 0), 0);
    alert_hook = alert_stderr;
}

TEST(ModelGuess, SzxMachineIds)
{
    // The index is the machine id: 5 and 6 both give 300, 15 gives 48 and 16 gives 128. Ids
    // without a model give 0.
    const int models[] = {16, 48, 128, 200, 210, 300, 300, 129, 0, 0, 0, 0, 0, 0, 0, 48, 128, 0, 0};
    for (int id = 0; id < (int)(sizeof models / sizeof models[0]); id++) {
        bytes f = szx_file(id);
        f.push_back(0);
        EXPECT_EQ(media_guess_model(f.data(), f.size()), models[id]) << "id " << id;
    }
    // The largest id a byte can hold, far past the table, must also give 0.
    bytes f = szx_file(255);
    f.push_back(0);
    EXPECT_EQ(media_guess_model(f.data(), f.size()), 0);
}

TEST(DiskSniff, Formats)
{
    bytes hob = hobeta(0);
    bytes hob_bad = hob;
    // Only byte 15 differs from the accepted header, so this row shows that byte alone is enough
    // to refuse the file.
    hob_bad[15] = 1;
    bytes scl_many = text_bytes("SINCLAIR");
    scl_many.push_back(200);
    scl_many.resize(300, 0x41);
    bytes trd = trimmed_trd(5);
    // An entry of 40 sectors is refused by itself, as the "TRD of long files" row shows, so
    // acceptance here rests on the four information bytes.
    bytes trd_info = trimmed_trd(40);
    trd_info[8200] = 0x16, trd_info[8201] = 1, trd_info[8202] = 0x10, trd_info[8203] = 0;
    // `format` is expected from disk_sniff and `magic` from disk_sniff_magic, with NULL for no
    // match. Formats known by their structure, such as TRD and Hobeta, have a format but no magic.
    struct {
        const char *name;
        bytes data;
        const char *format;
        const char *magic;
    } cases[] = {
        {"SCL", text_bytes("SINCLAIR\x05"), "SCL", "SCL"},
        {"SCL with 200 files", scl_many, NULL, NULL},
        {"FDI", text_bytes("FDI"), "FDI", "FDI"},
        {"TRD entry", trd, "TRD", NULL},
        {"TRD of long files", trimmed_trd(40), NULL, NULL},
        {"TRD by its information bytes", trd_info, "TRD", NULL},
        {"Hobeta of no data", hob, "Hobeta", NULL},
        {"Hobeta with byte 15 set", hob_bad, NULL, NULL},
        {"Hobeta one byte long", bytes(hob.begin(), hob.end() - 0), "Hobeta", NULL},
        {"1,024 zero bytes", bytes(1024, 0), "MGT", NULL},
        {"255 zero bytes", bytes(255, 0), NULL, NULL},
        {"two bytes", bytes{'F', 'D'}, NULL, NULL},
    };
    for (auto &c : cases) {
        const char *format = disk_sniff(c.data.data(), c.data.size());
        const char *magic = disk_sniff_magic(c.data.data(), c.data.size());
        // EXPECT_STREQ accepts NULL: two NULLs match, and NULL against a string fails.
        EXPECT_STREQ(format, c.format) << c.name;
        EXPECT_STREQ(magic, c.magic) << c.name;
    }
}

TEST(ModelGuess, OtherSide)
{
    // The sides match in either order and across directories, but side 1 does not pair with 3 or
    // 10, nor a bare "Side 1" with "Side 2".
    struct {
        const char *a, *b;
        int result;
    } cases[] = {
        {"Game - Side 1.dsk", "Game - Side 2.dsk", 1},
        {"games/Game - Side 2.dsk", "other/Game - Side 1.dsk", 1},
        {"Side 1", "Side 2", 0},
        {"Game - Side 1.dsk", "Game - Side 3.dsk", 0},
        {"Game - Side 1.dsk", "Game - Side 10.dsk", 0},
        {"Game - Side 1.dsk", NULL, 0},
    };
    // Streaming a null char pointer is undefined, so the message substitutes the text "NULL".
    for (auto &c : cases) EXPECT_EQ(media_is_other_side(c.a, c.b), c.result) << c.a << " / " << (c.b ? c.b : "NULL");
}

}  // namespace

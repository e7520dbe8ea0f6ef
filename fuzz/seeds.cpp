// The seed writer: `fuzz_seeds FOLDER` writes small valid files for every
// fuzz target into FOLDER/<target>/. Snapshots and state files come from the
// machine and the project's writers, so they follow the formats as read.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "app/settings.h"
#include "host/alert.h"
#include "machine/state.h"
#include "machine/ula.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "seeds.h"
#include "snapshot_fixture.h"

// Builds seed files in memory and stores them under one output folder. main sets that folder and
// the hooks first, then calls the parts one after another; they hand byte vectors to seeds_put,
// which joins folder, target and name into a path. The .z80 and state seeds are read from the one
// global machine, so their helpers choose the model again on each call. A failed write does not
// end the run: it is noted and decides the exit status.
static std::string seeds_folder;
// Set to 1 by a failed write and not cleared again, so later seeds are still written and main can
// return it.
static int seeds_failed;

// Creates the target's folder when it is first needed and accepts one that exists, so calls may
// repeat a target and a second run overwrites the first. Empty data makes an empty file and is not
// a failure.
void seeds_put(const char *target, const char *name, const bytes &data)
{
    std::string dir = seeds_folder + "/" + target;
    if (mkdir(dir.c_str(), 0755) && errno != EEXIST) seeds_failed = 1;
    std::string path = dir + "/" + name;
    FILE *f = fopen(path.c_str(), "wb");
    if (!f || (data.size() && fwrite(data.data(), 1, data.size(), f) != data.size())) seeds_failed = 1;
    // Buffered bytes may reach the disk only at the close, so its result counts as well.
    if (f && fclose(f)) seeds_failed = 1;
}

// Takes the bytes up to the first NUL, as strlen finds it, and leaves the terminator out.
static bytes seeds_text(const char *text) { return bytes(text, text + strlen(text)); }

// The running machine as a .z80 file, after a frame on recognisable RAM.
static bytes seeds_z80(int model)
{
    if (!snapshot_test_model(model)) return bytes();
    // In each 251 bytes the first 40 are zero, which gives the packer runs to shorten; the others
    // rise slowly, so i = 40 gives 280 >> 3 = 35 and i = 48 gives 42.
    for (size_t i = 0; i < MACHINE_RAM_SIZE; i++) machine_ram[i] = (uint8_t)(i % 251 < 40 ? 0 : (i * 7) >> 3);
    // The file holds registers but no half-done instruction, so the CPU is put at a fetch before
    // the writer looks at it.
    machine_cpu.step = Z80_STEP_FETCH;
    size_t size = 0;
    uint8_t *file = snapshot_write_z80(&size);
    bytes b = file ? bytes(file, file + size) : bytes();
    free(file);
    return b;
}

// Two frames run before the export, so the state is that of a machine in motion and not one just
// set up. A refused model or a failed export gives empty bytes.
static bytes seeds_state(int model)
{
    if (!snapshot_test_model(model)) return bytes();
    for (int i = 0; i < 2; i++) machine_frame(-1, 1);
    size_t size = 0;
    uint8_t *data = export_state_data(&size);
    bytes b = data ? bytes(data, data + size) : bytes();
    free(data);
    return b;
}

// Chains the chunks behind a header for machine_id; compressed affects the RAM pages alone.
static bytes seeds_szx(int machine_id, int compressed)
{
    bytes f = szx_file(machine_id);
    szx_chunk(f, "CRTR", szx_creator("seeds"));
    szx_chunk(f, "Z80R", szx_registers());
    bytes spcr = {2, 0x13, 0x04, 0x02};
    szx_chunk(f, "SPCR", spcr);
    // Two bytes come before the sixteen AY registers, so register 7 lies at 2 + 7 = 9; its value
    // 0x38 leaves the tones on and the noise off.
    bytes ay(18, 0);
    ay[1] = 7;
    ay[2 + 7] = 0x38;
    // A chunk id is four bytes long, so two NULs fill up the short name.
    szx_chunk(f, std::string("AY\0\0", 4).c_str(), ay);
    bytes page(MACHINE_BANK);
    for (size_t i = 0; i < page.size(); i++) page[i] = (uint8_t)(i * 13 >> 4);
    // Pages 5, 2 and 0 are what a 48K machine sees from 0x4000 upwards. The 128K and +3 seeds get
    // the same three and no others.
    for (int n : {5, 2, 0}) szx_chunk(f, "RAMP", szx_ram_page(n, page.data(), compressed));
    return f;
}

static void seeds_snapshots(void)
{
    bytes sna48(SNA_48K_SIZE, 0x11);
    bytes h = sna_header(0x8000, 2);
    std::copy(h.begin(), h.end(), sna48.begin());
    // RAM starts at address 0x4000 right behind the 27-byte header, so address 0x8000 is at offset
    // 27 + 0x4000 = 16411.
    put16(sna48, 27 + 0x8000 - 0x4000, 0x8000);  // the PC on the stack
    seeds_put("sna", "48k.sna", sna48);
    bytes sna128(SNA_128K_SIZE, 0x22);
    std::copy(h.begin(), h.end(), sna128.begin());
    // Behind the header and three banks come two bytes of PC, then the last value sent to port
    // 0x7FFD: 0x13 pages in RAM bank 3 and selects ROM 1.
    sna128[27 + 3 * MACHINE_BANK + 2] = 0x13;
    seeds_put("sna", "128k.sna", sna128);

    bytes z48 = seeds_z80(48), z128 = seeds_z80(128), z300 = seeds_z80(300), z129 = seeds_z80(129);
    seeds_put("z80", "48k.z80", z48);
    seeds_put("z80", "128k.z80", z128);
    seeds_put("z80", "plus3.z80", z300);
    seeds_put("z80", "pentagon.z80", z129);
    bytes v1 = z80_header(0, 0, 0);
    // A version 1 header is exactly 30 bytes, with the memory right behind it.
    v1.resize(30);
    v1[12] |= 0x20;  // compressed
    // ED ED, a count and a value stand for a run. Each round unpacks to 255 + 3 = 258 bytes, 774
    // in all, before the end mark 00 ED ED 00.
    for (int i = 0; i < 3; i++) append(v1, bytes{0xED, 0xED, 0xFF, (uint8_t)i, 1, 2, 3});
    append(v1, bytes{0x00, 0xED, 0xED, 0x00});
    seeds_put("z80", "v1.z80", v1);

    seeds_put("szx", "48k.szx", seeds_szx(1, 1));
    seeds_put("szx", "128k.szx", seeds_szx(2, 0));

    seeds_put("snapshot", "48k.z80", z48);
    seeds_put("snapshot", "128k.sna", sna128);
    seeds_put("snapshot", "plus3.szx", seeds_szx(5, 1));
    bytes scr(SCR_SIZE, 0x55);
    seeds_put("snapshot", "screen.scr", scr);
    bytes rom(0x4000, 0);
    // DI, then a JR to itself: a CPU started at address 0 stays at address 1.
    rom[0] = 0xF3, rom[1] = 0x18, rom[2] = 0xFE;
    seeds_put("snapshot", "tiny.rom", rom);
    // Read as .z80 packing, this is a run of sixteen 0xAA, a lone 0xED that stands for itself, and
    // a run with a count of zero.
    seeds_put("snapshot", "rle.bin", bytes{0xED, 0xED, 0x10, 0xAA, 0xED, 0x01, 0xED, 0xED, 0, 5});
}

static void seeds_texts(void)
{
    // M lines go on with a trainer and a Z line ends it; the value 256 asks the user for one. Both
    // kinds of line end occur, and the highest address, 65535.
    seeds_put("poke", "two.pok",
              seeds_text("NInfinite lives\nM 8 35899 0 58\nZ 8 35900 201 3\nNLevel select\r\n"
                         "Z 3 49152 256 1\nNBank 5\nM 5 16384 255 0\nZ 0 65535 1 2\nY\n"));
    seeds_put("poke", "list.txt", seeds_text(":8,32768,201,0:3,49152,1,2:0,0,256,7"));

    seeds_put("ui_text", "colours.txt",
              seeds_text("\x01" "blue\x02red~inverse~\x08\x0c\n\rnext\x09\x0b icons \xe2\x96\x81 \xc3\xa9" "\x00"
                         "*.T?P"));
    seeds_put("ui_text", "format.txt", seeds_text("\x21%d%% of %s %5.2f %x %-3d%\x00*a*b*c*"));
    seeds_put("ui_text", "choice.txt", seeds_text("\x42one|two|three|%d|\xf0\x9f\x98\x80\x00game.tap"));

    // 48 bytes make sixteen colours of three bytes; the 64 bytes of the next seed make sixteen of
    // four.
    seeds_put("palette", "rgb.pal", bytes(48, 0x80));
    bytes rgba(64);
    for (int i = 0; i < 64; i++) rgba[(size_t)i] = (uint8_t)(i * 4);
    seeds_put("palette", "rgba.pal", rgba);
    seeds_put("palette", "shader.fx",
              seeds_text("uniform sampler2D image;\nvec4 fxShader(vec2 uv) { return texture(image, uv); }\n"));

    // settings_format is given no settings and writes the current ones, so the defaults have to be
    // put in place first.
    settings_defaults();
    size_t n = 0;
    char *text = settings_format(&n);
    if (text) seeds_put("settings", "defaults.ini", bytes(text, text + n));
    free(text);
    // One and two indexes, an empty value and both kinds of line end in one file.
    seeds_put("settings", "some.ini",
              seeds_text("ZX=129\nzx_palette=40\nZX_AY=7\nZX_JOYSTICKS[2]=513\nZX_GAMEPAD[1][3]=300\r\n"
                         "ZX_MEDIA=games/x.tap@1234\nZX_TITLE=\nZX_FOLDER=./\nZX_FN[12]=1095780676\n"));
}

static void seeds_sniffs(void)
{
    // Signature, file count, a 14-byte entry and one sector of data: 8 + 1 + 14 + 256 = 279 bytes.
    bytes scl = seeds_text("SINCLAIR");
    scl.push_back(1);
    append(scl, seeds_text("boot    B"));
    append(scl, bytes{0x20, 0, 0x20, 0, 1});
    scl.resize(scl.size() + 256, 0);
    seeds_put("sniff", "disk.scl", scl);
    bytes trd(8448, 0);
    memcpy(trd.data(), "game    B", 9);
    trd[13] = 1;
    trd[8200] = 0x16, trd[8201] = 1, trd[8202] = 0xF0, trd[8203] = 0x09;
    seeds_put("sniff", "disk.trd", trd);
    bytes hob(17 + 10, 0);
    memcpy(hob.data(), "prog    B", 9);
    hob[11] = 10;
    unsigned sum = 0;
    for (int i = 0; i < 15; i++) sum += hob[(size_t)i];
    hob[16] = (uint8_t)sum;
    seeds_put("sniff", "file.$b", hob);
    seeds_put("sniff", "image.fdi", seeds_text("FDI\0\x50\0\x02\0"));
    seeds_put("sniff", "dsk.bin", seeds_text("MV - CPCEMU Disk-File\r\nDisk-Info\r\n"));
    bytes named = seeds_small_tap();
    memcpy(named.data() + 5, "game 128", 8);
    seeds_put("sniff", "named.tap", named);
    seeds_put("sniff", "sides.txt", seeds_text("Game - Side 1.dsk\0Game - Side 2.dsk"));
}

// The loader's seeds begin with its selector byte: the low four bits pick
// the name (see fuzz_loader.cpp), bits 4-5 the way in, bit 6 flash loading.
static void seeds_loader(void)
{
    // name must stay below 16 and way below 4, or they would spill into the bits above. sel(0, 1,
    // tap, 1) begins with 0x10 | 0x40 = 0x50, and sel(4, 2, z48) with 0x24.
    auto sel = [](int name, int way, const bytes &file, int flash = 0) {
        bytes b = {(uint8_t)(name | way << 4 | flash << 6)};
        append(b, file);
        return b;
    };
    bytes tap = seeds_small_tap(), z48 = seeds_z80(48);
    seeds_put("loader", "tap", sel(0, 0, tap));
    seeds_put("loader", "tap.flash", sel(0, 1, tap, 1));
    seeds_put("loader", "z80.file", sel(4, 2, z48));
    seeds_put("loader", "zip.open", sel(11, 3, seeds_zip_of("game.tap", tap)));
    seeds_put("loader", "gz.file", sel(10, 2, seeds_gzip_of(tap, "game.tap")));
    seeds_put("loader", "rar.file", sel(12, 2, seeds_rar_of("game.tap", tap, 1)));
    seeds_put("loader", "zip.gz.file", sel(11, 2, seeds_zip_of("in.tap.gz", seeds_gzip_of(tap, NULL))));
    seeds_put("loader", "pok", sel(13, 0, seeds_text("NLives\nZ 8 32768 0 0\nY\n")));
    seeds_put("loader", "pal.open", sel(14, 3, bytes(48, 0x40)));
    bytes trd(8448, 0);
    memcpy(trd.data(), "game    B", 9);
    seeds_put("loader", "trd", sel(8, 0, trd));
    bytes scr(SCR_SIZE, 0x0F);
    seeds_put("loader", "scr", sel(7, 0, scr));
}

// Takes the place of the alert for a run with nobody to answer: drops both texts and returns 1.
static int seeds_quiet(const char *, const char *) { return 1; }

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: fuzz_seeds FOLDER\n");
        return 2;
    }
    seeds_folder = argv[1];
    // seeds_put makes only the folder below this one, so this one must exist first. mkdir makes no
    // parents, so FOLDER's own parent must be there already.
    if (mkdir(seeds_folder.c_str(), 0755) && errno != EEXIST) {
        fprintf(stderr, "fuzz_seeds: cannot make %s\n", argv[1]);
        return 1;
    }
    alert_hook = seeds_quiet;
    tape_install_hooks();
    seeds_tapes();
    seeds_archives();
    seeds_catalogue();
    seeds_snapshots();
    seeds_texts();
    seeds_sniffs();
    seeds_disks();
    seeds_loader();
    seeds_recordings();
    seeds_plus3_disks();
    seeds_mp3();
    seeds_lobby();
    seeds_put("state", "48k.sav", seeds_state(48));
    seeds_put("state", "128k.sav", seeds_state(128));
    seeds_put("state", "plus3.sav", seeds_state(300));
    seeds_put("state", "pentagon.sav", seeds_state(129));
    if (seeds_failed) fprintf(stderr, "fuzz_seeds: some seeds could not be written\n");
    // 0 when all writes succeeded, 1 after a failed one; a wrong call returned 2 above.
    return seeds_failed;
}

// +3 disk images for the tests: standard and extended DSK images written
// from a description of their tracks, PLUS3DOS files, the controller driven
// through the machine's ports, and a game disk made with the independent
// tools (libdsk-utils, cpmtools, zmakebas, pasmo).
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "machine/ports.h"
#include "machine/ula.h"
#include "machine/upd765.h"
#include "media/dsk.h"
#include "media/loader.h"
#include "media/tape.h"

// --- images ------------------------------------------------------------------------

struct dsk_sector_spec {
    uint8_t c, h, r, n, st1, st2;
    bytes data;     // as stored (an extended image stores its length)
};

struct dsk_track_spec {
    std::vector<dsk_sector_spec> sectors;
    uint8_t n = 2;          // the track's size code (a standard image's sector size)
    bool absent = false;    // extended: size byte 0, no block
    int count = -1;         // sector count written, when not the number of sectors
};

// Byte i of a sector: a pattern of its ID, different in every sector.
static inline bytes sector_pattern(int c, int h, int r, int size)
{
    bytes b((size_t)size);
    for (int i = 0; i < size; i++) b[(size_t)i] = (uint8_t)(c * 37 + h * 101 + r * 13 + i * 7 + (i >> 8));
    return b;
}

// count sectors of size code n numbered from first_r, with patterned data.
static inline dsk_track_spec plain_track(int c, int h, int count, int n = 2, int first_r = 1)
{
    dsk_track_spec t;
    t.n = (uint8_t)n;
    for (int k = 0; k < count; k++) {
        int r = first_r + k;
        t.sectors.push_back({(uint8_t)c, (uint8_t)h, (uint8_t)r, (uint8_t)n, 0, 0,
                             sector_pattern(c, h, r, 128 << (n > 8 ? 8 : n))});
    }
    return t;
}

// A track information block and the sector data behind it.
static inline bytes dsk_track_block(const dsk_track_spec &t, int c, int h)
{
    bytes b(256, 0);
    memcpy(b.data(), "Track-Info\r\n", 12);
    b[16] = (uint8_t)c;
    b[17] = (uint8_t)h;
    b[20] = t.n;
    b[21] = (uint8_t)(t.count >= 0 ? t.count : (int)t.sectors.size());
    b[22] = 0x4E;
    b[23] = 0xE5;
    for (size_t k = 0; k < t.sectors.size() && k < 29; k++) {
        const dsk_sector_spec &s = t.sectors[k];
        uint8_t *e = b.data() + 24 + 8 * k;
        e[0] = s.c, e[1] = s.h, e[2] = s.r, e[3] = s.n, e[4] = s.st1, e[5] = s.st2;
        e[6] = (uint8_t)s.data.size();
        e[7] = (uint8_t)(s.data.size() >> 8);
    }
    for (const dsk_sector_spec &s : t.sectors) b.insert(b.end(), s.data.begin(), s.data.end());
    return b;
}

// Tracks in image order: cylinder by cylinder, side 0 then side 1.
static inline bytes dsk_extended(int cylinders, int sides, const std::vector<dsk_track_spec> &tracks)
{
    bytes out(256, 0);
    memcpy(out.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    memcpy(out.data() + 34, "vorlunex test", 13);
    out[48] = (uint8_t)cylinders;
    out[49] = (uint8_t)sides;
    for (size_t t = 0; t < tracks.size() && t < 204; t++) {
        if (tracks[t].absent) continue;
        bytes block = dsk_track_block(tracks[t], (int)t / (sides ? sides : 1), (int)t % (sides ? sides : 1));
        block.resize((block.size() + 255) / 256 * 256, 0);
        out[52 + t] = (uint8_t)(block.size() / 256);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Every block as long as the longest (the standard format has one size).
static inline bytes dsk_standard(int cylinders, int sides, const std::vector<dsk_track_spec> &tracks)
{
    std::vector<bytes> blocks;
    size_t longest = 256;
    for (size_t t = 0; t < tracks.size(); t++) {
        blocks.push_back(dsk_track_block(tracks[t], (int)t / (sides ? sides : 1), (int)t % (sides ? sides : 1)));
        if (blocks.back().size() > longest) longest = blocks.back().size();
    }
    bytes out(256, 0);
    memcpy(out.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    out[48] = (uint8_t)cylinders;
    out[49] = (uint8_t)sides;
    out[50] = (uint8_t)longest;
    out[51] = (uint8_t)(longest >> 8);
    for (bytes &b : blocks) {
        b.resize(longest, 0);
        out.insert(out.end(), b.begin(), b.end());
    }
    return out;
}

// A one-sided disk of cylinders tracks of 9 sectors of 512 bytes (R 1-9).
static inline std::vector<dsk_track_spec> plain_tracks(int cylinders, int sectors = 9)
{
    std::vector<dsk_track_spec> t;
    for (int c = 0; c < cylinders; c++) t.push_back(plain_track(c, 0, sectors));
    return t;
}

// A file as +3DOS stores it: the 128-byte PLUS3DOS header (its +3 BASIC
// header: type, length, two parameters) in front of the data.
static inline bytes plus3dos_file(const bytes &data, int type, int param1, int param2)
{
    bytes h(128, 0);
    memcpy(h.data(), "PLUS3DOS", 8);
    h[8] = 0x1A;
    h[9] = 1;
    uint32_t total = (uint32_t)(data.size() + 128);
    for (int i = 0; i < 4; i++) h[11 + i] = (uint8_t)(total >> (8 * i));
    h[15] = (uint8_t)type;
    h[16] = (uint8_t)data.size(), h[17] = (uint8_t)(data.size() >> 8);
    h[18] = (uint8_t)param1, h[19] = (uint8_t)(param1 >> 8);
    h[20] = (uint8_t)param2, h[21] = (uint8_t)(param2 >> 8);
    int sum = 0;
    for (int i = 0; i < 127; i++) sum += h[(size_t)i];
    h[127] = (uint8_t)sum;
    h.resize(128 + data.size());
    if (!data.empty()) memcpy(h.data() + 128, data.data(), data.size());
    return h;
}

// The media loader with its tape and +3 disk plug points filled, and the
// disk ones emptied again.
static inline void disk_hooks_install(void)
{
    tape_install_hooks();
    media_install_hooks();
    dsk_install_hooks();
}
static inline void disk_hooks_remove(void)
{
    media_dsk_load = nullptr;
    media_dsk_check = nullptr;
    media_plus3_describe = nullptr;
    media_plus3_boot_data = nullptr;
    media_plus3_boot_size = 0;
}

// --- the controller through the ports ---------------------------------------------

static inline uint8_t fdc_status(void) { return machine_port_in(0x2FFD); }
static inline uint8_t fdc_data(void) { return machine_port_in(0x3FFD); }
static inline void fdc_motor(int on) { machine_port_out(0x1FFD, on ? 0x08 : 0x00); }
static inline void fdc_send(const std::vector<uint8_t> &command)
{
    for (uint8_t b : command) machine_port_out(0x3FFD, b);
}
// The result bytes, read while the controller offers them.
static inline std::vector<uint8_t> fdc_result(void)
{
    std::vector<uint8_t> r;
    for (int i = 0; i < 16 && fdc_status() == 0xD0; i++) r.push_back(fdc_data());
    return r;
}
// The bytes of an execution phase from the controller, read as a CPU polls
// for them, with gap T-states of the machine run before each read; at most
// limit bytes.
static inline bytes fdc_read_bytes(int gap = 0, size_t limit = 1 << 20)
{
    bytes out;
    for (int polls = 0; polls < (1 << 24) && out.size() < limit; polls++) {
        if (gap) machine_run_tstates(gap);
        uint8_t s = fdc_status();
        if (s == 0x50 || s == 0x10) continue;  // the first poll of a sector
        if (s != 0xF0) break;
        out.push_back(fdc_data());
    }
    return out;
}
// Bytes into an execution phase that takes them, as long as it does.
static inline size_t fdc_write_bytes(const bytes &data, int gap = 0)
{
    size_t sent = 0;
    for (int polls = 0; polls < (1 << 24) && sent < data.size(); polls++) {
        if (gap) machine_run_tstates(gap);
        uint8_t s = fdc_status();
        if (s == 0x10 || s == 0x50) continue;
        if (s != 0xB0) break;
        machine_port_out(0x3FFD, data[sent++]);
    }
    return sent;
}

// READ DATA (or another 9-byte command) of sectors r to eot of the track under
// the head: MFM code with SK as given, N 2, GPL 0x2A, DTL 0xFF.
static inline std::vector<uint8_t> fdc_rw(uint8_t code, int unit, int c, int h, int r, int eot, int n = 2,
                                          int dtl = 0xFF)
{
    return {code, (uint8_t)(unit | h << 2), (uint8_t)c, (uint8_t)h, (uint8_t)r, (uint8_t)n, (uint8_t)eot, 0x2A,
            (uint8_t)dtl};
}

// --- the game disk of the independent tools -----------------------------------------

// The BASIC program DISK (started at line 10) prints a line, loads CODE and
// runs it; CODE prints a line of its own.
static const char GAME_BASIC[] = "10 PRINT \"DISK BOOT OK\"\n20 LOAD \"code\" CODE\n30 RANDOMIZE USR 32768\n";
static const char GAME_CODE[] = "        org 32768\n"
                                "        ld a,2\n"
                                "        call 5633\n"
                                "        ld hl,msg\n"
                                "next:   ld a,(hl)\n"
                                "        or a\n"
                                "        ret z\n"
                                "        rst 16\n"
                                "        inc hl\n"
                                "        jr next\n"
                                "msg:    db \"CODE RAN OK\",13,0\n";

struct game_disk {
    std::string extended, standard;     // the two twins' paths
    std::string why;                    // not empty: a tool is missing or failed
};

// The +3 format record (the ten bytes that describe the disk) of a 180K
// single-sided disk, for track 0 sector 1 of a disk whose formatter left it
// blank.
static const uint8_t PLUS3_FORMAT_RECORD[10] = {0x00, 0x00, 0x28, 0x09, 0x02, 0x01, 0x03, 0x02, 0x2A, 0x52};

// Track 0 sector 1 of an extended image: its offset, 0 when not found.
static inline size_t edsk_first_sector(const bytes &image)
{
    if (image.size() < 512 || memcmp(image.data() + 256, "Track-Info", 10)) return 0;
    size_t offset = 512;
    for (int k = 0; k < image[256 + 21] && k < 29; k++) {
        const uint8_t *e = image.data() + 256 + 24 + 8 * k;
        if (e[2] == 1) return offset;
        offset += (size_t)(e[6] | e[7] << 8);
    }
    return 0;
}

static inline game_disk make_game_disk(const std::string &dir)
{
    game_disk g;
    write_bytes(dir + "disk.bas", bytes(GAME_BASIC, GAME_BASIC + strlen(GAME_BASIC)));
    write_bytes(dir + "code.asm", bytes(GAME_CODE, GAME_CODE + strlen(GAME_CODE)));
    if (run_tool({"zmakebas", "-r", "-o", "disk.raw", "disk.bas"}, nullptr, nullptr, dir.c_str()) != 0) {
        g.why = "zmakebas is not available";
        return g;
    }
    if (run_tool({"pasmo", "--bin", "code.asm", "code.bin"}, nullptr, nullptr, dir.c_str()) != 0) {
        g.why = "pasmo is not available";
        return g;
    }
    bytes basic = file_bytes(dir + "disk.raw"), code = file_bytes(dir + "code.bin");
    write_bytes(dir + "disk", plus3dos_file(basic, 0, 10, (int)basic.size()));
    write_bytes(dir + "code", plus3dos_file(code, 3, 32768, 32768));
    if (run_tool({"dskform", "-type", "edsk", "-format", "pcw180", "game.dsk"}, nullptr, nullptr, dir.c_str()) != 0) {
        g.why = "dskform (libdsk-utils) is not available";
        return g;
    }
    bytes image = file_bytes(dir + "game.dsk");
    size_t record = edsk_first_sector(image);
    if (!record) {
        g.why = "dskform made no track 0 sector 1";
        return g;
    }
    if (image[record] == 0xE5) {
        memcpy(image.data() + record, PLUS3_FORMAT_RECORD, sizeof PLUS3_FORMAT_RECORD);
        write_bytes(dir + "game.dsk", image);
    }
    if (run_tool({"cpmcp", "-f", "pcw", "game.dsk", "disk", "code", "0:"}, nullptr, nullptr, dir.c_str()) != 0) {
        g.why = "cpmcp (cpmtools) is not available";
        return g;
    }
    if (run_tool({"dsktrans", "-otype", "dsk", "game.dsk", "game_std.dsk"}, nullptr, nullptr, dir.c_str()) != 0) {
        g.why = "dsktrans (libdsk-utils) is not available";
        return g;
    }
    g.extended = dir + "game.dsk";
    g.standard = dir + "game_std.dsk";
    return g;
}

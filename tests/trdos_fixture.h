// TR-DOS disk fixtures for the tests: catalogue files put into TRD, SCL,
// Hobeta and FDI files in TR-DOS's layout, BASIC made by `zmakebas -r` and
// code by `pasmo --bin`, and the Beta 128 ports of a Pentagon with TR-DOS
// paged.
#pragma once
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "tape_fixture.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/wd1793.h"

struct trdos_file {
    std::string name;
    char type;
    bytes data;
    unsigned start, length;
    int sectors() const { return (int)((data.size() + 255) / 256); }
    bytes entry14() const
    {
        bytes e(14, ' ');
        memcpy(e.data(), name.data(), name.size() < 8 ? name.size() : 8);
        e[8] = (uint8_t)type;
        e[9] = (uint8_t)start, e[10] = (uint8_t)(start >> 8);
        e[11] = (uint8_t)length, e[12] = (uint8_t)(length >> 8);
        e[13] = (uint8_t)sectors();
        return e;
    }
};

// A code-type file of n sectors whose bytes tell where they are.
static inline trdos_file trdos_code(const std::string &name, int sectors)
{
    bytes data((size_t)sectors * 256);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 7 + name[0]);
    return {name, 'C', data, 32768, (unsigned)data.size()};
}

static inline trdos_file trdos_basic_bytes(const std::string &name, const bytes &program, int line = 10)
{
    bytes data = program;
    data.insert(data.end(), {0x80, 0xAA, (uint8_t)line, (uint8_t)(line >> 8)});
    return {name, 'B', data, (unsigned)program.size(), (unsigned)program.size()};
}

static inline bytes trdos_image(const std::vector<trdos_file> &files)
{
    bytes img(655360, 0);
    int free_at = 16;
    for (size_t i = 0; i < files.size(); i++) {
        bytes e = files[i].entry14();
        memcpy(&img[16 * i], e.data(), 14);
        img[16 * i + 14] = (uint8_t)(free_at % 16);
        img[16 * i + 15] = (uint8_t)(free_at / 16);
        memcpy(&img[(size_t)free_at * 256], files[i].data.data(), files[i].data.size());
        free_at += files[i].sectors();
    }
    uint8_t *s = &img[8 * 256];
    s[0xE1] = (uint8_t)(free_at % 16), s[0xE2] = (uint8_t)(free_at / 16), s[0xE3] = 0x16;
    s[0xE4] = (uint8_t)files.size();
    s[0xE5] = (uint8_t)(2560 - free_at), s[0xE6] = (uint8_t)((2560 - free_at) >> 8);
    s[0xE7] = 0x10;
    memset(s + 0xEA, ' ', 9);
    memcpy(s + 0xF5, "SPECCY", 6);
    return img;
}

static inline bytes scl_image(const std::vector<trdos_file> &files)
{
    bytes out = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', (uint8_t)files.size()};
    for (auto &f : files) append(out, f.entry14());
    for (auto &f : files) {
        bytes d = f.data;
        d.resize((size_t)f.sectors() * 256, 0);
        append(out, d);
    }
    uint32_t sum = 0;
    for (uint8_t b : out) sum += b;
    out32(out, sum);
    return out;
}

// A Hobeta file: the entry's first 13 bytes, the length in bytes of whole
// sectors (byte 13 zero, byte 14 the sector count), a checksum, the sectors.
static inline bytes hobeta_image(const trdos_file &f)
{
    bytes out = f.entry14();
    out.resize(13);
    out.push_back(0);
    out.push_back((uint8_t)f.sectors());
    unsigned sum = 0;
    for (int i = 0; i < 15; i++) sum += out[i] * 257u + (unsigned)i;
    out16(out, sum);
    bytes d = f.data;
    d.resize((size_t)f.sectors() * 256, 0);
    append(out, d);
    return out;
}

// An FDI file of a TRD image (2 x 80 x 16 x 256) whose tracks store their
// sectors in reverse order: the bytes after a sector are another one.
static inline bytes fdi_of_trd(const bytes &trd)
{
    const int t = 160, n = 16, size = 256;
    bytes headers;
    for (int k = 0; k < t; k++) {
        out32(headers, (uint32_t)(k * n * size));
        out16(headers, 0);
        headers.push_back(n);
        for (int s = 0; s < n; s++) {
            headers.insert(headers.end(), {(uint8_t)(k / 2), (uint8_t)(k % 2), (uint8_t)(s + 1), 1, 2});
            out16(headers, (uint32_t)((n - 1 - s) * size));
        }
    }
    const char comment[] = "reversed";
    bytes out = {'F', 'D', 'I', 0};
    out16(out, 80);
    out16(out, 2);
    out16(out, (uint32_t)(14 + headers.size()));
    out16(out, (uint32_t)(14 + headers.size() + sizeof comment));
    out16(out, 0);
    append(out, headers);
    out.insert(out.end(), comment, comment + sizeof comment);
    for (int k = 0; k < t; k++)
        for (int stored = 0; stored < n; stored++) {
            int s = n - 1 - stored;
            const uint8_t *p = &trd[((size_t)k * n + s) * size];
            out.insert(out.end(), p, p + size);
        }
    return out;
}

// What a tool makes of a text: the text written to folder/name, the tool run
// with the arguments (IN and OUT standing for the two files), the output
// read back; empty when the tool cannot run.
static inline bytes tool_output(const std::string &folder, const std::string &name, const std::string &text,
                                std::vector<std::string> args)
{
    std::string in = folder + name, out = folder + name + ".out";
    FILE *f = fopen(in.c_str(), "w");
    if (!f) return {};
    fputs(text.c_str(), f);
    fclose(f);
    for (std::string &a : args) a = a == "IN" ? in : a == "OUT" ? out : a;
    if (run_tool(args) != 0) return {};
    return file_bytes(out);
}

// The program zmakebas makes of the BASIC text (-r: no tape header).
static inline bytes zmakebas_raw(const std::string &folder, const std::string &source)
{
    return tool_output(folder, "p.bas", source, {"zmakebas", "-r", "-o", "OUT", "IN"});
}

static inline bytes pasmo_bin(const std::string &folder, const std::string &asm_text)
{
    return tool_output(folder, "c.asm", asm_text, {"pasmo", "--bin", "IN", "OUT"});
}

// --- the Beta 128 ports ------------------------------------------------------------

static inline void trdos_page_in(void) { machine_read_page[0] = machine_rom + 2 * MACHINE_BANK; }

static inline uint16_t beta_port(int reg) { return reg == 4 ? 0xFF : (uint16_t)(0x1F | reg << 5); }
static inline void beta_out(int reg, uint8_t v) { machine_port_out(beta_port(reg), v); }
static inline uint8_t beta_in(int reg) { return machine_port_in(beta_port(reg)); }

// Reads the bytes a running transfer offers (DRQ on register 4) until INTRQ.
static inline bytes beta_read_transfer(size_t limit = 1 << 20)
{
    bytes got;
    for (size_t i = 0; i < limit; i++) {
        uint8_t r = beta_in(4);
        if (r & 0x80) break;
        if (r & 0x40) got.push_back(beta_in(3));
    }
    return got;
}

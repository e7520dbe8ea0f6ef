// Builders for RZX input recordings and AY music files, written byte by byte
// from the published formats (independent of the project's writer), shared
// by the recording and AY tests, the hostile corpus and the fuzz seeds.
#pragma once
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

typedef std::vector<uint8_t> bytes;

static inline void rzx_put32(bytes &b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back((uint8_t)(v >> (8 * i)));
}
static inline void rzx_put16(bytes &b, unsigned v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

// zlib stream of the bytes.
static inline bytes rzx_zlib(const bytes &data)
{
    uLongf n = compressBound((uLong)data.size());
    bytes out(n);
    if (compress2(out.data(), &n, data.data(), (uLong)data.size(), 9) != Z_OK) return bytes();
    out.resize(n);
    return out;
}

// A block: id, length (the 5 header bytes included), body.
static inline bytes rzx_block(uint8_t id, const bytes &body)
{
    bytes b{id};
    rzx_put32(b, (uint32_t)(body.size() + 5));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

static inline bytes rzx_creator_block(const char *id, unsigned major, unsigned minor)
{
    bytes body(20, 0);
    memcpy(body.data(), id, strlen(id) < 20 ? strlen(id) : 20);
    rzx_put16(body, major);
    rzx_put16(body, minor);
    return rzx_block(0x10, body);
}

// An embedded snapshot; stated 0 gives its real length.
static inline bytes rzx_snapshot_block(const bytes &snapshot, const char *ext, bool compressed, uint32_t stated = 0)
{
    bytes body;
    rzx_put32(body, compressed ? 2 : 0);
    char field[4] = {0, 0, 0, 0};
    memcpy(field, ext, strlen(ext) < 4 ? strlen(ext) : 4);
    body.insert(body.end(), field, field + 4);
    rzx_put32(body, stated ? stated : (uint32_t)snapshot.size());
    bytes data = compressed ? rzx_zlib(snapshot) : snapshot;
    body.insert(body.end(), data.begin(), data.end());
    return rzx_block(0x30, body);
}

static inline bytes rzx_external_block(const std::string &name)
{
    bytes body;
    body.reserve(32 + name.size());
    rzx_put32(body, 1);
    body.insert(body.end(), {'z', '8', '0', 0});
    rzx_put32(body, 0);
    rzx_put32(body, 0);    // checksum
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(0);
    return rzx_block(0x30, body);
}

// One frame: fetches and IN values; in_count -1 writes the values' count,
// anything else is written as it stands (65,535: repeat, 0).
struct rzx_test_frame {
    uint16_t fetches;
    bytes in;
    int in_count = -1;
};

static inline bytes rzx_frames_data(const std::vector<rzx_test_frame> &frames)
{
    bytes data;
    for (const rzx_test_frame &f : frames) {
        rzx_put16(data, f.fetches);
        rzx_put16(data, f.in_count < 0 ? (unsigned)f.in.size() : (unsigned)f.in_count);
        data.insert(data.end(), f.in.begin(), f.in.end());
    }
    return data;
}

// An input block; stated_frames -1 gives the real count.
static inline bytes rzx_input_block(const std::vector<rzx_test_frame> &frames, bool compressed,
                                    long stated_frames = -1)
{
    bytes body;
    rzx_put32(body, stated_frames < 0 ? (uint32_t)frames.size() : (uint32_t)stated_frames);
    body.push_back(0);
    rzx_put32(body, 0);
    rzx_put32(body, compressed ? 2 : 0);
    bytes data = rzx_frames_data(frames);
    if (compressed) data = rzx_zlib(data);
    body.insert(body.end(), data.begin(), data.end());
    return rzx_block(0x80, body);
}

static inline bytes rzx_file(const std::vector<bytes> &blocks)
{
    bytes f = {'R', 'Z', 'X', '!', 0, 13};
    rzx_put32(f, 0);
    for (const bytes &b : blocks) f.insert(f.end(), b.begin(), b.end());
    return f;
}

// --- AY music files ----------------------------------------------------------------

static inline void ay_put16(bytes &b, size_t at, unsigned v)
{
    b[at] = (uint8_t)(v >> 8);
    b[at + 1] = (uint8_t)v;
}

// Points the big-endian relative pointer at `at` to `target`.
static inline void ay_point(bytes &b, size_t at, size_t target) { ay_put16(b, at, (unsigned)(target - at) & 0xFFFF); }

struct ay_test_block {
    uint16_t address;
    bytes data;
    int stated = -1;    // the length written (-1: the data's)
};

struct ay_test_song {
    std::string name = "Song";
    uint16_t length = 200, fade = 50;
    uint16_t regs = 0x1234;
    uint16_t stack = 0xF000, init = 0, interrupt = 0;
    std::vector<ay_test_block> blocks;
};

// A whole AY file: header, texts, song table, each song's data, points, block
// list (ended by an address of 0) and block bytes.
static inline bytes ay_file(const std::vector<ay_test_song> &songs, const char *author = "Author",
                            const char *misc = "Misc", int first = 0)
{
    bytes f(20, 0);
    f.reserve(1024);
    memcpy(f.data(), "ZXAYEMUL", 8);
    f[16] = (uint8_t)(songs.size() - 1);
    f[17] = (uint8_t)first;
    size_t table = f.size();
    f.resize(table + 4 * songs.size(), 0);
    ay_point(f, 18, table);
    std::vector<size_t> list_at(songs.size());
    for (size_t i = 0; i < songs.size(); i++) {
        const ay_test_song &s = songs[i];
        size_t data = f.size();
        f.resize(data + 14, 0);
        f[data + 0] = 0, f[data + 1] = 1, f[data + 2] = 2, f[data + 3] = 3;
        ay_put16(f, data + 4, s.length);
        ay_put16(f, data + 6, s.fade);
        ay_put16(f, data + 8, s.regs);
        ay_point(f, table + 4 * i + 2, data);
        size_t points = f.size();
        f.resize(points + 6, 0);
        ay_put16(f, points, s.stack);
        ay_put16(f, points + 2, s.init);
        ay_put16(f, points + 4, s.interrupt);
        ay_point(f, data + 10, points);
        list_at[i] = f.size();
        f.resize(list_at[i] + 6 * s.blocks.size() + 2, 0);
        ay_point(f, data + 12, list_at[i]);
        size_t name = f.size();
        f.insert(f.end(), s.name.begin(), s.name.end());
        f.push_back(0);
        ay_point(f, table + 4 * i, name);
    }
    for (size_t i = 0; i < songs.size(); i++) {
        for (size_t k = 0; k < songs[i].blocks.size(); k++) {
            const ay_test_block &b = songs[i].blocks[k];
            size_t e = list_at[i] + 6 * k, at = f.size();
            ay_put16(f, e, b.address);
            ay_put16(f, e + 2, b.stated < 0 ? (unsigned)b.data.size() : (unsigned)b.stated);
            ay_point(f, e + 4, at);
            f.insert(f.end(), b.data.begin(), b.data.end());
        }
    }
    size_t a = f.size();
    f.insert(f.end(), author, author + strlen(author) + 1);
    ay_point(f, 12, a);
    size_t m = f.size();
    f.insert(f.end(), misc, misc + strlen(misc) + 1);
    ay_point(f, 14, m);
    return f;
}

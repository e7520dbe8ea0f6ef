// Small archive writers for tests: stored RAR 4 and RAR 5 archives (no RAR
// writer is available here), and helpers to run the zip and gzip tools.
#pragma once
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "host/file.h"
#include "host/text.h"

typedef std::vector<uint8_t> bytes;

struct rar_member {
    std::string name;
    bytes data;
    bool folder = false;
};

static inline void out16(bytes &b, uint32_t v) { b.push_back((uint8_t)v); b.push_back((uint8_t)(v >> 8)); }
static inline void out32(bytes &b, uint32_t v) { out16(b, v); out16(b, v >> 16); }

// RAR 1.5-4.x: marker block, archive header, one file header per member with
// the data stored (method 0x30), end of archive. Header CRCs are the low 16
// bits of the CRC-32 of the header from its type byte on. main_extra zero
// bytes lengthen the archive header (4 put the first name at byte 56, where
// archivers that write a longer header put it).
static inline bytes rar4_stored_with(const std::vector<rar_member> &members, unsigned main_extra)
{
    bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x00};
    auto block = [&](const bytes &body) {  // body: type byte onward
        uint32_t crc = crc32_update(0, body.data(), body.size()) & 0xFFFF;
        out16(out, crc);
        out.insert(out.end(), body.begin(), body.end());
    };
    bytes main = {0x73};
    out16(main, 0);       // flags
    out16(main, 13 + main_extra);  // header size
    out16(main, 0);
    out32(main, 0);
    main.insert(main.end(), main_extra, 0);
    block(main);
    for (const rar_member &m : members) {
        bytes h = {0x74};
        out16(h, 0x8000 | (m.folder ? 0xE0 : 0));
        out16(h, (uint32_t)(32 + m.name.size()));
        out32(h, (uint32_t)m.data.size());  // packed size
        out32(h, (uint32_t)m.data.size());  // unpacked size
        h.push_back(2);                     // host: Windows
        out32(h, crc32_update(0, m.data.data(), m.data.size()));
        out32(h, (uint32_t)((2020 - 1980) << 25 | 6 << 21 | 15 << 16 | 12 << 11 | 30 << 5));  // DOS time
        h.push_back(20);                    // version needed 2.0
        h.push_back(0x30);                  // stored
        out16(h, (uint32_t)m.name.size());
        out32(h, m.folder ? 0x10 : 0x20);
        h.insert(h.end(), m.name.begin(), m.name.end());
        block(h);
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    bytes end = {0x7B};
    out16(end, 0x4000);
    out16(end, 7);
    block(end);
    return out;
}

static inline bytes rar4_stored(const std::vector<rar_member> &members) { return rar4_stored_with(members, 0); }

static inline void put_vint(bytes &b, uint64_t v)
{
    do {
        uint8_t c = v & 0x7F;
        v >>= 7;
        b.push_back(c | (v ? 0x80 : 0));
    } while (v);
}

// RAR 5: signature, main header, file headers with stored data, end header.
// Each header: CRC-32 of everything from its size field on, size, body.
static inline bytes rar5_stored(const std::vector<rar_member> &members)
{
    bytes out = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07, 0x01, 0x00};
    auto header = [&](const bytes &body) {  // body: type onward
        bytes sized;
        put_vint(sized, body.size());
        sized.insert(sized.end(), body.begin(), body.end());
        out32(out, crc32_update(0, sized.data(), sized.size()));
        out.insert(out.end(), sized.begin(), sized.end());
    };
    bytes main;
    put_vint(main, 1);  // main archive header
    put_vint(main, 0);  // header flags
    put_vint(main, 0);  // archive flags
    header(main);
    for (const rar_member &m : members) {
        bytes h;
        put_vint(h, 2);                     // file header
        put_vint(h, 0x0002);                // data area present (empty for a folder)
        put_vint(h, m.data.size());
        put_vint(h, (m.folder ? 0x0001 : 0) | 0x0002 | (m.folder ? 0 : 0x0004));  // folder, mtime, CRC
        put_vint(h, m.data.size());         // unpacked size
        put_vint(h, m.folder ? 0x10 : 0x20);
        out32(h, 1592224200);               // 2020-06-15 12:30 UTC
        if (!m.folder) out32(h, crc32_update(0, m.data.data(), m.data.size()));
        put_vint(h, 0);                     // version 0, not solid, stored
        put_vint(h, 0);                     // host: Windows
        put_vint(h, m.name.size());
        h.insert(h.end(), m.name.begin(), m.name.end());
        header(h);
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    bytes end;
    put_vint(end, 5);
    put_vint(end, 0);
    put_vint(end, 0);
    header(end);
    return out;
}

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

// Runs a program with an argument vector (searched on PATH), standard input
// and output optionally from and to files, in the given folder (NULL: here);
// the exit status, -1 when it could not run.
static inline int run_tool(const std::vector<std::string> &args, const char *stdin_path = nullptr,
                           const char *stdout_path = nullptr, const char *folder = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, stdin_path ? stdin_path : "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, stdout_path ? stdout_path : "/dev/null",
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program as run_tool does with its standard output read through a
// pipe (so the program sees an output it cannot seek in); what it wrote.
static inline bytes run_tool_piped(const std::vector<std::string> &args, const char *folder = nullptr)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(nullptr);
    int fds[2];
    bytes out;
    if (pipe(fds)) return out;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) {
        uint8_t buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
        int status;
        waitpid(pid, &status, 0);
    }
    close(fds[0]);
    return out;
}

// A fresh empty folder under the test temporary folder, with a trailing '/'.
static inline std::string fresh_folder(const char *name)
{
    std::string dir = testing::TempDir() + name + "." + std::to_string(getpid()) + "/";
    run_tool({"rm", "-rf", dir});
    mkdir(dir.c_str(), 0755);
    return dir;
}

#include "media/zip.h"

// A gzip member of the data (deflate at level 9), with a stored name when
// one is given.
static inline bytes gzip_member(const bytes &data, const char *name = nullptr)
{
    bytes out = {0x1F, 0x8B, 8, (uint8_t)(name ? 8 : 0), 0, 0, 0, 0, 0, 3};
    if (name) out.insert(out.end(), name, name + strlen(name) + 1);
    bytes packed(deflate_raw_bound(data.size()));
    packed.resize(deflate_raw_mem(data.data(), data.size(), packed.data(), packed.size(), 9));
    out.insert(out.end(), packed.begin(), packed.end());
    out32(out, crc32_update(0, data.data(), data.size()));
    out32(out, (uint32_t)data.size());
    return out;
}

static inline bytes file_bytes(const std::string &path);

// A ZIP archive of the members written by this module (deflate at level 9),
// made at path and returned.
static inline bytes zip_members(const std::vector<std::pair<std::string, bytes>> &members, const std::string &path)
{
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    zip_archive *z = zip_open(path.c_str(), "w");
    for (auto &m : members) zip_append_data_dated(z, m.first.c_str(), nullptr, m.second.data(), m.second.size(), 9, &t);
    zip_close(z);
    return file_bytes(path);
}

static inline bytes file_bytes(const std::string &path)
{
    size_t n = 0;
    char *data = file_read(path.c_str(), &n);
    bytes out;
    if (data) out.assign(data, data + n);
    free(data);
    return out;
}

static inline void write_bytes(const std::string &path, const bytes &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    if (f) {
        if (!data.empty()) fwrite(data.data(), 1, data.size(), f);
        fclose(f);
    }
}

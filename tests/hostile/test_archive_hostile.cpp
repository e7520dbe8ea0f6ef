// Truncated, bit-flipped and deeply nested archives through the ZIP, gzip
// and RAR readers, in the sanitizer build: no fault, no hang, and whatever
// is returned is whole (its size readable, its terminator in place).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <random>

#include "archive_fixtures.h"
#include "media/archive_path.h"
#include "media/rar.h"
#include "media/zip.h"

static void touch(const uint8_t *data, size_t n)
{
    ASSERT_NE(data, nullptr);
    volatile uint8_t sum = 0;
    for (size_t i = 0; i <= n; i++) sum += data[i];  // the NUL at data[n] included
    EXPECT_EQ(data[n], 0);
}

static void exercise(const bytes &b)
{
    zip_archive *z = zip_open_memory(b.data(), b.size());
    for (int i = 0; i < zip_count(z); i++) {
        size_t n;
        uint8_t *m = zip_extract(z, i, &n);
        if (m) touch(m, n);
        free(m);
        zip_is_file(z, i);
        (void)zip_date(z, i);
    }
    zip_close(z);
    size_t n;
    uint8_t *g = gzip_unpack(b.data(), b.size(), &n);
    if (g) touch(g, n);
    free(g);
    (void)gzip_name(b.data(), b.size());
    rar_archive r = {};
    if (rar_open_record(&r, b.data(), b.size())) {
        for (int i = 0; i < rar_count(&r); i++) {
            (void)rar_name(&r, i);
            uint8_t *m = rar_extract(&r, i, &n);
            if (m) touch(m, n);
            free(m);
        }
        rar_close(&r);
    }
    uint8_t *u = rar_unpack(b.data(), b.size(), &n);
    if (u) touch(u, n);
    free(u);
}

// Appends to the damaged archive as the cache writer does; whatever opens
// for appending must close into an archive that opens again.
static void append_to(const bytes &b, const std::string &path)
{
    write_bytes(path, b);
    zip_archive *z = zip_open(path.c_str(), "a");
    if (!z) return;
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    EXPECT_EQ(zip_append_data_dated(z, "added.tap", nullptr, "new member", 10, 9, &t), 1);
    EXPECT_EQ(zip_close(z), 1);
    z = zip_open(path.c_str(), "r");
    EXPECT_NE(z, nullptr);
    if (z) {
        int i = zip_find(z, "added.tap");
        EXPECT_GE(i, 0);
        size_t n;
        uint8_t *m = zip_extract(z, i, &n);
        EXPECT_NE(m, nullptr);
        free(m);
    }
    zip_close(z);
}

static bytes seed_text(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)("LOAD \"\" CODE "[i % 13] + (i / 97) % 3);
    return b;
}

static bytes our_zip(const std::string &dir)
{
    std::string path = dir + "seed.zip";
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    zip_archive *z = zip_open(path.c_str(), "w");
    bytes text = seed_text(700);
    zip_append_data_dated(z, "deflated.tap", "c", text.data(), text.size(), 9, &t);
    zip_append_data_dated(z, "stored.z80", nullptr, text.data(), 90, 0, &t);
    zip_append_data_dated(z, "dir/", nullptr, "", 0, 0, &t);
    zip_close(z);
    return file_bytes(path);
}

static bytes gzip_of(const bytes &data) { return gzip_member(data, "x.tap"); }

TEST(ArchiveHostile, TruncatedAndBitFlippedSeeds)
{
    std::string dir = fresh_folder("archive_hostile");
    bytes text = seed_text(600);
    std::string streamed = dir + "streamed.zip";
    write_bytes(dir + "a.tap", text);
    run_tool({"zip", "-q9", "-", "a.tap"}, nullptr, streamed.c_str(), dir.c_str());
    std::vector<bytes> seeds = {
        our_zip(dir),
        file_bytes(streamed),
        gzip_of(text),
        rar4_stored({{"d", {}, true}, {"d\\a.tap", text}, {"b.z80", bytes(text.begin(), text.begin() + 100)}}),
        rar5_stored({{"d", {}, true}, {"d\\a.tap", text}, {"b.z80", bytes(text.begin(), text.begin() + 100)}}),
    };
    std::mt19937 rng(2024);
    for (size_t s = 0; s < seeds.size(); s++) {
        const bytes &seed = seeds[s];
        ASSERT_GT(seed.size(), 60u) << s;
        for (size_t cut = 0; cut < seed.size(); cut++) exercise(bytes(seed.begin(), seed.begin() + cut));
        for (int round = 0; round < 1500; round++) {
            bytes b = seed;
            int flips = 1 + rng() % 6;
            for (int f = 0; f < flips; f++) {
                size_t at = rng() % b.size();
                if (rng() % 3 == 0) b[at] = (uint8_t)rng();  // a whole byte, sizes and counts included
                else b[at] ^= (uint8_t)(1u << (rng() % 8));
            }
            exercise(b);
            if (s < 2 && round % 5 == 0) append_to(b, dir + "append.zip");
        }
    }
    // A NUL inside a directory name: the rewritten directory keeps its length.
    bytes nul = seeds[0];
    const uint8_t *first = (const uint8_t *)mem_find(nul.data(), nul.size(), "deflated.tap", 12);
    ASSERT_NE(first, nullptr);
    uint8_t *central = (uint8_t *)mem_find(first + 1, nul.size() - (size_t)(first + 1 - nul.data()), "deflated.tap", 12);
    ASSERT_NE(central, nullptr);
    central[3] = 0;
    append_to(nul, dir + "append.zip");
}

TEST(ArchiveHostile, NestedArchives)
{
    // Twenty layers of zip in gzip in RAR in zip ...: each layer opens and
    // yields the next one whole.
    std::string dir = fresh_folder("archive_nested");
    bytes layer = seed_text(300);
    std::vector<bytes> layers = {layer};
    struct tm t = {};
    t.tm_year = 100;
    t.tm_mday = 1;
    for (int depth = 0; depth < 20; depth++) {
        if (depth % 3 == 0) {
            std::string path = dir + "n.zip";
            zip_archive *z = zip_open(path.c_str(), "w");
            zip_append_data_dated(z, "inner", nullptr, layer.data(), layer.size(), 9, &t);
            zip_close(z);
            layer = file_bytes(path);
        } else if (depth % 3 == 1) {
            layer = gzip_of(layer);
        } else {
            layer = rar5_stored({{"inner", layer}});
        }
        layers.push_back(layer);
    }
    for (int depth = 20; depth > 0; depth--) {
        size_t n = 0;
        uint8_t *inner = nullptr;
        int kind = (depth - 1) % 3;
        if (kind == 0) {
            zip_archive *z = zip_open_memory(layer.data(), layer.size());
            inner = zip_extract(z, 0, &n);
            zip_close(z);
        } else if (kind == 1) {
            inner = gzip_unpack(layer.data(), layer.size(), &n);
        } else {
            inner = rar_unpack(layer.data(), layer.size(), &n);
        }
        ASSERT_NE(inner, nullptr) << depth;
        layer.assign(inner, inner + n);
        free(inner);
        EXPECT_EQ(layer, layers[depth - 1]);
        exercise(layer);
    }

    // A ZIP whose directory lists itself as its member: offsets pointing at
    // its own headers read as data with a wrong CRC, never as a loop.
    bytes self = layers[1];
    exercise(self);
    size_t cd = self.size() - 22 - 46 - 5;
    for (int i = 0; i < 4; i++) self[cd + 42 + i] = 0;  // local header offset 0: itself
    bytes twice = self;
    twice.insert(twice.begin(), self.begin(), self.end());
    exercise(twice);
}

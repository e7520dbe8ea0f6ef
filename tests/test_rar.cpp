// RAR access over stored RAR 4 and RAR 5 archives written by the test.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "archive_fixtures.h"
#include "host/file.h"
#include "media/rar.h"

// Builds small archives in memory, opens them through the RAR reader and compares names, sizes and
// contents with what went in. Tests that loop over rar_versions run the same checks on both
// formats, so a difference between the two parsers shows under the label of its version. The rest
// cover damaged contents, unusable names and data that is no archive.
static bytes text_bytes(const char *s) { return bytes(s, s + strlen(s)); }

typedef bytes (*rar_writer)(const std::vector<rar_member> &);
static const struct {
    const char *label;
    rar_writer write;
} rar_versions[] = {{"RAR 4", rar4_stored}, {"RAR 5", rar5_stored}};

TEST(Rar, ListsAndExtractsBothVersions)
{
    bytes tape(3000);
    // The factor 7 is odd, so the bytes run through 256 different values before repeating, and
    // shifted data would not compare equal.
    for (size_t i = 0; i < tape.size(); i++) tape[i] = (uint8_t)(i * 7);
    for (auto &v : rar_versions) {
        SCOPED_TRACE(v.label);
        // Entry 0 is a folder. Entry 1 is written with a backslash and must be listed with a
        // forward slash.
        bytes rar = v.write({{"games", {}, true}, {"games\\jet.tap", tape}, {"readme.txt", text_bytes("hello")}});
        rar_archive *r = rar_open_memory(rar.data(), rar.size());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(rar_count(r), 3);
        EXPECT_STREQ(rar_name(r, 1), "games/jet.tap");
        EXPECT_EQ(rar_is_file(r, 0), 0);
        EXPECT_EQ(rar_is_file(r, 1), 1);
        EXPECT_EQ(rar_size(r, 1), tape.size());
        EXPECT_EQ(rar_find(r, "readme.txt"), 2);
        EXPECT_EQ(rar_find(r, "README.TXT"), -1);
        EXPECT_EQ(strlen(rar_date(r, 1)), 19u);
        size_t n = 0;
        uint8_t *data = rar_extract(r, 1, &n);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(bytes(data, data + n), tape);
        // Reads one byte past the contents, so the buffer must hold at least n + 1 bytes.
        EXPECT_EQ(data[n], 0);  // terminated
        rar_free(r, data);
        EXPECT_EQ(rar_crc(r, 2), crc32_update(0, "hello", 5));
        EXPECT_EQ(rar_extract(r, 0, &n), nullptr);  // a folder
        EXPECT_EQ(rar_extract(r, 3, &n), nullptr);
        rar_close(r);
        // The handle is queried after closing, so rar_close must leave it readable with a count of
        // 0.
        EXPECT_EQ(rar_count(r), 0);

        // rar_unpack takes the first entry only: a folder first gives nothing.
        EXPECT_EQ(rar_unpack(rar.data(), rar.size(), &n), nullptr);
        bytes first = v.write({{"a.txt", text_bytes("first")}, {"b.txt", text_bytes("second")}});
        data = rar_unpack(first.data(), first.size(), &n);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(std::string((char *)data, n), "first");
        free(data);
    }
}

TEST(Rar, DamagedDataIsRefusedByItsCrc)
{
    for (auto &v : rar_versions) {
        SCOPED_TRACE(v.label);
        bytes rar = v.write({{"a.bin", text_bytes("abcdefgh")}, {"b.bin", text_bytes("12345678")}});
        // Stored members are not compressed, so their text can be found as it is in the archive.
        size_t at = (size_t)((uint8_t *)mem_find(rar.data(), rar.size(), "abcdefgh", 8) - rar.data());
        // Turns the 'd' of "abcdefgh" into 'e'. The headers stay intact, so the archive still
        // opens and only this entry fails.
        rar[at + 3] ^= 1;
        rar_archive *r = rar_open_memory(rar.data(), rar.size());
        ASSERT_NE(r, nullptr);
        size_t n;
        EXPECT_EQ(rar_extract(r, 0, &n), nullptr);
        uint8_t *b = rar_extract(r, 1, &n);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(std::string((char *)b, n), "12345678");
        free(b);
        EXPECT_EQ(rar_unpack(rar.data(), rar.size(), &n), nullptr);
        rar_close(r);
    }
}

TEST(Rar, NamesAreCutAtInvalidUtf8AndToTheBuffer)
{
    std::string long_name;
    for (int i = 0; i < 300; i++) long_name += "\xC3\xA9";  // 600 bytes of 'é'
    // The literals are split after \xFF because a hex escape would otherwise swallow the following
    // "cd" as more digits.
    bytes rar = rar4_stored({{"ab\xFF" "cd.tap", text_bytes("x")},
                             {"\xFF" "cd.tap", text_bytes("y")},
                             {long_name, text_bytes("z")}});
    rar_archive *r = rar_open_memory(rar.data(), rar.size());
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(rar_count(r), 3);
    EXPECT_STREQ(rar_name(r, 0), "ab");
    // With no valid byte before the bad one there is no name at all: null, not an empty string.
    EXPECT_EQ(rar_name(r, 1), nullptr);
    EXPECT_EQ(rar_find(r, "ab"), 0);
    const char *cut = rar_name(r, 2);
    ASSERT_NE(cut, nullptr);
    EXPECT_EQ(strlen(cut), 510u);  // whole two-byte characters within 511 bytes
    rar_close(r);
}

TEST(Rar, OpensByPathAndRefusesOtherData)
{
    bytes rar = rar5_stored({{"m.z80", text_bytes("snapshot")}});
    std::string path = testing::TempDir() + "rar_path.rar";
    ASSERT_TRUE(file_write(path.c_str(), rar.data(), rar.size()));
    rar_archive *r = rar_open(path.c_str(), "rb");
    ASSERT_EQ(r, &rar_archive_path);
    EXPECT_STREQ(rar_name(r, 0), "m.z80");
    rar_close(r);
    EXPECT_EQ(rar_open(path.c_str(), "wb"), nullptr);
    EXPECT_EQ(rar_open("/nonexistent/x.rar", "rb"), nullptr);
    // The 77 shows that a failed unpack leaves the caller's size alone.
    size_t n = 77;
    EXPECT_EQ(rar_unpack("Rar!", 4, &n), nullptr);
    EXPECT_EQ(n, 77u);
    EXPECT_EQ(rar_open_memory("PK\3\4 not rar", 12), nullptr);
    EXPECT_EQ(rar_open_memory(nullptr, 0), nullptr);
    // A null archive must be answered with fixed values, without reading through the pointer.
    EXPECT_EQ(rar_is_file(nullptr, 0), 1);
    EXPECT_STREQ(rar_date(nullptr, 0), "");
    unlink(path.c_str());
}

// Archive paths: member selection, the cache writer, the media extension list.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "archive_fixtures.h"
#include "media/archive_path.h"
#include "media/zip.h"

// Builds small ZIP and RAR files and reads members back through paths made of the archive file, a
// slash and a selector; later tests cover appending to a ZIP and matching extensions. This helper
// returns the member as text, or the word NULL when the read fails, so tables can compare both
// outcomes as strings. It also expects a zero byte after the data and frees the buffer, which the
// caller owns.
static std::string read_text(const std::string &path, const char **name = nullptr)
{
    size_t n = 0;
    uint8_t *data = archive_read(path.c_str(), &n, name);
    std::string out = data ? std::string((char *)data, n) : "NULL";
    if (data) EXPECT_EQ(data[n], 0);
    free(data);
    return out;
}

static bytes text_bytes(const char *s) { return bytes(s, s + strlen(s)); }

TEST(ArchivePath, MemberSelection)
{
    std::string dir = fresh_folder("archive_path");
    std::string zip = dir + "set.zip";
    // Each member holds its own name, so the text read back tells which one was chosen; the
    // writing order gives @0 to @3.
    for (const char *m : {"a.tap", "b.TAP", "c.z80", "me@home.tap"})
        ASSERT_EQ(archive_write_zip((zip + "/" + m).c_str(), m, strlen(m)), 1) << m;
    ASSERT_EQ(archive_write_zip((dir + "empty.zip/empty.tap").c_str(), "", 0), 1);
    write_bytes(dir + "set.rar", rar4_stored({{"a.tap", text_bytes("rar a")},
                                              {"b.TAP", text_bytes("rar b")},
                                              {"a.tap", text_bytes("rar a again")},
                                              {"c.z80", text_bytes("rar c")}}));
    struct {
        const char *path, *zip, *rar;
    } cases[] = {
        {"*", "me@home.tap", "rar c"},                 // the last member
        {"*.z80", "c.z80", "rar c"},
        {"*.tap", "me@home.tap", "rar a again"},
        {"*?.TAP", "me@home.tap", "rar a again"},
        {"?.tap*", "b.TAP", "rar a again"},            // last match, case ignored
        {"?.tap", "NULL", "NULL"},                     // no '*': an exact name
        {"@0", "a.tap", "rar a"},
        {"@2", "c.z80", "rar a again"},
        {"x@1", "b.TAP", "rar b"},                     // the number after the first '@'
        {"@99", "NULL", "NULL"},
        {"@-1", "NULL", "NULL"},
        {"@", "NULL", "NULL"},
        {"me@home.tap", "NULL", "NULL"},               // a name with '@' is read as an index
        {"a.tap", "a.tap", "rar a"},                   // exact: newest in a ZIP, first in a RAR
        {"A.TAP", "NULL", "NULL"},                     // exact names keep their case
        {"missing.tap", "NULL", "NULL"},
        {"*.dsk", "NULL", "NULL"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(read_text(zip + "/" + c.path), c.zip) << c.path;
        EXPECT_EQ(read_text(dir + "set.rar/" + c.path), c.rar) << c.path;
    }
    EXPECT_EQ(read_text(dir + "empty.zip/empty.tap"), "NULL");  // present but empty
    EXPECT_EQ(read_text(dir + "empty.zip/*"), "NULL");
    const char *name = nullptr;
    EXPECT_EQ(read_text(zip + "/?.tap*", &name), "b.TAP");
    // read_text has already freed the data, so the name must not point into that buffer.
    EXPECT_STREQ(name, "b.TAP");
    // Starts nonzero, and name still holds b.TAP, so the checks below show that a failed read
    // clears both.
    size_t n = 5;
    EXPECT_EQ(archive_read_zip((dir + "SET.ZIP/a.tap").c_str(), &n, &name), nullptr);
    EXPECT_EQ(archive_read_zip((dir + "set.ZIP/a.tap").c_str(), &n, &name), nullptr);  // markers keep their case
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(archive_read_zip((dir + "none.zip/a.tap").c_str(), &n, &name), nullptr);
}

TEST(ArchivePath, WriterAppendsAndTheNewestWins)
{
    std::string dir = fresh_folder("archive_write");
    std::string path = dir + "cache.zip/Game (1984).tzx";
    ASSERT_EQ(archive_write_zip(path.c_str(), "first", 5), 1);
    ASSERT_EQ(archive_write_zip(path.c_str(), "second", 6), 1);
    EXPECT_EQ(read_text(path), "second");
    EXPECT_EQ(read_text(dir + "cache.zip/@0"), "first");
    EXPECT_EQ(run_tool({"unzip", "-tq", dir + "cache.zip"}), 0);

    // No file of the member's name here: time 0, whose DOS year wraps.
    zip_archive *z = zip_open((dir + "cache.zip").c_str(), "r");
    ASSERT_NE(z, nullptr);
    std::string year = std::string(zip_date(z, 1)).substr(0, 4);
    // A DOS date keeps the year in seven bits counted from 1980. 1970 gives -10, which wraps to
    // 118 and reads as 2098; west of UTC time 0 is still in 1969, giving 117 and 2097.
    EXPECT_TRUE(year == "2098" || year == "2097") << year;
    zip_close(z);

    // The writer returns 0 for a path without a member part, an empty member name and a folder
    // that does not exist.
    EXPECT_EQ(archive_write_zip((dir + "cache.zip").c_str(), "x", 1), 0);
    EXPECT_EQ(archive_write_zip((dir + "cache.zip/").c_str(), "x", 1), 0);
    EXPECT_EQ(archive_write_zip((dir + "no/such/folder.zip/x").c_str(), "x", 1), 0);
}

TEST(ArchivePath, MediaExtensions)
{
    // at0 is the result for the whole list, at20 from ARCHIVE_EXT_LOADABLE on, so .fx counts only
    // in the first. The mere start of a listed extension, as .t is of .tap, must not match.
    struct {
        const char *name;
        int at0, at20;
    } cases[] = {
        {"game.TAP", 1, 1}, {"game.tzx", 1, 1}, {"shader.fx", 1, 0}, {"pal.pal", 1, 0},
        {"x.pok", 1, 0},    {"x.scr", 1, 0},    {"tune.ay", 1, 0},   {"x.gz", 1, 1},
        {"disk.$c", 1, 1},  {"disk.$b", 1, 1},  {"disk.$d", 1, 1},   {"disk.$e", 0, 0},
        {"x.t", 0, 0},      {"foo.", 0, 0},     {"x.ap", 0, 0},      {"x.tapx", 0, 0},
        {"x", 0, 0},        {"", 0, 0},         {"x.zip.txt", 0, 0}, {"dir.tap/file", 0, 0},
        {"a.b.rar", 1, 1},  {"x.Z80", 1, 1},    {"x.$", 0, 0},       {"x. ", 0, 0},
    };
    for (auto &c : cases) {
        EXPECT_EQ(archive_is_media_ext(c.name, 0), c.at0) << c.name;
        EXPECT_EQ(archive_is_media_ext(c.name, ARCHIVE_EXT_LOADABLE), c.at20) << c.name;
    }
    EXPECT_EQ(archive_is_media_ext(nullptr, 0), 0);
    // The constant is a character offset into the list and must land on .gz, so a change to the
    // entries before it has to move it too.
    EXPECT_EQ(std::string(ARCHIVE_MEDIA_EXTS).substr(ARCHIVE_EXT_LOADABLE, 4), ".gz ");
}

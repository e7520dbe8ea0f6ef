// Items appended to an executable: the reader over made-up files, the
// layout a standalone executable is written in (with and without an item
// already carried), the catalogue test of an item, and MAKE's files.
#include <gtest/gtest.h>

#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/payload.h"
#include "archive_fixtures.h"
#include "catalogue_fixture.h"

namespace {

// The marker as a string built with its explicit length, since payload_marker fills a plain byte
// array with no terminating zero.
std::string marker()
{
    uint8_t m[PAYLOAD_MARKER_SIZE];
    payload_marker(m);
    return std::string((const char *)m, PAYLOAD_MARKER_SIZE);
}

// The items a file holds, as the reader gives them, up to the first missing one.
std::vector<std::string> items(const std::string &file)
{
    std::vector<std::string> out;
    for (int n = 0; n < 16; n++) {
        // A value no case here produces, so the check for 0 below proves that the reader clears
        // the size when it finds nothing.
        size_t size = 12345;
        const uint8_t *item = payload_item((const uint8_t *)file.data(), file.size(), n, &size);
        if (!item) {
            EXPECT_EQ(size, 0u) << n;
            break;
        }
        // The item points into the file's own bytes, so both its ends must lie within them.
        EXPECT_GE(item, (const uint8_t *)file.data());
        EXPECT_LE(item + size, (const uint8_t *)file.data() + file.size());
        out.push_back(std::string((const char *)item, size));
    }
    return out;
}

std::string str(const bytes &b) { return std::string(b.begin(), b.end()); }

// A file that cannot be opened reads as an empty string, so callers cannot tell missing from
// empty.
std::string read_file(const std::string &path)
{
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

// The ASSERT leaves only this helper, not the calling test, and it needs a function that returns
// void.
void write_file(const std::string &path, const std::string &data)
{
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
}

}  // namespace

TEST(Payload, MarkerIsMadeAtRunTime)
{
    // Joined at run time from two literals: written whole, the marker would stand in this
    // program's own image, where a later test expects no item.
    EXPECT_EQ(marker(), std::string("Vorlunex") + "EmBeDdEd");
}

TEST(Payload, ItemsOfMadeUpFiles)
{
    // The literal is split after \x7F because a hex escape takes in every hex digit that follows,
    // and the E of ELF is one.
    const std::string M = marker(), image = "\x7F" "ELF image bytes " + std::string(300, '\x90');
    // An item followed by another marker ends one byte before it, the last byte being filler; the
    // last item runs to the end of the file. With "CATALOGUE" + "F" between two markers the gap is
    // 10 bytes and the item 9. A gap of 1 leaves 0 bytes, which counts as missing, and so does a
    // gap of 0.
    const struct {
        const char *what;
        std::string file;
        std::vector<std::string> items;
    } cases[] = {
        {"nothing appended", image, {}},
        {"shorter than a marker", "Vorlunex", {}},
        {"an empty file", "", {}},
        {"one item, read to the end", image + M + "GAME DATA", {"GAME DATA"}},
        {"two items: the first one byte short", image + M + "CATALOGUE" + "F" + M + "GAME", {"CATALOGUE", "GAME"}},
        {"three items", image + M + "a1" + "F" + M + "b22" + "F" + M + "c333", {"a1", "b22", "c333"}},
        {"adjacent markers: an empty item ends the list", image + M + M + "GAME", {}},
        {"markers one byte apart: empty", image + M + "x" + M + "GAME", {}},
        {"markers two bytes apart: one byte", image + M + "xF" + M + "GAME", {"x", "GAME"}},
        {"a marker at the very end", image + M, {}},
        {"a marker at the start", M + "ITEM", {"ITEM"}},
        {"part of a marker at the end", image + M + "GAME" + M.substr(0, 15), {"GAME" + M.substr(0, 15)}},
    };
    for (const auto &c : cases) EXPECT_EQ(items(c.file), c.items) << c.what;

    // Past the empty item the scan can still reach later ones by number.
    std::string adjacent = image + M + M + "GAME";
    size_t size = 99;
    // Numbers count markers, not items with content: number 0 is the empty gap between the two
    // markers, number 1 is GAME. That is why items() gives an empty list for this same layout.
    const uint8_t *second = payload_item((const uint8_t *)adjacent.data(), adjacent.size(), 1, &size);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::string((const char *)second, size), "GAME");
    EXPECT_EQ(payload_item((const uint8_t *)adjacent.data(), adjacent.size(), -1, &size), nullptr);
    EXPECT_EQ(size, 0u);
    // A null file gives no item even with a size that is not zero.
    EXPECT_EQ(payload_item(NULL, 100, 0, &size), nullptr);
}

TEST(Payload, TheRunningProgramCarriesNothing)
{
    // Starts at a value other than 0, so that the check below shows it was cleared.
    size_t size = 99;
    EXPECT_EQ(exe_payload_find(0, &size), nullptr);
    EXPECT_EQ(size, 0u);
    size_t image = 0;
    const uint8_t *bytes = exe_image(&image);
    ASSERT_NE(bytes, nullptr);
    EXPECT_GT(image, 1000u);
    EXPECT_EQ(memcmp(bytes, "\x7F" "ELF", 4), 0);
}

TEST_F(CatalogueTest, CatalogueAndGameInEitherOrder)
{
    const std::string text = catalogue_record("123|1984|Elite||Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|");
    const std::string catalogue = str(gzip_member(bytes(text.begin(), text.end()), "Vorlunex.db"));
    const std::string game = "\x13\x00\x00" "A TAPE FILE" + std::string(40, 'g');
    const std::string image = "\x7F" "ELF" + std::string(500, 'p');
    EXPECT_TRUE(payload_is_catalogue((const uint8_t *)catalogue.data(), catalogue.size()));
    EXPECT_FALSE(payload_is_catalogue((const uint8_t *)game.data(), game.size()));

    // A program carrying a catalogue makes a standalone game: the filler
    // keeps the catalogue whole.
    size_t with_size = 0, both_size = 0;
    std::string carrying = image + marker() + catalogue;
    // The result is a new buffer that the caller releases with free().
    uint8_t *both = payload_build((const uint8_t *)carrying.data(), carrying.size(), (const uint8_t *)game.data(),
                                  game.size(), &both_size);
    ASSERT_NE(both, nullptr);
    std::string made((const char *)both, both_size);
    free(both);
    // The zero byte is the filler. The reader drops the byte before a following marker, so without
    // it the gzip member would lose its last byte.
    EXPECT_EQ(made, carrying + '\0' + marker() + game);
    std::vector<std::string> got = items(made);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], catalogue);
    EXPECT_EQ(got[1], game);
    EXPECT_TRUE(payload_is_catalogue((const uint8_t *)got[0].data(), got[0].size()));
    EXPECT_FALSE(payload_is_catalogue((const uint8_t *)got[1].data(), got[1].size()));
    EXPECT_EQ(zxdb_load(got[0].data(), got[0].size()), 1);
    // Clears the loaded catalogue, so that the second load further down starts from nothing.
    zxdb_reset();

    // A catalogue behind a game is still one.
    uint8_t *after = payload_build((const uint8_t *)(image + marker() + game).data(), image.size() + 16 + game.size(),
                                   (const uint8_t *)catalogue.data(), catalogue.size(), &with_size);
    ASSERT_NE(after, nullptr);
    got = items(std::string((const char *)after, with_size));
    free(after);
    ASSERT_EQ(got.size(), 2u);
    // The game comes back whole, so the filler is added after any item already carried, not just
    // after a catalogue.
    EXPECT_EQ(got[0], game);
    EXPECT_EQ(got[1], catalogue);
    EXPECT_EQ(zxdb_load(got[1].data(), got[1].size()), 1);

    // A plain program: no filler.
    uint8_t *plain = payload_build((const uint8_t *)image.data(), image.size(), (const uint8_t *)game.data(),
                                   game.size(), &with_size);
    ASSERT_NE(plain, nullptr);
    // The marker follows the image directly: no item stands before it that could lose a byte.
    EXPECT_EQ(std::string((const char *)plain, with_size), image + marker() + game);
    free(plain);
}

TEST(Payload, MakeWritesFourPrograms)
{
    // The process number keeps test runs at the same time apart; the closing slash lets file names
    // be appended directly.
    std::string dir = testing::TempDir() + "payload." + std::to_string(getpid()) + "/";
    mkdir(dir.c_str(), 0755);
    const std::string game = "\x13\x00\x00\x00MARKER  " + std::string(100, 't');
    write_file(dir + "game.tap", game);
    write_file(dir + "empty.tap", "");
    size_t image_size = 0;
    const uint8_t *image = exe_image(&image_size);
    const std::string program((const char *)image, image_size);
    // umask can only be read by setting it, so it is set and put straight back. The mode check
    // below needs it: 0755 with a mask of 022 stays 0755, with 077 it becomes 0700.
    mode_t mask = umask(022);
    umask(mask);

    const char *message = payload_make((dir + "game.tap").c_str());
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, "<\x04Success\n\n\x05game.tap.run\x07 saved. Place any\n\x05game.tap.ico\x07 file next to it,\n"
                          "optionally.");
    // The four programs hold the same bytes and differ only in name; the message above mentions
    // just the first.
    for (const char *name : {"game.tap.run", "game.tap-CRT.run", "game.tap-CRT-RF.run", "game.tap-RF.run"}) {
        std::string path = dir + name;
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0755u & ~mask) << name;
        // Compared with == inside EXPECT_TRUE so that a failure does not print two whole
        // executables.
        EXPECT_TRUE(read_file(path) == program + marker() + game) << name;
        unlink(path.c_str());
    }

    // A name with '%' is shown as it is.
    write_file(dir + "100%s.tap", game);
    message = payload_make((dir + "100%s.tap").c_str());
    ASSERT_NE(message, nullptr);
    // strstr takes no format, so this looks for two percent signs: the message carries the sign
    // doubled, which printf-style formatting turns back into one. The literal is split because
    // \x05 would otherwise take in the digits 100.
    EXPECT_NE(strstr(message, "\x05" "100%%s.tap.run\x07"), nullptr) << message;
    EXPECT_NE(strstr(message, "\x05" "100%%s.tap.ico\x07"), nullptr) << message;

    // An empty game writes nothing and says nothing; a missing one says so.
    EXPECT_EQ(payload_make((dir + "empty.tap").c_str()), nullptr);
    // No output file may be left behind, not even an empty one.
    EXPECT_NE(access((dir + "empty.tap.run").c_str(), F_OK), 0);
    EXPECT_STREQ(payload_make((dir + "missing.tap").c_str()), "<\x02Oops!\x07\n\nCannot read input file");
    EXPECT_NE(access((dir + "missing.tap.run").c_str(), F_OK), 0);

    // A folder it cannot write to.
    std::string locked = dir + "locked/";
    mkdir(locked.c_str(), 0755);
    write_file(locked + "game.tap", game);
    // Locked only after the game is written, so the input can be read and creating the output is
    // the step that fails.
    chmod(locked.c_str(), 0555);
    if (access(locked.c_str(), W_OK) != 0) {   // root writes anyway
        EXPECT_STREQ(payload_make((locked + "game.tap").c_str()), "<\x02Oops!\x07\n\nCannot create output executable.");
    }
    // Write permission has to return first, or rm could not delete the file inside the folder.
    chmod(locked.c_str(), 0755);
    run_tool({"rm", "-rf", dir});
}

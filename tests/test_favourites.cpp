// Favourites (the 65,536-word table and its file) and local sidecars.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "catalogue/fav.h"
#include "folder_fixture.h"
#include "host/datafolder.h"
#include "host/file.h"

namespace {

struct Favourites : FolderTest {
    void SetUp() override
    {
        FolderTest::SetUp();
        fav_reset();
    }
    void TearDown() override
    {
        fav_reset();
        FolderTest::TearDown();
    }
    static std::string words(std::initializer_list<int> w)
    {
        std::string b;
        for (int v : w) b += (char)(v & 0xFF), b += (char)(v >> 8);
        return b;
    }
};

TEST_F(Favourites, NoFileReadsZeroAndTheFirstChangeWritesTheWholeTable)
{
    folder(".Vorlunex");
    EXPECT_EQ(fav_get(1), 0);
    EXPECT_EQ(fav_get(65535), 0);
    EXPECT_FALSE(exists(FAV_PATH));
    EXPECT_EQ(fav_set(1234, 0x0031), 0x0031);
    std::string file = get(FAV_PATH);
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ((uint8_t)file[2 * 1234], 0x31);
    EXPECT_EQ(file.find_first_not_of('\0', 0), 2u * 1234);
    // A second run reads it back.
    fav_reset();
    EXPECT_EQ(fav_get(1234), 0x31);
}

TEST_F(Favourites, SettingTheSameWordDoesNotTouchTheFile)
{
    folder(".Vorlunex");
    fav_set(7, 1);
    struct stat before;
    ASSERT_EQ(stat(FAV_PATH, &before), 0);
    EXPECT_EQ(fav_set(7, 1), 1);
    struct stat after;
    ASSERT_EQ(stat(FAV_PATH, &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino);   // not replaced (a write renames a new file over it)
    fav_set(7, 0);
    ASSERT_EQ(stat(FAV_PATH, &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino);
}

TEST_F(Favourites, ShortAndOverlongFiles)
{
    folder(".Vorlunex");
    // 100 bytes fill words 0 to 49.
    std::string hundred;
    for (int i = 0; i < 50; i++) hundred += words({0x100 + i});
    put(FAV_PATH, hundred);
    EXPECT_EQ(fav_get(1), 0x101);
    EXPECT_EQ(fav_get(49), 0x100 + 49);
    EXPECT_EQ(fav_get(50), 0);
    // A file longer than the table is read only that far.
    fav_reset();
    std::string longer(200000, '\x55');
    put(FAV_PATH, longer);
    EXPECT_EQ(fav_get(65535), 0x5555);
    fav_set(2, 0x0001);
    EXPECT_EQ(get(FAV_PATH).size(), 131072u);
}

TEST_F(Favourites, IdsOutsideTheCatalogueRangeStoreNothing)
{
    folder(".Vorlunex");
    for (int id : {0, -1, 65536, 1 << 30}) {
        EXPECT_EQ(fav_set(id, 0x31), 0x31) << id;
        EXPECT_EQ(fav_get(id), 0) << id;
    }
    EXPECT_FALSE(exists(FAV_PATH));
}

TEST_F(Favourites, AFailedWriteKeepsTheValueInMemory)
{
    // The data folder is a file: nothing can be written under it.
    put(".Vorlunex", "not a folder");
    EXPECT_EQ(fav_set(10, 0x21), 0x21);
    EXPECT_EQ(fav_get(10), 0x21);
    EXPECT_EQ(fav_save(), 0);
}

TEST_F(Favourites, AMissingDataFolderIsMadeForTheFirstBookmark)
{
    fav_set(3, 1);
    EXPECT_EQ(get(FAV_PATH).size(), 131072u);
}

TEST_F(Favourites, TheTableFollowsAMovedDataFolder)
{
    folder(".Vorlunex");
    put(".Vorlunex/Vorlunex.fav", words({0, 7}));
    data_folder_set(at("moved/vorlunex").c_str());
    EXPECT_EQ(fav_get(1), 0) << "the work folder's file is not the moved folder's";
    fav_set(2, 1);
    data_folder_set(NULL);
    EXPECT_EQ(get("moved/vorlunex/Vorlunex.fav").size(), 131072u);
    EXPECT_EQ(get(FAV_PATH), words({0, 7}));
}

TEST_F(Favourites, CompatibilityStatesCycle)
{
    // A click moves 0 -> 3 -> 2 -> 1 -> 0.
    EXPECT_EQ(fav_state_next(0), 3);
    EXPECT_EQ(fav_state_next(3), 2);
    EXPECT_EQ(fav_state_next(2), 1);
    EXPECT_EQ(fav_state_next(1), 0);
}

TEST_F(Favourites, Sidecars)
{
    put("game.tap", "tape");
    EXPECT_EQ(sidecar_read(at("game.tap").c_str()), 0);   // none
    put("game.tap.db", "16899");                          // 66 x 256 + 3: bookmarked, good
    int v = sidecar_read(at("game.tap").c_str());
    EXPECT_EQ(v >> 8, SIDECAR_BOOKMARK);
    EXPECT_EQ(v & 0x7F, FAV_GOOD);
    EXPECT_EQ(sidecar_write(at("game.tap").c_str(), 66 * 256 + 1), 1);
    EXPECT_EQ(get("game.tap.db"), "16897");
    put("junk.tap.db", "twelve");
    EXPECT_EQ(sidecar_read(at("junk.tap").c_str()), 0);
}

TEST_F(Favourites, SidecarsAreReadFromTheirFirstBytesOnly)
{
    // A large file that merely ends in ".db": its number is read from the
    // start and nothing beyond the first 16 bytes.
    std::string big = "3" + std::string(1 << 20, ' ') + "7";
    put("huge.db", big);
    EXPECT_EQ(db_read_path(at("huge.db").c_str()), 3);
    folder("dir.db");
    EXPECT_EQ(db_read_path(at("dir.db").c_str()), 0);
    ASSERT_EQ(mkfifo(at("pipe.db").c_str(), 0644), 0);
    EXPECT_EQ(db_read_path(at("pipe.db").c_str()), 0);   // not opened for reading: no wait
}

}  // namespace

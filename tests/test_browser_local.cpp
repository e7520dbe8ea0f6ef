// The browser's local screen: the folder scan with its sidecars and totals,
// filter terms, bookmark and compatibility marks, renaming, the parent row
// and the frame's first scan without a catalogue.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "host/log.h"
#include "host/text.h"

namespace {

std::string &logged()
{
    static std::string text;
    return text;
}
int log_printf_capture(const char *format, va_list args)
{
    char line[4096];
    int n = vsnprintf(line, sizeof line, format, args);
    logged() += line;
    return n;
}

struct LocalBrowser : BrowserTest {
    void SetUp() override
    {
        BrowserTest::SetUp();
        logged().clear();
        log_set_hooks(NULL, log_printf_capture);
        browser_open = 1;
    }
    void TearDown() override
    {
        log_set_hooks(NULL, NULL);
        BrowserTest::TearDown();
    }
    std::vector<std::string> rows()
    {
        std::vector<std::string> out;
        for (int i = 0; i < browser_local_count; i++) {
            std::string p = browser_local_paths[i];
            out.push_back(p.compare(0, dir.size(), dir) == 0 ? p.substr(dir.size()) : p);
        }
        return out;
    }
    void scan(const std::string &sub = "") { browser_scan_folder((dir + sub).c_str()); }
};

using V = std::vector<std::string>;

TEST_F(LocalBrowser, TheScanListsTheParentFoldersAndGameFiles)
{
    folder("zdir");
    folder("Adir");
    put("b.tap", "t");
    put("A.tzx", "t");
    put("notes.txt", "t");
    put("b.tap.db", "3");
    put("lost.db", "2");
    put("other.DB", "257");   // low byte 1: a failing file
    scan();
    EXPECT_EQ(rows(), (V{"/../", "/Adir/", "/zdir/", "/A.tzx", "/b.tap"}));
    EXPECT_EQ(browser_local_values[4], 3);
    EXPECT_EQ(browser_local_values[3], 0);
    EXPECT_EQ(browser_local_totals[0], 1);   // fail
    EXPECT_EQ(browser_local_totals[1], 1);   // good
    EXPECT_EQ(browser_local_totals[2], 1);   // warn
    EXPECT_EQ(browser_local_games(), 4);
    EXPECT_STREQ(browser_local_folder, dir.c_str());
    EXPECT_NE(logged().find("scanning `" + dir + "` folder...\n5 games\n"), std::string::npos) << logged();
    EXPECT_STREQ(ZX_FOLDER, dir.c_str());
}

TEST_F(LocalBrowser, FilterTermsKeepMatchingFilesAndEveryFolder)
{
    folder("sub");
    put("Dizzy1.tap", "t");
    put("dizzy2.tzx", "t");
    put("other.tap", "t");
    browser_filter_add("dizzy");
    scan();
    EXPECT_EQ(rows(), (V{"/../", "/sub/", "/Dizzy1.tap", "/dizzy2.tzx"}));
    // Removing the term rescans the folder on the next frame.
    browser_filters_clear();
    browser_flags |= BROWSER_REFILTER_LOCAL;
    d.frame();
    EXPECT_EQ(rows(), (V{"/../", "/sub/", "/Dizzy1.tap", "/dizzy2.tzx", "/other.tap"}));
}

TEST_F(LocalBrowser, SidecarStatesShowInTheirColoursAndKeysRewriteThem)
{
    put("game.tap", "t");
    put("game.tap.db", "3");
    scan();
    d.frame();
    // Row 1 (the game) in green.
    auto greens = [&] {
        int n = 0;
        for (int x = 0; x < 200; x++)
            for (int y = 26 + 11; y < 26 + 22; y++) n += tigr_to_u32(tigrGet(d.layer, x, y)) == tigr_to_u32(tigrRGB(0, 255, 0));
        return n;
    };
    EXPECT_GT(greens(), 20);
    d.key(KEY_DOWN);
    ASSERT_EQ(browser_selection, 1);
    d.key(KEY_SPACE);
    EXPECT_EQ(get("game.tap.db"), std::to_string(66 * 256 + 3));
    d.key(KEY_SPACE, true);   // good -> warn
    EXPECT_EQ(get("game.tap.db"), std::to_string(66 * 256 + 2));
    d.key(KEY_SPACE);
    EXPECT_EQ(get("game.tap.db"), "2");
    // Bit 7 is dropped when the value is written again.
    put("game.tap.db", "131");
    scan();
    browser_selection = 1;
    d.key(KEY_SPACE);
    EXPECT_EQ(get("game.tap.db"), std::to_string(66 * 256 + 3));
    // The parent and folders take no marks.
    browser_selection = 0;
    d.key(KEY_SPACE);
    EXPECT_FALSE(exists("../.db"));
}

TEST_F(LocalBrowser, RenamingTakesTheSidecarAlong)
{
    put("game.tap", "tape");
    put("game.tap.db", "3");
    put("other.tap", "t");
    scan();
    d.answer_box = "game2.tap";
    browser_selection = 1;
    d.key(KEY_F1 + 1);
    ASSERT_EQ(d.boxes.size(), 1u);
    EXPECT_EQ(d.boxes[0], "Rename|Rename file to...|game.tap");
    EXPECT_EQ(get("game2.tap"), "tape");
    EXPECT_EQ(get("game2.tap.db"), "3");
    EXPECT_FALSE(exists("game.tap"));
    EXPECT_FALSE(exists("game.tap.db"));
    EXPECT_EQ(rows()[1], "/game2.tap");
}

TEST_F(LocalBrowser, RenamesThatAreRefused)
{
    put("game.tap", "tape");
    put("game.tap.db", "3");
    put("other.tap", "t");
    put("taken.tap.db", "1");
    scan();
    const char *refused[] = {"a/b.tap", "a\\b.tap", "", ".", "..", "other.tap", "taken.tap", "game.tap"};
    for (const char *name : refused) {
        EXPECT_EQ(browser_local_rename(1, name), 0) << name;
        EXPECT_EQ(get("game.tap"), "tape") << name;
        EXPECT_EQ(get("game.tap.db"), "3") << name;
        EXPECT_EQ(get("other.tap"), "t") << name;
    }
    EXPECT_EQ(browser_local_rename(0, "up"), 0);   // the parent row
    // A name the file takes but its sidecar cannot (one character too long
    // for ".db"): the file is put back.
    std::string longest(251, 'n');
    longest += ".tap";   // 255 characters: the sidecar's name would be 258
    EXPECT_EQ(browser_local_rename(1, longest.c_str()), 0);
    EXPECT_EQ(get("game.tap"), "tape");
    EXPECT_EQ(get("game.tap.db"), "3");
    EXPECT_FALSE(exists(longest));
    // Without a sidecar only the file moves.
    EXPECT_EQ(browser_local_rename(2, "plain.tap"), 1);
    EXPECT_EQ(get("plain.tap"), "t");
    EXPECT_FALSE(exists("plain.tap.db"));
}

TEST_F(LocalBrowser, BackspaceGoesToTheParentAndThePathStaysNormalised)
{
    folder("a");
    folder("a/b");
    put("a/b/deep.tap", "t");
    scan("/a/b");
    EXPECT_EQ(rows()[1], "/a/b/deep.tap");
    for (int i = 0; i < 40; i++) {
        d.pressed.insert(KEY_BACKSPACE);
        d.frame();
        d.frame();
        ASSERT_LT(strlen(browser_local_folder), 200u);
    }
    EXPECT_STREQ(browser_local_folder, "/");
    EXPECT_STREQ(browser_local_paths[0], "/../");
    // Down again: a folder row picked scans it.
    scan();
    folder("c");
    scan();
    browser_selection = 2;   // parent, a/, c/
    d.key(KEY_RETURN);
    EXPECT_EQ(std::string(browser_local_folder), dir + "/c");
}

TEST_F(LocalBrowser, AFolderPathThatDoesNotFitIsRefused)
{
    put("x.tap", "t");
    scan();
    std::string deep = dir;
    while (deep.size() <= BROWSER_FOLDER_MAX) {
        deep += "/" + std::string(40, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
    }
    logged().clear();
    browser_scan_folder(deep.c_str());
    EXPECT_EQ(rows(), (V{"/../", "/x.tap"}));   // the list as it was
    EXPECT_NE(logged().find("longer than 259 characters"), std::string::npos) << logged();
}

TEST_F(LocalBrowser, PickingAFileHandsItToTheCaller)
{
    put("one.tap", "t");
    put("two.z80", "t");
    scan();
    browser_selection = 2;
    d.pressed.insert(KEY_RETURN);
    const char *r = d.frame();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), dir + "/two.z80");
    // A click on the name picks it too.
    d.frame();
    r = d.click(110, 26 + 11 + 4);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(std::string(r), dir + "/one.tap");
}

TEST_F(LocalBrowser, WithoutACatalogueTheFirstPassScansOnce)
{
    settings_set_string(&ZX_FOLDER, dir.c_str());
    put("readme.txt", "no games here");
    EXPECT_EQ(d.frame(), nullptr);
    EXPECT_NE(logged().find("s rescan\n"), std::string::npos) << logged();
    EXPECT_EQ(browser_local_count, 1);   // the parent row alone
    logged().clear();
    d.frame();
    d.frame();
    EXPECT_EQ(logged().find("rescan"), std::string::npos);
    // Nothing to show: nothing drawn.
    int drawn = 0;
    for (int i = 0; i < d.layer->w * d.layer->h; i++) drawn += tigr_to_u32(d.layer->pix[i]) != 0;
    EXPECT_EQ(drawn, 0);
    // A folder with games is shown (and the browser opens on it).
    put("game.tap", "t");
    scan();
    d.frame();
    drawn = 0;
    for (int i = 0; i < d.layer->w * d.layer->h; i++) drawn += tigr_to_u32(d.layer->pix[i]) != 0;
    EXPECT_GT(drawn, 100);

    // An empty folder setting scans the work folder.
    browser_local_forget();
    settings_set_string(&ZX_FOLDER, "");
    d.frame();
    EXPECT_EQ(browser_local_games(), 1);
    EXPECT_EQ(std::string(browser_local_folder), dir);
}

}  // namespace

// The deck's column for the loaded catalogue entry (rows, tooltips, the link,
// the media toggles and the overlay pictures they show, from files already in
// the title's cache), the browser's plug points of the shell (the about box's
// share of the local library) and the GAME and SCAN commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/app.h"
#include "app/browser_shell.h"
#include "app/commands.h"
#include "app/deck_entry.h"
#include "app/shell_hooks.h"
#include "app/ui_compose.h"
#include "catalogue/browser.h"
#include "catalogue/zoom.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue_fixture.h"
#include "folder_fixture.h"
#include "picture_fixture.h"
#include "host/bitmap.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/input.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "host/text.h"
#include "host/window.h"
#include "machine/display.h"
#include "media/archive_path.h"
#include "media/loader.h"

namespace {

const int X0 = 5, Y0 = 35;   // the column's anchor when the panel is in

struct DeckEntry : FolderTest {
    zxdb_entry *entry = nullptr;
    std::vector<std::string> posts;
    void SetUp() override
    {
        FolderTest::SetUp();
        settings_defaults();
        settings_set_string(&ZX_SITE, "http://127.0.0.1:9");   // a miss fails at once
        app_window = tigrBitmap(384, 303);
        ASSERT_EQ(ui_layers_create(), 1);
        menu_clear(NULL);
        command_clear();
        overlay_shown = 0;
        app_zoom_view_reset_hook = zoom_view_reset;
    }
    void TearDown() override
    {
        media_entry = NULL;
        if (entry) {
            zxdb_entry_free(entry);
            delete entry;
        }
        menu_clear(NULL);
        command_clear();
        overlay_shown = 0;
        app_zoom_view_reset_hook = NULL;
        browser_local_forget();
        bitmap_free(app_window);
        app_window = NULL;
        FolderTest::TearDown();
    }
    // The entry of the record is the loaded media's; its files are put into
    // the title's cache archive.
    void load(const std::string &record, const std::vector<std::pair<std::string, std::string>> &files = {})
    {
        entry = new zxdb_entry;
        zxdb_entry_parse(entry, record.c_str());
        for (const auto &f : files) {
            const char *member = zxdb_cache_path(entry, f.first.c_str());
            ASSERT_NE(member, nullptr);
            mkdir(".Vorlunex", 0755);
            mkdir(std::string(member, strlen(".Vorlunex/L")).c_str(), 0755);
            ASSERT_TRUE(archive_write_zip(member, f.second.data(), f.second.size()));
        }
        media_entry = entry;
    }
    // One pass of the column with the pointer at (x, y); clicked: a button
    // went up there in this pass.
    void pass(int x, int y, bool clicked = false)
    {
        ui_tooltip(NULL);
        ui.mouse_x = x, ui.mouse_y = y;
        ui.left = ui.right = ui.buttons = 0;
        ui_prev_buttons = clicked ? 1 : 0;
        ui.click = clicked;
        ui_at(ui_layer, X0, Y0);
        deck_entry_column(X0, Y0);
        if (app_command) {
            posts.push_back(std::string(command_word_text(app_command)) + " " + (app_command_arg ? app_command_arg : ""));
            command_clear();
        }
    }
    static const char *command_word_text(int w)
    {
        static char s[5];
        int n = 0;
        for (int shift = 24; shift >= 0; shift -= 8)
            if ((w >> shift) & 0xFF) s[n++] = (char)((w >> shift) & 0xFF);
        s[n] = 0;
        return s;
    }
    std::string tooltip_of_row(int row)
    {
        pass(X0 + 3, Y0 + 12 * row + 3);
        return ui_tooltip_text();
    }
    void click_row(int row) { pass(X0 + 3, Y0 + 12 * row + 3, true); }
};

const char *kFull =
    "61001|1984|Kite Runner|Kite Race|Kappa Soft|A03,ZX-Spectrum 48K|7.5|7Arcade Game: Action|#Space#Trade\r\n"
    "@CKira Coder\r\n"
    "/pub/k/run.tap.zip|0|8|Tape image\r\n";

TEST_F(DeckEntry, RowsAndTheirTooltips)
{
    load(kFull);
    const char *want[] = {"- 61001 -", "- Kite Runner -", "- Kite Race -", "- 1984 -", "- Kappa Soft -",
                          "- Arcade Game: Action -", "- 7.5 -", "- Code: Kira Coder -", "\nSpace\nTrade",
                          "- ZX-Spectrum 48K -", "- Select media -"};
    for (int r = 0; r < (int)(sizeof want / sizeof *want); r++) EXPECT_EQ(tooltip_of_row(r), want[r]) << r;
    click_row(10);
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0], "LIST #61001");
    // The link glyph beside "ZXDB": the title's page, opened by a click.
    pass(X0 + 4 * 7 + 4, Y0 + 3);
    EXPECT_STREQ(ui_tooltip_text(), "- Visit game page -\nhttp://127.0.0.1:9/entry/61001");
    pass(X0 + 4 * 7 + 4, Y0 + 3, true);
    EXPECT_EQ(posts.back(), "LINK http://127.0.0.1:9/entry/61001");
    // No toggles: the entry has none of their files.
    EXPECT_EQ(tooltip_of_row(11), "");
}

TEST_F(DeckEntry, ShortEntriesAndLongCredits)
{
    std::string authors;
    for (int i = 1; i <= 10; i++) authors += std::string("@") + "ACDGMSTVWX"[i - 1] + "Person " + std::to_string(i);
    load("7|1990|Plain|||A03,ZX-Spectrum 48K|||\r\n" + authors + "\r\n");
    // No alias, score or tags; ten authors make a team of nine.
    EXPECT_EQ(tooltip_of_row(1), "- Plain -");
    EXPECT_EQ(tooltip_of_row(2), "- 1990 -");
    EXPECT_EQ(tooltip_of_row(5),
              "- Credits -\nInlay: Person 1\nCode: Person 2\nDesign: Person 3\nGraphics: Person 4\nMusic: Person 5\n"
              "Screen: Person 6\nTranslation: Person 7\nLevels: Person 8\nStory Writing: Person 9\n");
    EXPECT_EQ(tooltip_of_row(6), "- ZX-Spectrum 48K -");
    // Without an entry the column is empty.
    media_entry = NULL;
    EXPECT_EQ(tooltip_of_row(0), "");
}

TEST_F(DeckEntry, TogglesShowTheTitlesFilesAndOnlyPicturesVeilTheScreen)
{
    std::string lines = "/pub/k/inlay.jpg|0|5|Inlay - Front\r\n/pub/k/screen.scr|0|1|Loading screen\r\n"
                        "/pub/k/music.ay|0|23|Ripped in-game/theme music in AY format\r\n"
                        "/pub/k/bonus.mp3|0|27|Bonus soundtrack(s) in MP3 format\r\n"
                        "/pub/k/cheat.pok|0|74|POK pokes file\r\n/pub/k/map.png|0|31|Game map\r\n"
                        "/pub/k/manual.txt|0|28|Instructions\r\n";
    load("61002|1984|Toggle Test||Soft|A03,ZX-Spectrum 48K|||\r\n" + lines,
         {{"/pub/k/inlay.jpg", "this is no picture"}, {"/pub/k/map.png", random_png(300, 200, 1)},
          {"/pub/k/screen.scr", std::string(6912, '\x55')}, {"/pub/k/manual.txt", "Read me\tfirst.\n"}});
    // Rows: ZXDB, Title, Year, Brand, Genre, Model, Media, then the toggles.
    const char *tips[] = {"- Toggle Inlay -", "- Toggle Screen$ -", "- Toggle Music Tracks -",
                          "- Toggle Bonus Track(s) -", "- Enable Cheats -", "- Toggle Game Map -",
                          "- Toggle Instructions -"};
    for (int i = 0; i < 7; i++) EXPECT_EQ(tooltip_of_row(7 + i), tips[i]) << i;

    click_row(7);   // an inlay that is no picture: nothing shown, the keys still reach the machine
    EXPECT_EQ(overlay_shown, 0);
    click_row(12);  // the map
    EXPECT_EQ(overlay_shown, 1);
    ASSERT_NE(overlay_image, nullptr);
    EXPECT_EQ(overlay_image->w, 300);
    EXPECT_EQ(overlay_image->h, 200);
    click_row(12);
    EXPECT_EQ(overlay_shown, 0);
    click_row(8);   // the loading screen
    EXPECT_EQ(overlay_shown, 1);
    EXPECT_EQ(overlay_image->w, 256);
    click_row(8);
    EXPECT_EQ(overlay_shown, 0);
    click_row(13);  // the instructions, in a window-sized picture
    EXPECT_EQ(overlay_shown, 1);
    EXPECT_EQ(overlay_image->w, 384);
    EXPECT_EQ(overlay_image->h, 303);
    click_row(13);
    click_row(10);
    EXPECT_EQ(posts.back(), "MP3L ");
}

TEST_F(DeckEntry, AScreenOfAnotherSizeDoesNothing)
{
    load("61003|1984|Odd||Soft|A03,ZX-Spectrum 48K|||\r\n/pub/k/odd.scr|0|1|Loading screen\r\n",
         {{"/pub/k/odd.scr", std::string(6913, '\x55')}});
    click_row(7);
    EXPECT_EQ(overlay_shown, 0);
}

TEST_F(DeckEntry, LongInstructionsGetAPictureOfBoundedSize)
{
    // One line of a megabyte: its picture is cut to a sensible size.
    std::string text(1 << 20, 'x');
    std::string many;
    for (int i = 0; i < 5000; i++) many += "line " + std::to_string(i) + "\n";
    load("61004|1984|Manual||Soft|A03,ZX-Spectrum 48K|||\r\n/pub/k/long.txt|0|28|Instructions\r\n",
         {{"/pub/k/long.txt", text}});
    click_row(7);
    ASSERT_EQ(overlay_shown, 1);
    EXPECT_LE(overlay_image->w, 2048);
    EXPECT_LE((long)overlay_image->w * overlay_image->h, 8L << 20);
    EXPECT_GE(overlay_image->h, 303);
}

TEST_F(DeckEntry, TheAboutBoxCountsTheLocalSidecars)
{
    browser_shell_install();
    // Ten rated files, three of them in state 2 (warn): 70 per cent fine.
    const int states[10] = {2, 2, 2, 1, 3, 3, 3, 3, 1, 3};
    for (int i = 0; i < 10; i++) {
        put("g" + std::to_string(i) + ".tap", "t");
        put("g" + std::to_string(i) + ".tap.db", std::to_string(states[i]));
    }
    put("notes.txt", "t");
    command_post(command_word("SCAN"), dir.c_str());
    app_dispatch();
    EXPECT_EQ(browser_local_games(), 10);
    command_post(command_word("HELP"), NULL);
    app_dispatch();
    ASSERT_EQ(menu_count, 4);
    char row[256];
    menu_format(row, sizeof row, menu_items[2].text, 0);
    EXPECT_STREQ(row, "Local library 70% fine\n\n");
    menu_clear(NULL);
}

TEST_F(DeckEntry, GameOpensTheBrowserWhenItHasSomethingToShow)
{
    browser_shell_install();
    browser_open = 0;
    ZX_BROWSER = 0;
    command_post(command_word("GAME"), NULL);
    app_dispatch();
    EXPECT_EQ(browser_open, 0);   // no catalogue screen and no local games
    put("one.tap", "t");
    command_post(command_word("SCAN"), dir.c_str());
    app_dispatch();
    menu_add(0, "x\n", NULL, NULL, NULL);
    command_post(command_word("GAME"), NULL);
    app_dispatch();
    EXPECT_EQ(browser_open, 1);
    EXPECT_EQ(menu_count, 0);   // any menu closes
    command_post(command_word("GAME"), NULL);
    app_dispatch();
    EXPECT_EQ(browser_open, 0);
    browser_local_forget();
    ZX_BROWSER = 1;
    command_post(command_word("GAME"), NULL);
    app_dispatch();
    EXPECT_EQ(browser_open, 1);
    browser_open = 0;
    EXPECT_EQ(input_browser_open_hook(), 0);
}

}  // namespace

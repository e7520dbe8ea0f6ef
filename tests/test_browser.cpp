// The game browser's catalogue screen: lists of the tabs in their order,
// search terms and the class switches, the Find box, bookmarks and
// compatibility marks, navigation, picking, chips and views.
#include <gtest/gtest.h>

#include "browser_fixture.h"
#include "catalogue/thumb.h"
#include "host/text.h"

namespace {

std::string rec(const std::string &line, const std::vector<std::string> &more = {}) { return catalogue_record(line, more); }

// A small catalogue: the A titles in several spellings, adult and missing
// ones, '#' titles, and titles that hold "elite" in one field each.
const std::string kCatalogue =
    rec("1|1984|Alpha Strike||Omega Soft|A03,ZX-Spectrum 48K|7.5|7Arcade Game: Action|#Arcade", {"@CJo Coder"}) +
    rec("2|9999|alpha beta||Soft Two|R03,ZX-Spectrum 48K||15Puzzle|") +
    rec("3|1990|Apex Legend|||D03,ZX-Spectrum 48K||1Adventure: Text|", {"@GAnna Artist@CBob Coder"}) +
    rec("4|1987|Zeta|Avalanche|Zed Soft|A03,ZX-Spectrum 48K|||") +
    rec("5|1985|Adult Apple||X Soft|AX3,ZX-Spectrum 48K|||") +
    rec("6|1986|Absent Ace||Y Soft|N03,ZX-Spectrum 48K|||") +
    rec("7|1986|Awful Adult||Z Soft|SX3,ZX-Spectrum 48K|||") +
    rec("8|1983|3D Ant Attack|Ant Attack|Quick Soft|A03,ZX-Spectrum 48K|||") +
    rec("9|1982|Elite Force||Ace Soft|A03,ZX-Spectrum 48K|||") +
    rec("10|1988|Dark Tower||B Soft|A03,ZX-Spectrum 48K|||#Space#elite") +
    rec("11|1989|Moon Base||C Soft|A03,ZX-Spectrum 48K|||", {"@CElite Coder"}) +
    rec("12|1989|Sun Run||Elite Systems|A03,ZX-Spectrum 48K|||") +
    rec("13|1989|Mars Trek|Red Elite|D Soft|A03,ZX-Spectrum 48K|||") +
    rec("14|1991|War Game||E Soft|A03,ZX-Spectrum 48K||21Strategy: Elite War|") +
    rec("15|1991|Quiet||F Soft|A03,ZX-Spectrum 48K||7Arcade Game: Action|", {"/pub/t/elite.tap.zip|0|8|Tape image"}) +
    rec("16|2001|Yonder|1943|G Soft|A03,ZX-Spectrum 48K|||") +
    rec("17|1984|The.quick fox||H Soft|A03,ZX-Spectrum 48K|||") +
    rec("18|1999|Amber Demo||I Soft|A03,ZX-Spectrum 48K||33Demo|");

struct Browser : BrowserTest {
    void SetUp() override
    {
        BrowserTest::SetUp();
        ASSERT_TRUE(catalogue_use(kCatalogue));
        browser_open = 1;
        ZX_TABS = BROWSER_TAB_A;
    }
    std::vector<std::string> ids()
    {
        std::vector<std::string> out;
        for (int i = 0; i < browser_list_count; i++) out.push_back(std::string(*browser_list[i], strcspn(*browser_list[i], "|")));
        return out;
    }
    void show(int tab)
    {
        browser_tab = tab;
        d.frame();
    }
    void terms(std::initializer_list<const char *> t)
    {
        browser_filters_clear();
        for (const char *x : t) browser_filter_add(x);
        d.frame();
    }
};

using V = std::vector<std::string>;

TEST_F(Browser, ALetterTabListsItsTitlesInOrderWithTheirRowTexts)
{
    show(BROWSER_TAB_A);
    // Case-insensitive from the name on; the alias stands in for a title
    // that does not begin with the letter; adult and missing titles hidden.
    EXPECT_EQ(ids(), (V{"2", "1", "18", "8", "3", "4"}));
    EXPECT_EQ(browser_rows(), (V{" Alpha beta (?)(Soft Two)", " Alpha Strike (1984)(Omega Soft)",
                                 " Amber Demo (1999)(I Soft)", " Ant Attack (1983)(Quick Soft)",
                                 " Apex Legend (1990)(Anna Artist)", " Avalanche (1987)(Zed Soft)"}));
    // The first tab comes from ZX_TABS; the tab is written back to it.
    show(BROWSER_TAB_A + 19);   // 'T'
    EXPECT_EQ(ids(), (V{"17"}));
    EXPECT_EQ(browser_rows(), (V{" The.Quick fox (1984)(H Soft)"}));
    EXPECT_EQ(ZX_TABS, BROWSER_TAB_A + 19);
}

TEST_F(Browser, TheOtherTabListsTitlesThatBeginWithDigitsOrSigns)
{
    show(BROWSER_TAB_OTHER);
    // "3D Ant Attack" keeps its title (it begins with a digit); "Yonder"
    // is there by its alias "1943" and shown under it.
    EXPECT_EQ(ids(), (V{"16", "8"}));
    EXPECT_EQ(browser_rows(), (V{" 1943 (2001)(G Soft)", " 3D Ant Attack (1983)(Quick Soft)"}));
}

TEST_F(Browser, SearchingFindsATermInEveryField)
{
    browser_tab = BROWSER_TAB_SEARCH;
    d.frame();
    EXPECT_EQ(browser_list_count, 0);   // no terms: nothing, and the Find box opens
    ASSERT_EQ(menu_count, 1);
    EXPECT_EQ(std::string(menu_items[0].text).substr(0, 5), "Find:");
    d.type("elite\n");
    d.frame();
    EXPECT_EQ(menu_count, 0);
    ASSERT_NE(browser_filters[0], nullptr);
    EXPECT_STREQ(browser_filters[0], "elite");
    // Title, tag, author, publisher, alias and genre; a file line without an
    // author line before it is not searched.
    std::vector<std::string> got = ids();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (V{"10", "11", "12", "13", "14", "9"}));
    terms({"1984"});
    EXPECT_EQ(ids(), (V{"1", "17"}));
    terms({"Arcade"});   // genre and tag of 1, genre of 15
    got = ids();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (V{"1", "15"}));
    terms({"arcade", "1984"});   // every term must hit
    EXPECT_EQ(ids(), (V{"1"}));
}

TEST_F(Browser, ClassSwitchesShowOnlyTheirClass)
{
    const struct { std::vector<const char *> t; V want; } cases[] = {
        {{}, {"2", "1", "18", "8", "3", "4"}},
        {{"xxx"}, {"5"}},
        {{"mia"}, {"6"}},
        {{"xxx", "mia"}, {"7"}},
        {{"xxx", "Apple"}, {"5"}},
    };
    show(BROWSER_TAB_A);
    for (const auto &c : cases) {
        browser_filters_clear();
        for (const char *x : c.t) browser_filter_add(x);
        d.frame();
        EXPECT_EQ(ids(), c.want) << c.t.size();
    }
}

TEST_F(Browser, BookmarksListBookmarkedTitlesWhateverTheirClass)
{
    fav_set(5, 1);    // adult
    fav_set(3, 0x31); // bookmarked and rated
    fav_set(6, 0x30); // rated only
    fav_set(9999, 1); // not in the catalogue: drops out
    show(BROWSER_TAB_BOOKMARKS);
    EXPECT_EQ(ids(), (V{"5", "3"}));
    terms({"mia"});    // available bookmarks leave
    EXPECT_EQ(ids(), V{});
    terms({"xxx"});    // titles that are not adult leave
    EXPECT_EQ(ids(), (V{"5"}));
}

TEST_F(Browser, SpaceBookmarksAndShiftSpaceMovesTheCompatibilityState)
{
    show(BROWSER_TAB_A);
    ASSERT_EQ(ids()[0], "2");
    fav_set(2, 0x5A00);   // bits 8-15 are carried over
    d.key(KEY_SPACE);
    EXPECT_EQ(fav_get(2), 0x5A01);
    std::string file = get(FAV_PATH);
    ASSERT_EQ(file.size(), 131072u);
    EXPECT_EQ((uint8_t)file[4], 0x01);
    // White (not rated) -> green -> yellow -> red -> white.
    const int states[] = {3, 2, 1, 0};
    for (int s : states) {
        d.key(KEY_SPACE, true);
        EXPECT_EQ((fav_get(2) >> 4) & 15, s);
        EXPECT_EQ(fav_get(2) & 0xFF0F, 0x5A01);
    }
    d.key(KEY_SPACE);
    EXPECT_EQ(fav_get(2), 0x5A00);
    // The glyph takes the state's colour: green for good.
    d.key(KEY_SPACE, true);
    d.frame();
    int green = 0;
    for (int x = 0; x < 100; x++)
        for (int y = 26; y < 37; y++) green += tigr_to_u32(tigrGet(d.layer, x, y)) == tigr_to_u32(tigrRGB(0, 255, 0));
    EXPECT_GT(green, 5);
}

TEST_F(Browser, ReturnPicksTheSelectedTitleAndClosesTheBrowser)
{
    show(BROWSER_TAB_A);
    d.key(KEY_DOWN);
    d.key(KEY_DOWN);
    EXPECT_EQ(browser_selection, 2);
    d.key(KEY_RETURN);
    EXPECT_EQ(d.last_post(), "ZXDB #18");
    EXPECT_EQ(browser_open, 0);
    // A click on a name picks it too.
    browser_open = 1;
    d.click(120, 26 + 11 * 4 + 4);
    EXPECT_EQ(d.last_post(), "ZXDB #3");
    EXPECT_EQ(browser_selection, 4);
}

TEST_F(Browser, TheFindBoxRulesForTypedText)
{
    show(BROWSER_TAB_A);
    d.type(" ab  c");   // a leading space and a double space are refused
    EXPECT_STREQ(browser_find_text(), "ab c");
    ASSERT_EQ(menu_count, 1);
    EXPECT_NE(strstr(menu_items[0].text, "Find:ab c"), nullptr);
    d.type("\b");
    EXPECT_STREQ(browser_find_text(), "ab ");
    d.type(std::string(40, 'x') + "yz");   // 31 code points; the newest replaces the last
    EXPECT_EQ(browser_find_count, 31);
    EXPECT_EQ(std::string(browser_find_text()), "ab " + std::string(27, 'x') + "z");
    // Holding Backspace for 40 frames clears the text; Escape ends typing, cleared.
    d.long_press = KEY_BACKSPACE;
    d.frame();
    EXPECT_STREQ(browser_find_text(), "");
    d.type("zz\x1b");
    EXPECT_EQ(menu_count, 0);
    EXPECT_EQ(browser_filters[0], nullptr);
    // "Demos" becomes the term "Demo"; Backspace on an empty box ends it.
    d.type("Demos\n");
    EXPECT_STREQ(browser_filters[0], "Demo");
    d.type("\b");
    EXPECT_EQ(browser_filters[1], nullptr);
    EXPECT_EQ(ids(), (V{"18"}));
}

TEST_F(Browser, TypedPercentSignsAreShownNotRun)
{
    show(BROWSER_TAB_A);
    d.type("%s%n%d");
    ASSERT_EQ(menu_count, 1);
    char shown[256];
    menu_format(shown, sizeof shown, menu_items[0].text, 1);
    EXPECT_NE(strstr(shown, "Find:%s%n%d"), nullptr) << shown;
    for (int i = 0; i < 3; i++) d.frame();   // drawn by the menu as it stands
    d.type("\n");
    d.frame();
    EXPECT_STREQ(browser_filters[0], "%s%n%d");
    EXPECT_EQ(browser_list_count, 0);
}

TEST_F(Browser, FilterTermsAndTheirChips)
{
    for (const char *t : {(const char *)NULL, "", "?", "a", "a", "b"}) browser_filter_add(t);
    EXPECT_STREQ(browser_filters[0], "a");
    EXPECT_STREQ(browser_filters[1], "b");
    EXPECT_EQ(browser_filters[2], nullptr);
    for (int i = 0; i < 20; i++) browser_filter_add(tmp_format("t%d", i));
    EXPECT_STREQ(browser_filters[15], "t13");   // 16 slots; the rest ignored
    browser_filters_clear();
    browser_filter_add("1984");
    browser_filter_add("soft");
    show(BROWSER_TAB_A);
    EXPECT_EQ(ids(), (V{"1"}));
    // The first chip starts at the chips' origin; a click removes its term and
    // the next term moves into its place.
    d.click((384 - 330) / 2 + 8, 19);
    EXPECT_STREQ(browser_filters[0], "soft");
    EXPECT_EQ(browser_filters[1], nullptr);
    d.frame();
    EXPECT_EQ(ids(), (V{"2", "1", "18", "8", "4"}));
    // A click on a year chip adds the year: row 1 is " Alpha Strike (1984)...",
    // its name label from x 84 (row label, three glyphs, a space), 13 cells.
    browser_filters_clear();
    browser_flags |= BROWSER_REBUILD;
    d.frame();
    d.click(84 + 13 * 7 + 10, 26 + 11 + 4);
    EXPECT_STREQ(browser_filters[0], "1984");
    d.frame();
    EXPECT_EQ(ids(), (V{"1"}));
}

TEST_F(Browser, ClickingTheCurrentTabCyclesTheViewsAndLeftWrapsAround)
{
    show(BROWSER_TAB_A);
    const int views[] = {3, 6, 12, 0};
    for (int v : views) {
        d.click_tab(BROWSER_TAB_A);
        EXPECT_EQ(browser_view, v);
    }
    d.click_tab(BROWSER_TAB_A);
    d.click_tab(BROWSER_TAB_A + 1);   // another tab: the same view
    EXPECT_EQ(browser_tab, BROWSER_TAB_A + 1);
    EXPECT_EQ(browser_view, 3);
    // Without local games Left on '#' wraps to the bookmarks; Right back.
    browser_tab = BROWSER_TAB_OTHER;
    d.down.insert(KEY_LEFT);
    d.frame();
    d.down.clear();
    EXPECT_EQ(browser_tab, BROWSER_TAB_BOOKMARKS);
    d.down.insert(KEY_RIGHT);
    d.frame();
    d.down.clear();
    EXPECT_EQ(browser_tab, BROWSER_TAB_OTHER);
    // The search tab: clicked again it opens the Find box.
    d.click_tab(BROWSER_TAB_SEARCH);
    menu_clear(NULL);
    d.click_tab(BROWSER_TAB_SEARCH);
    EXPECT_EQ(menu_count, 1);
    EXPECT_EQ(ZX_TABS, BROWSER_TAB_OTHER);   // the search tab is not stored
}

TEST_F(Browser, TabTooltips)
{
    show(BROWSER_TAB_A);
    const struct { int tab; const char *tip; } cases[] = {
        {BROWSER_TAB_LOCAL, "-Browse local folder-\nClick again to change folder"},
        {BROWSER_TAB_OTHER, "-List other games-\nClick again to change thumbnails view"},
        {BROWSER_TAB_A + 2, "-List C games-\nClick again to change thumbnails view"},
        {BROWSER_TAB_BOOKMARKS, "-List Bookmarks-\nClick again to change thumbnails view"},
        {BROWSER_TAB_SEARCH, "-Search-"},
    };
    for (const auto &c : cases) {
        d.move(d.tab_x(c.tab) + 3, 5);
        EXPECT_STREQ(ui_tooltip_text(), c.tip);
    }
}

TEST_F(Browser, ListNavigationByRowsAndPages)
{
    // 20 rows, 5 a page; each key pressed for one call and let go for one.
    auto nav = [&](int key, bool control) {
        if (control) d.down.insert(KEY_CONTROL);
        d.pressed.insert(key);
        int r = browser_list_nav(5, 20);
        d.pressed.clear();
        d.down.clear();
        browser_list_nav(5, 20);
        return r;
    };
    struct step { int key; bool control; int scroll, selection; };
    const step steps[] = {
        {KEY_PAGEDOWN, false, 0, 4},  {KEY_PAGEDOWN, false, 5, 9},  {KEY_PAGEUP, false, 5, 5},
        {KEY_PAGEUP, false, 0, 0},    {KEY_UP, false, 0, 0},        {KEY_DOWN, false, 0, 1},
        {KEY_END, false, 15, 19},     {KEY_DOWN, false, 16, 19},    {KEY_HOME, false, 0, 0},
        {KEY_DOWN, true, 15, 19},     {KEY_UP, true, 0, 0},         {KEY_DOWN, false, 0, 1},
        {KEY_DOWN, false, 0, 2},      {KEY_DOWN, false, 0, 3},      {KEY_DOWN, false, 0, 4},
        {KEY_DOWN, false, 1, 5},      // from the last row shown the list scrolls by one
    };
    browser_scroll = browser_selection = 0;
    for (const auto &s : steps) {
        EXPECT_EQ(nav(s.key, s.control), -1);
        EXPECT_EQ(browser_scroll, s.scroll) << s.key;
        EXPECT_EQ(browser_selection, s.selection) << s.key;
    }
    // The wheel scrolls; a held key repeats after 32 frames.
    d.wheel_value = 3;
    browser_list_nav(5, 20);
    EXPECT_EQ(browser_scroll, 4);
    d.wheel_value = 0;
    browser_scroll = browser_selection = 0;
    d.down.insert(KEY_DOWN);
    for (int i = 0; i < 33; i++) browser_list_nav(5, 20);
    EXPECT_EQ(browser_selection, 2);
    d.down.clear();
    browser_list_nav(5, 20);
    // Return and Tab activate the selection, not while a menu is open.
    EXPECT_EQ(nav(KEY_TAB, false), 2);
    EXPECT_EQ(nav(KEY_RETURN, false), 2);
    menu_add(0, "x\n", NULL, NULL, NULL);
    EXPECT_EQ(nav(KEY_RETURN, false), -1);
    menu_clear(NULL);
    EXPECT_EQ(browser_list_nav(5, 0), -1);
    EXPECT_EQ(browser_selection, 0);
}

TEST_F(Browser, RowTextsOfRecords)
{
    const struct { const char *record; int tab; const char *row; } cases[] = {
        {"1|9999|x||P|A03,m|||", BROWSER_TAB_A, " X (?)(P)"},
        {"1|1990|Game||||||\r\n@SFirst One@CSecond\r\n", BROWSER_TAB_A, " Game (1990)(First One)"},
        {"1|1990|Game||||||", BROWSER_TAB_A, " Game (1990)()"},
        {"1||Game|Alias|P||||", BROWSER_TAB_A, " Alias ()(P)"},           // the alias begins with the tab's A
        {"1|1990|Game|Alias|P||||", BROWSER_TAB_A + 6, " Game (1990)(P)"},  // 'G'
        {"1|1990|game.two.three|||||", BROWSER_TAB_SEARCH, " Game.Two.Three (1990)()"},
        {"1|1990|10 Pin|Ten|P||||", BROWSER_TAB_OTHER, " 10 Pin (1990)(P)"},
        {"1|1990|Ten|10 Pin|P||||", BROWSER_TAB_OTHER, " 10 Pin (1990)(P)"},
        {"1|1990|%s%n|||||", BROWSER_TAB_SEARCH, " %s%n (1990)()"},
    };
    for (const auto &c : cases) EXPECT_STREQ(browser_row_text(c.record, c.tab), c.row) << c.record;
}

TEST_F(Browser, TheLinkGlyphPostsTheTitlesPage)
{
    settings_set_string(&ZX_SITE, "http://127.0.0.1:9/");
    EXPECT_STREQ(browser_entry_address(1234), "http://127.0.0.1:9/entry/1234");
    show(BROWSER_TAB_A);
    // The row label (7 cells), bookmark, compatibility, then the link glyph.
    d.move(7 * 9 + 3, 26 + 4);
    EXPECT_STREQ(ui_tooltip_text(), "-Open link-\nhttp://127.0.0.1:9/entry/2");
    d.click(7 * 9 + 3, 26 + 4);
    EXPECT_EQ(d.last_post(), "LINK http://127.0.0.1:9/entry/2");
}

TEST_F(Browser, GridCellsShowSpinnersUntilTheirThumbnailsAreReady)
{
    show(BROWSER_TAB_A);
    d.click_tab(BROWSER_TAB_A);   // view 3
    ASSERT_EQ(browser_view, 3);
    d.move(380, 300);
    // Every title on the page has been asked for; cells not ready show their
    // id in hexadecimal and a spinner.
    for (const std::string &id : ids()) EXPECT_NE(thumb_status(atoi(id.c_str())), THUMB_NOT_ASKED) << id;
    // A click in a cell picks its title: the fifth is in column 1 of row 1.
    d.click(128 + 60, 16 + 95 + 40);
    EXPECT_EQ(d.last_post(), "ZXDB #3");
}

}  // namespace

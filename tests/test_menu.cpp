// The menu toolkit, driven frame by frame with a fake pointer and keys.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "host/bitmap.h"
#include "host/command_slot.h"
#include "host/font.h"
#include "host/menu.h"

namespace {

const int W = 320, H = 200;

// What the three fake hooks report. A test sets these and the next pass through the hooks sees
// them, so no real mouse, keyboard or gamepad takes part.
ui_pointer fake;
int escape = 0, pad = 0;
void fake_mouse(ui_pointer *out) { *out = fake; }
int fake_escape(void) { return escape; }
int fake_pad(void) { return pad; }

// Each test gets its own layer, but the menu rows, the command slot and ui_host are global, so
// SetUp and TearDown both clear the first two, and the hooks are copied at construction, before
// SetUp replaces them.
struct MenuTest : ::testing::Test {
    Tigr *layer = nullptr;
    ui_host_hooks saved = ui_host;
    void SetUp() override
    {
        layer = tigrBitmap(W, H);
        ui_host.mouse = fake_mouse;
        ui_host.escape_held = fake_escape;
        ui_host.pad_buttons = fake_pad;
        // The pointer rests outside the layer with both buttons up, so no row counts as hovered
        // until a test moves it.
        fake = {-100, -100, 0, 0};
        escape = pad = 0;
        menu_clear(NULL);
        command_clear();
        // Sampled only after the hooks are in place, so the toolkit's idea of the pointer starts
        // from the fake one and not from where the previous test left it.
        ui_mouse_update();
    }
    void TearDown() override
    {
        menu_clear(NULL);
        command_clear();
        ui_host = saved;
        bitmap_free(layer);
    }
    // One main-loop pass: sample the pointer, run the menu.
    int frame(int x, int y, int left = 0, int right = 0, float wheel = 0)
    {
        // The order matters: menu_run works on the last sample, so the fake must be set and
        // sampled first. The result is 1 while the menu stays open and 0 once it is closed or
        // empty.
        fake = {x, y, left, right};
        ui_mouse_update();
        return menu_run(layer, wheel);
    }
    // A point over the row's text, found by moving the pointer as a user would.
    bool find_row(int row, int *px, int *py)
    {
        // menus sit around the middle of the layer
        for (int y = H / 4; y < H * 3 / 4; y += 2)
            for (int x = 0; x < W; x += 4) {
                // Each probe is a full pass with the buttons up, so it can hover rows but not
                // click them. On success the pointer is left resting on the row.
                frame(x, y);
                if (menu_items[row].hovered) {
                    *px = x, *py = y;
                    return true;
                }
            }
        // The outputs stay unset here, so callers must stop on false, which is why they use
        // ASSERT_TRUE.
        return false;
    }
    // Press and release take separate passes, because a button change is visible only between two
    // samples. It ends with the button up, ready for another click.
    void click(int x, int y)
    {
        frame(x, y, 1);
        frame(x, y, 0);
    }
};

// The white ink of the layer (band lines left out), cropped to its bounding box.
std::string ink(Tigr *bmp)
{
    // The box starts inside out. If nothing is lit, y0 stays at the height and y1 at -1, the
    // output loop does not run and the result is an empty string.
    int x0 = bmp->w, y0 = bmp->h, x1 = -1, y1 = -1;
    auto lit = [&](int x, int y) {
        TPixel p = tigrGet(bmp, x, y);
        // A line whose leftmost pixel is white counts as a band line and is ignored whole, so text
        // to be compared must keep clear of column 0.
        TPixel edge = tigrGet(bmp, 0, y);
        bool band_line = edge.r == 255 && edge.g == 255 && edge.b == 255;
        return !band_line && p.r == 255 && p.g == 255 && p.b == 255 && p.a > 0;
    };
    for (int y = 0; y < bmp->h; y++)
        for (int x = 0; x < bmp->w; x++)
            if (lit(x, y)) {
                if (x < x0) x0 = x;
                if (x > x1) x1 = x;
                if (y < y0) y0 = y;
                if (y > y1) y1 = y;
            }
    std::string out;
    for (int y = y0; y <= y1; y++) {
        for (int x = x0; x <= x1; x++) out += lit(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}

// The same text printed plainly in white.
std::string reference(const char *text)
{
    Tigr *bmp = tigrBitmap(W, 20);
    TPixel pair[2] = {tigrRGB(0, 0, 0), tigrRGB(255, 255, 255)};
    // Printed 4 pixels in, so that no glyph reaches column 0, where ink() would drop its lines.
    // The offset itself vanishes in the cropping.
    font_print(bmp, 4, 4, pair, text);
    std::string out = ink(bmp);
    bitmap_free(bmp);
    return out;
}

int called = 0;
std::string called_with;
void remember(char *arg)
{
    called++;
    // Copied into a string, so the test can check it after the menu is gone; a null pointer may
    // not be assigned to a std::string, hence the substitute text.
    called_with = arg ? arg : "(null)";
    // the rows are gone (or kept when the row stays open) before this runs
}

}  // namespace

TEST_F(MenuTest, OkClosesWithoutPosting)
{
    menu_add_ok();
    ASSERT_EQ(menu_count, 1);
    int x, y;
    ASSERT_TRUE(find_row(0, &x, &y));
    EXPECT_EQ(ink(layer), reference("OK")) << "one centred row";
    click(x, y);
    EXPECT_EQ(menu_count, 0);
    EXPECT_EQ(app_command, 0);
    EXPECT_EQ(frame(x, y), 0);
}

TEST_F(MenuTest, ClickCallsBackAndPostsWithTheArgument)
{
    called = 0;
    menu_add(MENU_CLICKABLE, "Load\n", NULL, remember, "game.tap");
    menu_items[0].command = command_word("LOAD");
    int x, y;
    ASSERT_TRUE(find_row(0, &x, &y));
    click(x, y);
    EXPECT_EQ(menu_count, 0);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(called_with, "game.tap");
    EXPECT_EQ(app_command, command_word("LOAD"));
    ASSERT_NE(app_command_arg, nullptr);
    EXPECT_STREQ(app_command_arg, "game.tap");
}

TEST_F(MenuTest, CheckBoxTogglesAndStaysOpen)
{
    int sound = 0;
    menu_clear("Options");
    menu_add_checkbox(&sound, "Sound\n", NULL, command_word("SND"), NULL);
    menu_add_ok();
    int x, y;
    // The title given to menu_clear takes rows 0 and 1, so the check box is row 2 and OK row 3,
    // four in all.
    ASSERT_TRUE(find_row(2, &x, &y));
    click(x, y);
    EXPECT_EQ(sound, 1);
    EXPECT_EQ(menu_count, 4);
    EXPECT_EQ(app_command, command_word("SND"));
    EXPECT_EQ(app_command_arg, nullptr);
    click(x, y);
    EXPECT_EQ(sound, 0);
    EXPECT_EQ(menu_count, 4);
}

TEST_F(MenuTest, SliderDraggedPastEitherEndGivesMaxOrMin)
{
    int volume = 5, fixed = 3;
    menu_add(0, "A row wide enough to give the track room\n", NULL, NULL, NULL);
    menu_add_slider(0, "<Volume \n", NULL, &volume, 0, 10);
    menu_add_slider(0, "<Fixed \n", NULL, &fixed, 3, 3);
    int x, y;
    ASSERT_TRUE(find_row(1, &x, &y));
    frame(x, y, 1);               // press over the slider
    // The press began on the slider, so it keeps following the pointer anywhere until release, and
    // positions beyond the track are held to the range: 10 on the right, 0 on the left.
    frame(W + 50, y + 40, 1);     // dragged right, off the slider and the layer
    EXPECT_EQ(volume, 10);
    frame(-50, y, 1);
    EXPECT_EQ(volume, 0);
    frame(-50, y, 0);             // released: no longer dragged
    // Moving to the far right with the button up would give 10 again if the drag were still alive.
    frame(W - 1, y, 0);
    EXPECT_EQ(volume, 0);
    EXPECT_EQ(menu_count, 3) << "sliders never close the menu";

    ASSERT_TRUE(find_row(2, &x, &y));
    frame(x, y, 1);
    frame(W - 1, y, 1);
    frame(0, y, 1);
    EXPECT_EQ(fixed, 3) << "a slider with min = max keeps its value";
}

TEST_F(MenuTest, ChoiceSliderShowsTheEntryUnderThePointer)
{
    int level = 0;
    menu_add(0, "A row wide enough to give the track room\n", NULL, NULL, NULL);
    menu_add_choice(0, "one|tw%%o|three", NULL, &level, 0, 2);   // entries are formats too
    for (int i = 0; i < 30; i++) frame(-100, -100);
    // the track: the row holding the cyan segment of the current value
    int track_y = -1, track_x0 = W, track_x1 = -1;
    // tigr_to_u32 puts red in the lowest byte, so 0xFFFFFF00 is opaque with full blue and green
    // and no red: cyan. The search ends after the first line holding it.
    for (int y = 0; y < H && track_y < 0; y++)
        for (int x = 0; x < W; x++)
            if (tigr_to_u32(tigrGet(layer, x, y)) == 0xFFFFFF00u) track_y = y;
    ASSERT_GE(track_y, 0);
    for (int x = 0; x < W; x++) {
        uint32_t p = tigr_to_u32(tigrGet(layer, x, track_y));
        // The track is drawn in two colours, one for the current segment and one for the rest; its
        // ends are the first and last pixel of either.
        if (p == 0xFFFFFF00u || p == 0xFFE0FFFFu) {
            if (x < track_x0) track_x0 = x;
            track_x1 = x;
        }
    }
    // With a track from 100 to 220, a third is 40 and the first probe lands at 160, the middle of
    // the second entry. The other probes sit 2 pixels inside the ends.
    int third = (track_x1 - track_x0) / 3;
    struct { int x; const char *shown; } probes[] = {
        {track_x0 + third + third / 2, "tw%o"},
        {track_x0 + 2, "one"},
        {track_x1 - 2, "three"},
    };
    for (auto &p : probes) {
        frame(p.x, track_y);
        // the label sits on the row above the track; crop it from the layer
        Tigr *label = tigrBitmap(W, 12);
        tigrBlit(label, layer, 0, 0, 0, track_y - 10, W, 10);
        EXPECT_EQ(ink(label), reference(p.shown)) << p.shown;
        bitmap_free(label);
    }
    EXPECT_EQ(level, 0) << "hovering does not change the value";
    frame(track_x0 + third + third / 2, track_y, 1);
    EXPECT_EQ(level, 1);
}

TEST_F(MenuTest, RightButtonEscapeAndPadClose)
{
    called = 0;
    struct { int right, escape, pad; } closers[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1 << 5}, {0, 0, 1 << 15}};
    for (auto &c : closers) {
        menu_clear(NULL);
        menu_add(MENU_CLICKABLE, "Row\n", NULL, remember, NULL);
        // A pass with nothing held shows that the menu is open, so the 0 below comes from the
        // closer being tried.
        EXPECT_EQ(frame(-100, -100), 1);
        escape = c.escape;
        pad = c.pad;
        EXPECT_EQ(frame(-100, -100, 0, c.right), 0);
        // Keys still held would close the next case's menu on its first pass.
        escape = pad = 0;
    }
    EXPECT_EQ(called, 0);
    EXPECT_EQ(app_command, 0);
}

TEST_F(MenuTest, RowTextsAreFormatsOutsideTextIsNot)
{
    // Row formats receive one int, here 0 for the plain rows and 1 for the clickable one. Width
    // and precision apply to it: %-4d turns 0 into "0   " and %.3d into "000".
    struct { int flags; const char *text; bool outside; const char *shown; } cases[] = {
        {0, "100%%\n", false, "100%"},
        {0, "%d\n", false, "0"},
        {MENU_CLICKABLE, "%d\n", false, "1"},
        {0, "[%3d]\n", false, "[  0]"},
        {0, "%s%n\n", true, "%s%n"},
        {0, "50% off %d\n", true, "50% off %d"},
        {0, "%s%n%p\n", false, "%s%n%p"},   // conversions that take no int are shown as written
        {0, "%444444444x|%.999d\n", false, "%444444444x|%.999d"},   // huge widths are not honoured
        {0, "[%-4d|%.3d]\n", false, "[0   |000]"},
    };
    for (auto &c : cases) {
        menu_clear(NULL);
        if (c.outside) menu_add_text(c.flags, c.text, NULL, NULL, NULL);
        else menu_add(c.flags, c.text, NULL, NULL, NULL);
        for (int i = 0; i < 3; i++) frame(-100, -100);
        EXPECT_EQ(ink(layer), reference(c.shown)) << c.text;
    }
    // Each percent sign is doubled, three becoming six here, so that formatting the result gives
    // the original text back.
    EXPECT_STREQ(menu_escape("a%b%%"), "a%%b%%%%");
}

TEST_F(MenuTest, AlignmentMarkAfterAColourByte)
{
    menu_add(0, "\x06<Left\n", NULL, NULL, NULL);
    menu_add(0, "A much longer centred row\n", NULL, NULL, NULL);
    EXPECT_EQ(menu_items[0].centred, 0);
    // Only the alignment mark is removed; the colour byte stays in the text, where it makes the
    // row yellow.
    EXPECT_STREQ(menu_items[0].text, "\x06Left\n");
    EXPECT_EQ(menu_items[1].centred, 1);
    frame(-100, -100);
    // the yellow row starts at the block's left edge, left of the centred row
    int yellow_x = W, white_x = W;
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            TPixel p = tigrGet(layer, x, y);
            if (p.r == 255 && p.g == 255 && p.b == 0 && x < yellow_x) yellow_x = x;
            // White band lines are recognised by column 0, as in ink(), and must be skipped or
            // they would put white_x at the left edge.
            if (p.r == 255 && p.g == 255 && p.b == 255 && tigrGet(layer, 0, y).r != 255 && x < white_x) white_x = x;
        }
    EXPECT_LT(yellow_x, W);
    EXPECT_LT(yellow_x, white_x);
}

TEST_F(MenuTest, RowHeightsAndCapacity)
{
    menu_add(0, "one line", NULL, NULL, NULL);
    menu_add(0, "ends in two\n\n", NULL, NULL, NULL);
    menu_add(0, NULL, NULL, NULL, NULL);
    EXPECT_EQ(menu_items[0].height, 11);
    EXPECT_EQ(menu_items[0].multiline, 0);
    // The second text line adds 8 to the 11 of a single one.
    EXPECT_EQ(menu_items[1].height, 19);
    EXPECT_EQ(menu_items[1].multiline, 1);
    EXPECT_STREQ(menu_items[2].text, " ");
    while (menu_count < MENU_CAPACITY) ASSERT_EQ(menu_add(0, "row\n", NULL, NULL, NULL), 0);
    // A full list refuses every kind of row with -1 and leaves the count and the last row as they
    // were.
    EXPECT_EQ(menu_add(0, "one too many\n", NULL, NULL, NULL), -1);
    EXPECT_EQ(menu_add_ok(), -1);
    EXPECT_EQ(menu_add_command(1, "x", NULL, 1, NULL), -1);
    EXPECT_EQ(menu_count, MENU_CAPACITY);
    EXPECT_STREQ(menu_items[MENU_CAPACITY - 1].text, "row\n");
}

TEST_F(MenuTest, WheelScrollsLongMenusWithoutLimit)
{
    for (int i = 0; i < 30; i++) menu_add(0, "row\n", NULL, NULL, NULL);
    frame(-100, -100, 0, 0, 3);
    frame(-100, -100, 0, 0, 3);
    EXPECT_EQ(menu_items[0].scroll, 6);
    for (int i = 0; i < 100; i++) frame(-100, -100, 0, 0, -5);
    // Two turns of 3 gave 6, and a hundred of -5 take off 500, so the position is a plain sum that
    // is not held to the menu's length.
    EXPECT_EQ(menu_items[0].scroll, -494);
    menu_clear(NULL);
    menu_add_ok();
    frame(-100, -100, 0, 0, 3);
    EXPECT_EQ(menu_items[0].scroll, 0) << "a short menu does not scroll";
}

TEST_F(MenuTest, BlinkingCursorAlternates)
{
    menu_add(MENU_BLINK, "name\xE2\x96\x81\n", NULL, NULL, NULL);
    int changes = 0;
    // Bytes 0 to 3 are "name" and 4 to 6 the UTF-8 cursor character, so index 6 is its last byte,
    // the one that changes as it blinks.
    char last = menu_items[0].text[6];
    for (int i = 0; i < 100; i++) {
        frame(-100, -100);
        if (menu_items[0].text[6] != last) changes++, last = menu_items[0].text[6];
    }
    // Three to five changes in 100 passes mean one about every 20 to 33; the margin allows for
    // blinking that starts at any phase.
    EXPECT_GE(changes, 3);
    EXPECT_LE(changes, 5);
}

TEST(MenuChoice, Segments)
{
    // The end is exclusive: entry 1 of "a|bb|ccc" spans 2 to 4. An index past the last entry gives
    // the last one, and an empty entry gives equal start and end.
    struct { const char *list; int n, start, end; } cases[] = {
        {"a|bb|ccc", 0, 0, 1}, {"a|bb|ccc", 1, 2, 4}, {"a|bb|ccc", 2, 5, 8}, {"a|bb|ccc", 7, 5, 8},
        {"single", 0, 0, 6}, {"single", 3, 0, 6}, {"", 0, 0, 0}, {"x||y", 1, 2, 2},
    };
    for (auto &c : cases) {
        // No case expects -1, so an output left unwritten fails the test.
        int s = -1, e = -1;
        menu_choice_segment(c.list, c.n, &s, &e);
        EXPECT_EQ(s, c.start) << c.list << " " << c.n;
        EXPECT_EQ(e, c.end) << c.list << " " << c.n;
    }
}

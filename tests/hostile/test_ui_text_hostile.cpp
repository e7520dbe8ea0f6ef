// UI text and menus under AddressSanitizer: texts cut inside a UTF-8 sequence,
// held in buffers of exactly their size, and sliders drawn at a layer's edge.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>

#include "host/bitmap.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"

namespace {

// A heap copy with nothing after the terminator, so any read past it trips ASan.
char *exact(const char *bytes, size_t n)
{
    char *p = (char *)malloc(n + 1);
    memcpy(p, bytes, n);
    p[n] = 0;
    return p;
}

ui_pointer fake;
void fake_mouse(ui_pointer *out) { *out = fake; }

}  // namespace

TEST(UiTextHostile, CutSequencesStopAtTheTerminator)
{
    const char *cuts[] = {"\xC3", "A\xE2", "A\xE2\x96", "\xF0", "\xF0\x9F", "\xF0\x9F\xAC", "~\x05\xF4\x8F\xBF",
                          "\xFF\xFE", "\n\n\xE3\x81"};
    Tigr *bmp = tigrBitmap(16, 16);
    TPixel pair[2] = {tigrRGB(0, 0, 0), tigrRGB(255, 255, 255)};
    for (const char *c : cuts) {
        char *t = exact(c, strlen(c));
        font_print(NULL, 0, 0, NULL, t);
        font_mono = 0;
        font_print(bmp, 3, 3, pair, t);
        ui_at(bmp, 2, 2);
        ui_label("tip", t);
        ui_tooltip(t);
        ui_tooltip_draw();
        menu_add(MENU_CLICKABLE, t, t, NULL, t);
        free(t);
    }
    ui_host.mouse = fake_mouse;
    fake = {5, 5, 0, 0};
    ui_mouse_update();
    menu_run(bmp, 1.0f);
    menu_clear(NULL);
    bitmap_free(bmp);
}

TEST(UiTextHostile, SlidersStayInsideTheLayer)
{
    // a tiny layer with a wide row: tracks and knobs run past every edge
    int same = 3, wide = 0, choice = 1;
    Tigr *bmp = tigrBitmap(24, 14);
    ui_host.mouse = fake_mouse;
    menu_clear(NULL);
    menu_add(0, "a very wide row of text\n", NULL, NULL, NULL);
    menu_add_slider(0, "x\n", NULL, &same, 3, 3);
    menu_add_slider(0, "y\n", NULL, &wide, -5, 500);
    menu_add_choice(0, "a|b|c|d|e|f|g|h|i|j|k|l|m|n|o|p", NULL, &choice, 0, 15);
    menu_add_choice(0, "one", NULL, &choice, 4, 4);
    const int xs[] = {-50, 0, 5, 12, 23, 60};
    for (int x : xs) {
        fake = {x, 7, 1, 0};
        ui_mouse_update();
        menu_run(bmp, 0);
    }
    EXPECT_EQ(same, 3);
    menu_clear(NULL);
    bitmap_free(bmp);
}

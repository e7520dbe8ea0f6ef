// UI text with arbitrary bytes: font_print measuring and drawing (mono,
// proportional, mirrored), font_next_code, labels and tooltips, menu rows
// whose text is a row format from outside, choice lists and sliders drawn
// and operated under a pointer, menu_format into buffers of every size, and
// wildcard_matchi. The input's first byte picks the pointer and flags; the
// rest is split at its first NUL into a text and a second text (pattern).
#include "fuzz_common.h"
#include "host/bitmap.h"
#include "host/font.h"
#include "host/label.h"
#include "host/menu.h"
#include "host/text.h"

static Tigr *fuzz_layer, *fuzz_tiny;
static ui_pointer fuzz_pointer;
static void fuzz_mouse(ui_pointer *out) { *out = fuzz_pointer; }

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz_init(argc, argv, 0);
    fuzz_layer = tigrBitmap(320, 240);
    fuzz_tiny = tigrBitmap(9, 7);
    ui_host.mouse = fuzz_mouse;
    return 0;
}

static int fuzz_bound[3];

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1) return 0;
    uint8_t pick = data[0];
    data++, size--;
    char *a = (char *)malloc(size + 2);
    if (!a) return 0;
    memcpy(a, data, size);
    a[size] = a[size + 1] = 0;
    size_t first = strlen(a);
    const char *b = a + (first < size ? first + 1 : size + 1);

    const char *cursor = a;
    for (int k = 0; k < 100000 && font_next_code(&cursor) >= 0; k++) {
    }
    TPixel pair[2] = {tigrRGB(0, 0, 0), tigrRGB(255, 255, 255)};
    font_print(NULL, 0, 0, NULL, a);
    font_mono = pick & 1;
    font_mirror = pick >> 1 & 1;
    font_print(fuzz_layer, (pick & 7) * 40 - 60, (pick >> 3 & 7) * 35 - 40, pair, a);
    font_print(fuzz_tiny, -3, 2, pair, b);

    ui_at(fuzz_layer, 4, 4);
    ui_label(b, a);
    ui_tooltip(a);
    ui_tooltip_draw();
    fuzz_use(strlen(ui_tooltip_text()));
    ui_print(b);

    char out[300];
    for (int n = 0; n <= (int)sizeof out; n += 1 + n / 3) menu_format(out, n, a, (int)pick - 128);
    int s = 0, e = 0;
    menu_choice_segment(a, pick & 31, &s, &e);
    if (s < 0 || e < s || (size_t)e > first) __builtin_trap();

    menu_clear(b);
    menu_add(MENU_CLICKABLE | (pick & MENU_STAY), a, b, NULL, b);
    menu_add_text(MENU_CLICKABLE, a, NULL, NULL, NULL);
    menu_add_checkbox(&fuzz_bound[0], b, a, 0, NULL);
    menu_add_slider(0, a, NULL, &fuzz_bound[1], (int)(pick & 15) - 8, 300);
    fuzz_bound[2] = (int)(pick >> 4) - 2;
    menu_add_choice(MENU_CHOICE, a, b, &fuzz_bound[2], 0, pick & 15);
    menu_add_text(0, menu_escape(b), NULL, NULL, NULL);
    menu_add_spacer();
    menu_add_ok();
    static const int xs[4] = {-20, 60, 160, 330};
    for (int i = 0; i < 4; i++) {
        fuzz_pointer = {xs[(pick + i) & 3], 10 + 23 * i + (pick & 15), i & 1, 0};
        ui_mouse_update();
        menu_run(i == 3 ? fuzz_tiny : fuzz_layer, (float)((pick & 3) - 1));
    }
    menu_clear(NULL);

    fuzz_use((size_t)wildcard_matchi(a, b) + (size_t)wildcard_matchi(b, a));
    free(a);
    return 0;
}

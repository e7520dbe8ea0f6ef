// tools/uitext --find on pictures drawn here: text printed with font_print
// (or the bitmap kit's font) at a known place over a noisy background is
// found there, within the tolerance, inside the region; anything else is
// "not found" or a usage error.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "host/bitmap.h"
#include "host/file.h"
#include "host/font.h"
#include "run_program.h"

namespace {

const std::string TOOL = std::string(VORLUNEX_BUILD_DIR) + "/tools/uitext";

struct result {
    int status;
    std::string out;
};

result run(std::vector<std::string> args)
{
    args.insert(args.begin(), TOOL);
    result r;
    r.out = run_program(args, &r.status);
    return r;
}

// A dark noisy picture with "Pause" and the pause glyph at (37, 21) in the
// label ink (one channel off by 7), the same text again lower down, and a "3"
// in the kit's font at (100, 50).
std::string shot(void)
{
    Tigr *b = tigrBitmap(160, 120);
    uint32_t seed = 3;
    for (int i = 0; i < 160 * 120; i++) {
        seed = seed * 1664525u + 1013904223u;
        b->pix[i] = tigr_from_u32(0xFF000000u | ((seed >> 8) & 0x3F3F3F));
    }
    TPixel colours[2] = {tigrRGB(0, 0, 0), tigrRGB(248, 255, 224)};
    font_print(b, 37, 21, colours, "Pause \x15");
    font_print(b, 37, 90, colours, "Pause \x15");
    tigrPrint(b, NULL, 100, 50, tigrRGB(255, 255, 224), "3");
    size_t size = 0;
    uint8_t *png = bitmap_png_encode(b, &size);
    std::string path = std::string("/tmp/vorlunex-uitext-") + std::to_string(getpid()) + ".png";
    EXPECT_TRUE(png && file_write(path.c_str(), png, size));
    free(png);
    bitmap_free(b);
    return path;
}

TEST(UiText, FindsTextWhereItWasDrawn)
{
    std::string png = shot();
    const struct {
        std::vector<std::string> args;
        int status;
        const char *out;
    } cases[] = {
        {{"Pause \x15", "--ink", "FFFFE0"}, 0, "found 37 21\n"},   // the first from the top
        {{"Pause \x15", "--ink", "FFFFE0", "--tol", "6"}, 1, "not found\n"},
        {{"Pause \x15", "--ink", "FFFFE0", "--region", "30", "40", "80", "70"}, 0, "found 37 90\n"},
        {{"Pause \x15", "--ink", "FFFFE0", "--region", "0", "0", "60", "120"}, 1, "not found\n"},
        {{"Pause \x15"}, 1, "not found\n"},   // white ink is not there
        {{"3", "--kit", "--ink", "FFFFE0"}, 0, "found 100 50\n"},
        {{"3", "--ink", "FFFFE0"}, 1, "not found\n"},   // not in the UI font
        {{"Pause \x15", "--ink", "FFFFE0", "--tol"}, 2, ""},
        {{"Pause \x15", "--ink", "FFFFE"}, 2, ""},
        {{"Pause \x15", "--tol", "-1"}, 2, ""},
        {{"Pause \x15", "--region", "1", "2", "3"}, 2, ""},
        {{"Pause \x15", "--bold"}, 2, ""},
        {{""}, 2, ""},   // draws nothing
    };
    for (const auto &c : cases) {
        std::vector<std::string> args = {"--find", png};
        args.insert(args.end(), c.args.begin(), c.args.end());
        result r = run(args);
        EXPECT_EQ(r.status, c.status) << c.args[0] << " " << (c.args.size() > 1 ? c.args[1] : "");
        EXPECT_EQ(r.out, c.out) << c.args[0];
    }
    EXPECT_EQ(run({"--find", "/tmp/no-such-picture.png", "A"}).status, 2);
    EXPECT_EQ(run({"--find", png}).status, 2);
    EXPECT_EQ(run({"--bogus", png}).status, 2);
    unlink(png.c_str());
}

// Rows of labels as the browser draws them: 11 pixels apart from y 26, over a
// dimmed noisy picture, in several inks, with gaps, icon glyphs and a row
// left empty; read back one line per row.
TEST(UiText, ReadsRowsBack)
{
    Tigr *b = tigrBitmap(300, 26 + 11 * 5 + 3);
    ui.alpha = 255;   // the alpha colour bytes give their inks
    uint32_t seed = 9;
    for (int i = 0; i < b->w * b->h; i++) {
        seed = seed * 1664525u + 1013904223u;
        b->pix[i] = tigr_from_u32(0xFF000000u | ((seed >> 8) & 0x7F7F7F));   // at most half bright
    }
    auto label = [&](int x, int row, const char *text, TPixel ink) {
        TPixel colours[2] = {tigrRGB(0, 0, 0), ink};
        font_print(b, x, 26 + 11 * row, colours, text);
    };
    TPixel pale = tigrRGB(255, 255, 224), white = tigrRGB(255, 255, 255);
    label(0, 0, "\x07  1.>", pale);
    label(49, 0, "\x12", pale);
    label(56, 0, "\x04\xE2\x9C\x93", pale);
    label(84, 0, "\x07 Alpha Strike", pale);
    label(175, 0, "(1984)", pale);
    label(0, 1, "Left", white);
    label(7 * 10, 1, "far right", white);
    label(0, 3, "\x05" "Cyan\x02Red", white);
    label(0, 4, "gm%s~", pale);
    size_t size = 0;
    uint8_t *bytes = bitmap_png_encode(b, &size);
    std::string png = std::string("/tmp/vorlunex-uitext-rows-") + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(bytes && file_write(png.c_str(), bytes, size));
    free(bytes);
    bitmap_free(b);
    result r = run({png});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "  {7}1.>  {0}\\x12{4}\xE2\x9C\x93    {7}Alpha Strike{0}(1984)\n"
                     "{7}Left      far right\n"
                     "\n"
                     "{5}Cyan{2}Red\n"
                     "{0}gm%s\n");
    // A region: from x 84 on row 0 only.
    r = run({png, "84", "26", "216", "11"});
    EXPECT_EQ(r.out, " {7}Alpha Strike{0}(1984)\n");
    EXPECT_EQ(run({png, "1", "2", "3"}).status, 2);
    EXPECT_EQ(run({png, "0", "0", "-5", "10"}).status, 2);
    EXPECT_EQ(run({"/tmp/no-such-picture.png"}).status, 2);
    unlink(png.c_str());
}

}  // namespace

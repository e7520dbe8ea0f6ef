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
    EXPECT_EQ(run({png}).status, 2);
    unlink(png.c_str());
}

}  // namespace

// Display set-up on a real X display: window creation for zoom and
// fullscreen, re-creation that keeps the old window on failure, titles and
// the shader choice.
#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/display.h"
#include "host/alert.h"
#include "host/settings_vars.h"
#include "host/window.h"
#include "machine/machine.h"

namespace {

std::vector<uint32_t> created_flags;
Tigr *refuse_window(int, int, const char *, uint32_t flags)
{
    created_flags.push_back(flags);
    return NULL;
}

std::vector<std::string> alerts;
int record_alert(const char *caption, const char *text)
{
    alerts.push_back(std::string(caption) + ": " + text);
    return 1;
}

char arg0[] = "vorlunex";
char *args[] = {arg0, NULL};

class Display : public ::testing::Test {
protected:
    void SetUp() override
    {
        app_argv = args;
        app_argc = 1;
        app_embedded = 0;
        app_window_create_fn = window_create;
        ZX = 48;
        machine_pentagon = 0;
        ZX_CRT = ZX_SHADED = 0;
        alerts.clear();
        alert_hook = record_alert;
    }
    void TearDown() override
    {
        app_window_create_fn = window_create;
        if (app_window) bitmap_free(app_window);
        app_window = NULL;
        alert_hook = alert_stderr;
    }
};

// Zoom 0 to 6 and fullscreen give the window layer's scale and fullscreen
// flags; the bitmap always follows the client area.
TEST_F(Display, CreationFlags)
{
    app_window_create_fn = refuse_window;
    const struct {
        int zoom, fullscreen;
        uint32_t flags;
    } cases[] = {
        {0, 0, WINDOW_AUTO}, {1, 0, WINDOW_AUTO}, {2, 0, WINDOW_AUTO | WINDOW_2X},
        {3, 0, WINDOW_AUTO | WINDOW_3X}, {4, 0, WINDOW_AUTO | WINDOW_4X}, {5, 0, WINDOW_AUTO | WINDOW_8X},
        {6, 0, WINDOW_AUTO | WINDOW_8X}, {2, 1, WINDOW_AUTO | WINDOW_2X | WINDOW_FULLSCREEN},
    };
    for (const auto &c : cases) {
        created_flags.clear();
        EXPECT_EQ(app_window_open("t", c.fullscreen, c.zoom), 0);
        ASSERT_EQ(created_flags.size(), 1u);
        EXPECT_EQ(created_flags[0], c.flags) << "zoom " << c.zoom << " fullscreen " << c.fullscreen;
    }
}

// Zoom 2 is a 768 x 606 window; asking again for the stored zoom keeps it;
// a new zoom makes a new window first and then closes the old one.
TEST_F(Display, OpensAndRecreates)
{
    ZX_ZOOM = 2;
    ZX_FULLSCREEN = 0;
    ASSERT_NE(app_window_open("Vorlunex test", 0, 2), 0);
    Tigr *first = app_window;
    window_update(first);
    EXPECT_EQ(window_get(first)->client_w, 768);
    EXPECT_EQ(window_get(first)->client_h, 606);
    EXPECT_EQ(first->w, 384);
    EXPECT_EQ(first->h, 303);

    EXPECT_NE(app_window_open("Vorlunex test", 0, 2), 0);
    EXPECT_EQ(app_window, first);

    ASSERT_NE(app_window_open("Vorlunex test", 0, 3), 0);
    EXPECT_NE(app_window, first);
    window_update(app_window);
    EXPECT_EQ(window_get(app_window)->client_w, 1152);
}

// A re-creation that fails leaves the old window in place and working.
TEST_F(Display, FailedRecreationKeepsTheOldWindow)
{
    ZX_ZOOM = 2;
    ZX_FULLSCREEN = 0;
    ASSERT_NE(app_window_open("Vorlunex test", 0, 2), 0);
    Tigr *old = app_window;
    app_window_create_fn = refuse_window;
    EXPECT_EQ(app_window_open("Vorlunex test", 0, 3), 0);
    EXPECT_EQ(app_window, old);
    tigrClear(old, tigrRGB(1, 2, 3));
    window_update(old);
    EXPECT_FALSE(window_get(old)->closed);
    EXPECT_EQ(ZX_ZOOM, 2);
}

TEST_F(Display, Titles)
{
    ASSERT_NE(app_window_open("Vorlunex test", 0, 1), 0);
    const struct {
        int zx, pentagon;
        const char *name;
        const char *title;
        const char *base;
    } cases[] = {
        {48, 0, "/games/x.tap", "Vorlunex 48 - x.tap", "x.tap"},
        {48, 0, "C:\\games\\x.tap", "Vorlunex 48 - x.tap", "x.tap"},
        {128, 0, "a\\b/c.tzx", "Vorlunex 128 - c.tzx", "c.tzx"},
        {128, 0, NULL, "Vorlunex 128", ""},
        {128, 1, "disk.trd", "Vorlunex P128 - disk.trd", "disk.trd"},
        {200, 0, "", "Vorlunex +2", ""},
        {210, 0, "d/", "Vorlunex +2A", ""},
        {300, 0, "x.dsk", "Vorlunex +3 - x.dsk", "x.dsk"},
        {16, 0, "x.sna", "Vorlunex 16 - x.sna", "x.sna"},
    };
    for (const auto &c : cases) {
        ZX = c.zx;
        machine_pentagon = c.pentagon;
        app_title(c.name);
        EXPECT_STREQ(window_title(app_window, NULL), c.title);
        EXPECT_STREQ(ZX_TITLE ? ZX_TITLE : "", c.base);
    }
    // The name may be ZX_TITLE itself, or point into it.
    ZX = 48;
    settings_set_string(&ZX_TITLE, "dir/own.tap");
    app_title(ZX_TITLE);
    EXPECT_STREQ(ZX_TITLE, "own.tap");
    EXPECT_STREQ(window_title(app_window, NULL), "Vorlunex 48 - own.tap");
    app_title(ZX_TITLE + 3);
    EXPECT_STREQ(ZX_TITLE, ".tap");
    // A standalone game shows the executable's name.
    app_embedded = 1;
    app_title("x.tap");
    EXPECT_STREQ(window_title(app_window, NULL), "vorlunex");
    app_embedded = 0;
}

// Both shaders asked for: one warning, and neither stays on. An external
// shader whose data-folder copy is gone is turned off silently.
TEST_F(Display, ShaderChoice)
{
    ASSERT_NE(app_window_open("Vorlunex test", 0, 1), 0);
    alerts.clear();
    ZX_SHADED = ZX_CRT = 1;
    shader_apply();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0], "Warning: Both internal+external shaders are not yet supported.");
    EXPECT_EQ(ZX_SHADED, 0);
    EXPECT_EQ(ZX_CRT, 0);
    shader_apply();
    EXPECT_EQ(alerts.size(), 1u);

    char folder[] = "/tmp/vorlunex-shader-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    ASSERT_EQ(chdir(folder), 0);
    ZX_SHADED = 1;
    shader_apply();
    EXPECT_EQ(ZX_SHADED, 0);
    EXPECT_TRUE(alerts.size() == 1u);
    ASSERT_EQ(chdir(old), 0);
    rmdir(folder);
}

}  // namespace

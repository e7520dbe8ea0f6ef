// Alerts without a display, and UTF-8-safe cutting.
#include <gtest/gtest.h>
#include <string.h>

#include "host/alert.h"
#include "host/textcut.h"

// Runs alert and die without a window, checking what reaches standard error, what an installed
// hook receives and which environment values mean headless, then cuts UTF-8 text to byte limits.
// The alert tests share alert_hook, so a test that installs the capturing function, which leaves
// its text here, must put alert_stderr back.
static std::string alert_seen;
static int alert_capture(const char *caption, const char *text)
{
    alert_seen = std::string(caption) + "|" + text;
    return 1;
}

TEST(Alert, DefaultWritesToStandardErrorAndReturnsOne)
{
    ASSERT_EQ(alert_hook, alert_stderr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(alert("Warning", "cannot open 'x.tap' file"), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Warning: cannot open 'x.tap' file\n");
}

TEST(Alert, GoesThroughTheHook)
{
    alert_hook = alert_capture;
    EXPECT_EQ(alert("Warning", "Both"), 1);
    alert_hook = alert_stderr;
    EXPECT_EQ(alert_seen, "Warning|Both");
}

TEST(Alert, HeadlessSwitch)
{
    const char *old = getenv("VORLUNEX_HEADLESS");
    // Copied because setenv and unsetenv below may invalidate the pointer from getenv; afterwards
    // old serves only as a null test.
    std::string keep = old ? old : "";
    struct { const char *value; int headless; } cases[] = {{"1", 1}, {"yes", 1}, {"0", 0}, {"", 0}};
    for (auto &c : cases) {
        setenv("VORLUNEX_HEADLESS", c.value, 1);
        EXPECT_EQ(alert_headless(), c.headless) << c.value;
    }
    unsetenv("VORLUNEX_HEADLESS");
    EXPECT_EQ(alert_headless(), 0);
    if (old)
        setenv("VORLUNEX_HEADLESS", keep.c_str(), 1);
}

// An exit status keeps the low eight bits, so -1 is seen as 255.
TEST(AlertDeathTest, DieWritesOnceAndExitsWithMinusOne)
{
    // The hook must not show the text a second time.
    EXPECT_EXIT(die("cannot create app window"), testing::ExitedWithCode(255), "^cannot create app window\n$");
    // alert_capture prints nothing, so "fatal" on standard error must come from die itself. The
    // statement runs in a child process, which keeps its setenv out of later tests.
    alert_hook = alert_capture;
    EXPECT_EXIT(
        {
            setenv("VORLUNEX_HEADLESS", "1", 1);
            die("fatal");
        },
        testing::ExitedWithCode(255), "fatal");
    alert_hook = alert_stderr;
}

TEST(TextCut, NeverSplitsACharacter)
{
    // "é" is C3 A9, "€" E2 82 AC, "😀" F0 9F 98 80.
    struct { const char *text; size_t limit; const char *want; } cases[] = {
        {"abc", 5, "abc"},
        {"abc", 3, "abc"},
        {"abc", 2, "ab"},
        {"ab\xC3\xA9", 3, "ab"},
        {"ab\xC3\xA9", 4, "ab\xC3\xA9"},
        {"\xE2\x82\xAC\xE2\x82\xAC", 5, "\xE2\x82\xAC"},
        {"\xF0\x9F\x98\x80!", 3, ""},
        {"\xF0\x9F\x98\x80!", 4, "\xF0\x9F\x98\x80"},
        {"", 0, ""},
        {"x", 0, ""},
    };
    for (auto &c : cases) {
        char out[16];
        // The filler exposes a missing terminator. The limit does not count that byte: two
        // three-byte characters cut at 5 leave 3 bytes, as both need 6.
        memset(out, 'Z', sizeof out);
        textcut_copy(out, c.text, c.limit);
        EXPECT_STREQ(out, c.want) << c.text << " / " << c.limit;
    }
    EXPECT_EQ(textcut_length(NULL, 4), 0u);
}

// Log hooks and the console's colour translation.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "host/log.h"
#include "host/text.h"

namespace {

// Checks the log calls through hooks that append their output to one shared string, which the
// fixture empties before each test. The colour and banner tests install the hooks and compare the
// collected text with the expected escape sequences. The last test reads real standard output back
// through a pipe instead.
std::string captured;

int capture_puts(const char *text)
{
    captured += text;
    captured += '\n';
    return 1;
}

int capture_printf(const char *format, va_list args)
{
    char buf[1024];
    // The result is the full formatted length, even when the text stored in buf is cut to 1,023
    // characters.
    int n = vsnprintf(buf, sizeof buf, format, args);
    captured += buf;
    return n;
}

struct LogTest : ::testing::Test {
    void SetUp() override { captured.clear(); }
    // Hooks outlive a test, so they are removed here; SilentByDefault relies on none being set.
    void TearDown() override { log_set_hooks(nullptr, nullptr); }
};

TEST_F(LogTest, SilentByDefault)
{
    EXPECT_EQ(log_printf("%d", 42), 0);
    EXPECT_EQ(log_puts("quiet"), 1);
    EXPECT_TRUE(captured.empty());
}

TEST_F(LogTest, ColourBytesBecomeEscapes)
{
    log_set_hooks(capture_puts, capture_printf);
    // The colour byte adds nothing to the result: only the five letters of "Error" count.
    EXPECT_EQ(console_print("\x02" "Error"), 5);
    EXPECT_EQ(captured, "\x1b[31;1mError");
    captured.clear();
    // The literals are split because "\x03b" would be read as the single byte 0x3B. The "%s" must
    // come out unformatted, giving a to f plus two characters, 8.
    EXPECT_EQ(console_print("\x01" "a\x03" "b\x04" "c\x05" "d\x06" "e\x07" "f%s"), 8);
    EXPECT_EQ(captured, "\x1b[34;1ma\x1b[35;1mb\x1b[32;1mc\x1b[36;1md\x1b[33;1me\x1b[30;1mf%s");
    captured.clear();
    EXPECT_EQ(console_puts("\x04" "ok"), 1);
    EXPECT_EQ(captured, "\x1b[32;1mok\n");
    captured.clear();
    EXPECT_EQ(console_puts(""), 1);  // the line feed is a character
}

TEST_F(LogTest, BannerHasFiveColouredRowsAndTheVersion)
{
    log_set_hooks(capture_puts, capture_printf);
    console_banner();
    int lines = 0;
    for (char c : captured) lines += c == '\n';
    EXPECT_EQ(lines, 6);
    EXPECT_NE(captured.find("\xe2\x96\x88"), std::string::npos);
    EXPECT_NE(captured.find("\x1b[30;1m v1.16\n"), std::string::npos);
    EXPECT_NE(captured.find("\x1b[m\n"), std::string::npos);
    // Printing band + 1 skips the ESC byte, so a failure message does not recolour the terminal.
    for (const char *band : {"\x1b[35;1m", "\x1b[31;1m", "\x1b[33;1m", "\x1b[32;1m", "\x1b[36;1m", "\x1b[34;1m"})
        EXPECT_NE(captured.find(band), std::string::npos) << band + 1;
}

TEST_F(LogTest, ConsoleSwitchesTheHooksToStandardOutput)
{
    // Standard output goes into a pipe while the console is on.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Text already buffered must leave before the switch, or it would end up in the pipe.
    fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    dup2(fds[1], STDOUT_FILENO);
    console_enable(1);
    log_printf("n=%d\n", 7);
    log_puts("line");
    console_enable(0);
    log_puts("not shown");
    fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    // With standard output restored, this is the last write end; left open, the read loop below
    // would never see end of file.
    close(fds[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, (size_t)n);
    close(fds[0]);
    EXPECT_NE(out.find("v1.16"), std::string::npos);
    EXPECT_NE(out.find("open console\nn=7\nline\n"), std::string::npos);
    EXPECT_EQ(out.find("not shown"), std::string::npos);
    EXPECT_EQ(log_printf("x"), 0);
}

}  // namespace

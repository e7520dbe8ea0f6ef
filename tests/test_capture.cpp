// Screenshots and recordings: file names from titles, numbers that never
// replace an earlier capture, the PNG and the screen memory written, the
// encoder's argument vector and the raw frames it reads (cropped and padded
// to the first frame's size), encoders that fail in each way (one warning,
// the process going on), the built-in writer's file and its write errors,
// and the pass as the main loop runs it.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/capture.h"
#include "app/commands.h"
#include "app/mpeg1.h"
#include "app/shell_hooks.h"
#include "app/videorec.h"
#include "host/alert.h"
#include "host/bitmap.h"
#include "host/command_slot.h"
#include "machine/machine.h"
#include "stb_image.h"
#include "video_fixture.h"

namespace {

std::vector<std::string> alerts;
int record_alert(const char *caption, const char *text)
{
    alerts.push_back(std::string(caption) + ": " + text);
    return 1;
}

const std::string CANNOT = "Warning: Cannot record video";
const std::string BUILTIN = "Warning: FFMPEG.exe not found.\nUsing suboptimal MPEG1 encoder.\n";

// Each test in a folder of its own as the current folder, with a bin folder
// that PATH names first (for a stand-in encoder), alerts recorded.
class Capture : public ::testing::Test {
protected:
    temp_folder tmp;
    std::string old_cwd, old_path, ffmpeg;
    void SetUp() override
    {
        ffmpeg = video_tool("ffmpeg");   // before PATH changes
        char buffer[4096];
        old_cwd = getcwd(buffer, sizeof buffer) ? buffer : "/";
        const char *p = getenv("PATH");
        old_path = p ? p : "";
        ASSERT_EQ(chdir(tmp.path.c_str()), 0);
        mkdir("bin", 0755);
        mkdir("empty", 0755);
        alerts.clear();
        alert_hook = record_alert;
        memset(capture_counters, 0, sizeof capture_counters);
    }
    void TearDown() override
    {
        videorec_stop();
        alert_hook = alert_stderr;
        setenv("PATH", old_path.c_str(), 1);
        EXPECT_EQ(chdir(old_cwd.c_str()), 0);
    }
    // A stand-in ffmpeg: the shell script's body.
    void encoder(const char *body)
    {
        std::string path = tmp.file("bin/ffmpeg");
        FILE *f = fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        fprintf(f, "#!/bin/sh\n%s\n", body);
        fclose(f);
        chmod(path.c_str(), 0755);
        setenv("PATH", (tmp.file("bin") + ":/bin:/usr/bin").c_str(), 1);
    }
    void no_encoder() { setenv("PATH", tmp.file("empty").c_str(), 1); }
    bool exists(const std::string &name) { return access(tmp.file(name).c_str(), F_OK) == 0; }
};

Tigr *picture(int w, int h, unsigned seed)
{
    Tigr *b = tigrBitmap(w, h);
    srand(seed);
    for (int i = 0; i < w * h; i++) b->pix[i] = tigr_from_u32((uint32_t)rand() * 2654435761u);
    return b;
}

}  // namespace

TEST_F(Capture, FileBaseFromTitle)
{
    std::string long_title(199, 'a');
    long_title += "\xC3\xA9tude";   // a two-byte character across byte 200
    const struct { std::string title, base; } cases[] = {
        {"Vorlunex 128 - Game: Part 2", "Vorlunex 128 - Game- Part 2"},
        {"a/b\\c", "a-b-c"},
        {"tab\there\nline\x7f", "tab-here-line-"},
        {"../../etc/x", "..-..-etc-x"},
        {"$(touch x) `id` \"q\"", "$(touch x) `id` \"q\""},
        {"", ""},
        {long_title, std::string(199, 'a')},
    };
    for (const auto &c : cases) EXPECT_EQ(capture_file_base(c.title.c_str()), c.base) << c.title;
}

TEST_F(Capture, ScreenshotNumbersNeverReplaceAFile)
{
    Tigr *b = picture(8, 8, 1);
    const char *want[] = {"T-x-0000", "T-x-0001"};
    for (const char *w : want) {
        ASSERT_EQ(capture_screenshot("T:x", b), 1);
        EXPECT_STREQ(capture_last_shot(), w);
        EXPECT_TRUE(exists(std::string(w) + ".png") && exists(std::string(w) + ".scr")) << w;
    }
    // Another file holding number 3 (only its .scr), and a new run that
    // counts from 0 again: 2, then 4; the file of number 3 is untouched.
    FILE *f = fopen("T-x-0003.scr", "wb");
    fputs("keep", f);
    fclose(f);
    memset(capture_counters, 0, sizeof capture_counters);
    ASSERT_EQ(capture_screenshot("T:x", b), 1);
    EXPECT_STREQ(capture_last_shot(), "T-x-0002");
    ASSERT_EQ(capture_screenshot("T:x", b), 1);
    EXPECT_STREQ(capture_last_shot(), "T-x-0004");
    EXPECT_FALSE(exists("T-x-0003.png"));
    EXPECT_EQ(read_file(tmp.file("T-x-0003.scr")), "keep");
    // The counter wraps at 0xFFFF like the rest, still skipping.
    capture_counters[CAPTURE_SHOTS] = 0xFFFF;
    ASSERT_EQ(capture_screenshot("T:x", b), 1);
    EXPECT_STREQ(capture_last_shot(), "T-x-ffff");
    ASSERT_EQ(capture_screenshot("T:x", b), 1);
    EXPECT_STREQ(capture_last_shot(), "T-x-0005");
    bitmap_free(b);
}

TEST_F(Capture, ThePngIsTheBitmapAndTheScrTheShownScreen)
{
    Tigr *b = picture(384, 303, 7);
    for (int i = 0; i < MACHINE_BANK; i++) {
        machine_ram[5 * MACHINE_BANK + i] = (uint8_t)(i * 7);
        machine_ram[7 * MACHINE_BANK + i] = (uint8_t)(i * 13 + 1);
    }
    const struct { uint8_t port; int bank; } cases[] = {{0x00, 5}, {0x08, 7}, {0x17, 5}, {0x1F, 7}};
    for (const auto &c : cases) {
        machine_7ffd = c.port;
        ASSERT_EQ(capture_screenshot("shot", b), 1);
        std::string name = capture_last_shot();
        std::string scr = read_file(tmp.file(name + ".scr"));
        ASSERT_EQ(scr.size(), 6912u);
        EXPECT_EQ(memcmp(scr.data(), machine_ram + c.bank * MACHINE_BANK, 6912), 0) << "7FFD " << (int)c.port;
        std::string png = read_file(tmp.file(name + ".png"));
        int w = 0, h = 0, n = 0;
        uint8_t *pixels = stbi_load_from_memory((const uint8_t *)png.data(), (int)png.size(), &w, &h, &n, 4);
        ASSERT_TRUE(pixels);
        EXPECT_EQ(w, 384);
        EXPECT_EQ(h, 303);
        EXPECT_EQ(memcmp(pixels, b->pix, (size_t)w * h * 4), 0);
        stbi_image_free(pixels);
    }
    machine_7ffd = 0;
    bitmap_free(b);
}

// The encoder gets an argument vector (a title full of shell syntax runs
// nothing), the output after "./", even sizes by padding, and each frame at
// the first frame's size.
TEST_F(Capture, TheEncoderGetsArgumentsAndFramesOfOneSize)
{
    encoder("for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args.txt\nexec cat > raw.bin");
    const char *title = "-a$(touch x)`touch y`\"q\";touch z";
    ASSERT_EQ(capture_record(title, 5, 3), VIDEOREC_ENCODER);
    EXPECT_TRUE(alerts.empty());
    EXPECT_TRUE(videorec_active());
    Tigr *frames[3] = {picture(5, 3, 1), picture(7, 2, 2), picture(3, 4, 3)};
    for (Tigr *f : frames) EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 1);
    EXPECT_EQ(videorec_frames(), 3);
    ASSERT_EQ(videorec_stop(), 1);
    EXPECT_TRUE(alerts.empty());

    std::string name = std::string("-a$(touch x)`touch y`\"q\";touch z-0000.mp4");
    EXPECT_EQ(videorec_path(), name);
    std::vector<std::string> want = {"-hide_banner", "-loglevel", "error", "-r", "50", "-f", "rawvideo",
                                     "-pix_fmt", "rgba", "-s", "5x3", "-i", "-", "-vf",
                                     "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-threads", "0", "-preset", "ultrafast",
                                     "-pix_fmt", "yuv420p", "-y", "./" + name};
    std::string args_text = read_file(tmp.file("args.txt"));
    std::vector<std::string> args;
    for (size_t at = 0, nl; (nl = args_text.find('\n', at)) != std::string::npos; at = nl + 1)
        args.push_back(args_text.substr(at, nl - at));
    EXPECT_EQ(args, want);
    EXPECT_FALSE(exists("x") || exists("y") || exists("z"));
    EXPECT_TRUE(exists(name));   // claimed for the encoder, which writes it with -y

    std::string raw = read_file(tmp.file("raw.bin"));
    ASSERT_EQ(raw.size(), 3u * 5 * 3 * 4);
    const uint32_t *got = (const uint32_t *)raw.data();
    for (int k = 0; k < 3; k++)
        for (int y = 0; y < 3; y++)
            for (int x = 0; x < 5; x++) {
                const Tigr *f = frames[k];
                uint32_t expect = x < f->w && y < f->h ? tigr_to_u32(f->pix[y * f->w + x]) : 0xFF000000u;
                EXPECT_EQ(got[k * 15 + y * 5 + x], expect) << "frame " << k << " at " << x << "," << y;
            }
    for (Tigr *f : frames) bitmap_free(f);
}

// An encoder that ends at once, one that exits with an error at the end, and
// one that cannot be started: one warning each, the process going on (a
// write to the dead pipe must not raise SIGPIPE's default end), no empty
// file left.
TEST_F(Capture, FailingEncodersGiveOneWarning)
{
    Tigr *f = picture(256, 256, 4);
    encoder("exit 0");
    ASSERT_EQ(capture_record("F", 256, 256), VIDEOREC_ENCODER);
    EXPECT_TRUE(exists("F-0000.mp4"));
    for (int i = 0; i < 2000 && videorec_active(); i++) {
        videorec_frame(f->pix, f->w, f->h);
        usleep(2000);
    }
    EXPECT_FALSE(videorec_active());
    EXPECT_EQ(alerts, std::vector<std::string>{CANNOT});
    EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 0);
    EXPECT_EQ(videorec_stop(), 1);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_FALSE(exists("F-0000.mp4"));   // nothing was written: no empty file stays

    alerts.clear();
    encoder("cat > /dev/null\nexit 1");
    ASSERT_EQ(videorec_start("v.mp4", 256, 256, 50), VIDEOREC_ENCODER);
    EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 1);
    EXPECT_EQ(videorec_stop(), 0);
    EXPECT_EQ(alerts, std::vector<std::string>{CANNOT});

    // Not a program at all: the built-in writer takes over.
    alerts.clear();
    encoder("");
    chmod(tmp.file("bin/ffmpeg").c_str(), 0644);
    EXPECT_EQ(videorec_start("w.mp4", 256, 256, 50), VIDEOREC_BUILTIN);
    EXPECT_STREQ(videorec_path(), "w.mpg");
    videorec_stop();
    bitmap_free(f);
}

// Without an encoder: the MPEG-1 file (a final .mp4 named .mpg), the program's
// warning, frame rate 50, one sequence per frame, taken numbers skipped, and
// pictures the header cannot hold refused.
TEST_F(Capture, TheBuiltInWriterWithoutAnEncoder)
{
    no_encoder();
    EXPECT_FALSE(videorec_has_encoder());
    FILE *taken = fopen("T-0000.mpg", "wb");
    fputs("keep", taken);
    fclose(taken);
    ASSERT_EQ(capture_record("T", 64, 48), VIDEOREC_BUILTIN);
    EXPECT_EQ(alerts, std::vector<std::string>{BUILTIN});
    EXPECT_STREQ(videorec_path(), "T-0001.mpg");
    Tigr *f = picture(64, 48, 5);
    for (int i = 0; i < 3; i++) EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 1);
    Tigr *small = picture(40, 20, 6);
    EXPECT_EQ(videorec_frame(small->pix, small->w, small->h), 1);
    ASSERT_EQ(videorec_stop(), 1);
    EXPECT_EQ(read_file(tmp.file("T-0000.mpg")), "keep");

    // Each frame a whole sequence at 50 frames/s; the small frame padded to 64 x 48.
    std::string s = read_file(tmp.file("T-0001.mpg"));
    std::vector<size_t> sequences;
    for (size_t at = s.find(std::string("\0\0\1\xB3", 4)); at != std::string::npos;
         at = s.find(std::string("\0\0\1\xB3", 4), at + 1))
        sequences.push_back(at);
    ASSERT_EQ(sequences.size(), 4u);
    for (size_t at : sequences) {
        EXPECT_EQ((uint8_t)s[at + 4], 64 >> 4);
        EXPECT_EQ((uint8_t)s[at + 6], 48);
        EXPECT_EQ((uint8_t)s[at + 7], 0x16);
    }
    EXPECT_EQ(sequences[1], sequences[2] - sequences[1]);
    if (!ffmpeg.empty()) {
        tool_result check = ffmpeg_check(ffmpeg, tmp.file("T-0001.mpg"));
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.err, "");
    }

    alerts.clear();
    EXPECT_EQ(capture_record("T", 4096, 16), VIDEOREC_FAILED);
    EXPECT_EQ(alerts, std::vector<std::string>{CANNOT});
    EXPECT_FALSE(videorec_active());
    EXPECT_FALSE(exists("T-0002.mpg"));
    bitmap_free(f);
    bitmap_free(small);
}

TEST_F(Capture, AWriteErrorOfTheBuiltInWriterIsReportedOnce)
{
    no_encoder();
    if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
    Tigr *f = picture(64, 48, 8);
    ASSERT_EQ(videorec_start("/dev/full", 64, 48, 50), VIDEOREC_BUILTIN);
    EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 0);
    EXPECT_FALSE(videorec_active());
    EXPECT_EQ(videorec_frame(f->pix, f->w, f->h), 0);
    EXPECT_EQ(alerts, std::vector<std::string>{CANNOT});
    bitmap_free(f);
}

// The pass: PIC2 takes a screenshot, REC2 starts a recording whose first
// frame is this pass's, every later pass adds one, REC2 again stops; the
// deck's record mark follows.
TEST_F(Capture, ThePassTakesPic2AndRec2)
{
    no_encoder();
    capture_install([]() -> const char * { return "Vorlunex 48 - game.tap"; });
    ASSERT_TRUE(app_capture_update_hook && app_video_recording_hook);
    Tigr *f = picture(64, 48, 9);
    const struct { const char *word; int recording; long frames; } passes[] = {
        {"PIC2", 0, 0}, {"REC2", 1, 1}, {NULL, 1, 2}, {"PIC2", 1, 3}, {NULL, 1, 4}, {"REC2", 0, 4}, {NULL, 0, 4},
    };
    for (const auto &p : passes) {
        command_clear();
        if (p.word) command_post(command_word(p.word), NULL);
        app_capture_update_hook(f);
        EXPECT_EQ(app_video_recording_hook(), p.recording) << (p.word ? p.word : "(none)");
        EXPECT_EQ(videorec_frames(), p.frames) << (p.word ? p.word : "(none)");
    }
    command_clear();
    EXPECT_TRUE(exists("Vorlunex 48 - game.tap-0000.png") && exists("Vorlunex 48 - game.tap-0001.scr"));
    EXPECT_TRUE(exists("Vorlunex 48 - game.tap-0000.mpg"));
    EXPECT_EQ(alerts, std::vector<std::string>{BUILTIN});
    app_capture_update_hook = NULL;
    app_video_recording_hook = NULL;
    bitmap_free(f);
}

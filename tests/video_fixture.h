// Helpers of the video tests: ffmpeg and ffprobe run on our files (argument
// vectors, standard output and error read back), pictures to encode, PSNR.
#pragma once
#include <gtest/gtest.h>

#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

// The tool's path on PATH, "" when it is not there.
static inline std::string video_tool(const char *name)
{
    const char *path = getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + name;
        if (end > start && access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return "";
}

typedef struct tool_result {
    int status;          // exit status, -1 when it did not run or ended by a signal
    std::string out;     // standard output
    std::string err;     // standard error
} tool_result;

// Runs the program (args[0] a path) with no shell; its outputs read back.
static inline tool_result run_tool(const std::vector<std::string> &args)
{
    tool_result r = {-1, "", ""};
    char out_name[] = "/tmp/vorlunex-tool-out-XXXXXX", err_name[] = "/tmp/vorlunex-tool-err-XXXXXX";
    int out_fd = mkstemp(out_name), err_fd = mkstemp(err_name);
    if (out_fd < 0 || err_fd < 0) return r;
    pid_t pid = fork();
    if (pid == 0) {
        int null_fd = open("/dev/null", O_RDONLY);
        dup2(null_fd, 0);
        dup2(out_fd, 1);
        dup2(err_fd, 2);
        std::vector<char *> argv;
        for (auto &a : args) argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int wstatus = 0;
    if (pid > 0 && waitpid(pid, &wstatus, 0) == pid && WIFEXITED(wstatus)) r.status = WEXITSTATUS(wstatus);
    for (int i = 0; i < 2; i++) {
        int fd = i ? err_fd : out_fd;
        std::string &s = i ? r.err : r.out;
        lseek(fd, 0, SEEK_SET);
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) s.append(buffer, (size_t)n);
        close(fd);
    }
    unlink(out_name);
    unlink(err_name);
    return r;
}

// ffmpeg's check of a stream: status 0 and no message at level "error".
static inline tool_result ffmpeg_check(const std::string &ffmpeg, const std::string &file)
{
    return run_tool({ffmpeg, "-v", "error", "-i", file, "-f", "null", "-"});
}

// The decoded frames as raw pixels of the format ("rgb24", "yuv420p").
static inline std::string ffmpeg_decode(const std::string &ffmpeg, const std::string &file, const char *format)
{
    tool_result r = run_tool({ffmpeg, "-v", "error", "-i", file, "-f", "rawvideo", "-pix_fmt", format, "-"});
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// PSNR in dB of a decoded RGB frame against RGBA pixels of the same size.
static inline double psnr_rgb(const uint8_t *rgb, const uint8_t *rgba, size_t pixels)
{
    double sum = 0;
    for (size_t i = 0; i < pixels; i++)
        for (int c = 0; c < 3; c++) {
            double d = (double)rgb[i * 3 + c] - (double)rgba[i * 4 + c];
            sum += d * d;
        }
    double mse = sum / (double)(pixels * 3);
    return mse == 0 ? 99.0 : 10 * log10(255.0 * 255.0 / mse);
}

// A picture of the kind the canvas holds: a cyan border, a white paper with
// rows of black glyphs (random dots inside 8 x 8 cells) and a band of
// coloured stripes, opaque.
static inline std::vector<uint8_t> spectrum_like_picture(int w, int h, unsigned seed)
{
    static const uint8_t stripes[4][3] = {{215, 0, 0}, {215, 215, 0}, {0, 215, 0}, {0, 215, 215}};
    std::vector<uint8_t> p((size_t)w * h * 4);
    srand(seed);
    int bx = w / 6, by = h / 6;
    std::vector<uint8_t> glyphs((size_t)(w / 8 + 1) * (h / 8 + 1) * 64);
    for (auto &d : glyphs) d = rand() % 10 < 4;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            uint8_t *o = &p[((size_t)y * w + x) * 4];
            uint8_t c[3] = {0, 215, 215};
            if (x >= bx && x < w - bx && y >= by && y < h - by) {
                int cx = x / 8, cy = y / 8, gx = x % 8, gy = y % 8;
                size_t cell = ((size_t)cy * (w / 8 + 1) + cx) * 64;
                int ink = cy % 3 == 0 && gx > 0 && gx < 7 && gy > 0 && gy < 7 && glyphs[cell + gy * 8 + gx];
                int band = y - by - (h - 2 * by) * 3 / 4;
                c[0] = c[1] = c[2] = ink ? 0 : 215;
                if (band >= 0 && band < 16 && ((x + band) / 8) % 5 < 4) memcpy(c, stripes[((x + band) / 8) % 5], 3);
            }
            o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
        }
    return p;
}

// A folder of its own under /tmp, removed with its files.
struct temp_folder {
    std::string path;
    temp_folder()
    {
        char name[] = "/tmp/vorlunex-video-XXXXXX";
        path = mkdtemp(name) ? name : "/tmp";
    }
    ~temp_folder()
    {
        if (path != "/tmp") {
            std::vector<std::string> args = {"/bin/rm", "-rf", path};
            run_tool(args);
        }
    }
    std::string file(const std::string &name) const { return path + "/" + name; }
};

static inline std::string read_file(const std::string &path)
{
    std::string s;
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return s;
    char buffer[65536];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) s.append(buffer, n);
    fclose(f);
    return s;
}

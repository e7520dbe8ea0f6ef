// MP3 fixtures made by the independent tools: sox writes a 440 Hz sine, lame
// encodes it, zip packs tracks. The files live in a temporary folder made
// on first use and removed at exit. Also used by bench/mp3_bench (no gtest
// here).
#pragma once
#include <dirent.h>
#include <fcntl.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char **environ;

// Runs a tool found on the search path, its output thrown away; 0 when it
// ran and succeeded, -1 when it could not be started.
static inline int mp3_tool(const std::vector<std::string> &args, const char *cwd = NULL)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(NULL);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (cwd) posix_spawn_file_actions_addchdir_np(&actions, cwd);
    pid_t pid;
    int started = posix_spawnp(&pid, argv[0], &actions, NULL, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

static inline std::string &mp3_fixture_folder(void)
{
    static std::string folder;
    return folder;
}

static inline void mp3_fixture_cleanup(void)
{
    const std::string &dir = mp3_fixture_folder();
    if (dir.empty()) return;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (e->d_name[0] != '.') remove((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
    rmdir(dir.c_str());
}

// The folder, "" when none could be made.
static inline const std::string &mp3_fixture_dir(void)
{
    std::string &dir = mp3_fixture_folder();
    if (dir.empty()) {
        char name[] = "/tmp/vorlunex-mp3-XXXXXX";
        if (mkdtemp(name)) {
            dir = name;
            atexit(mp3_fixture_cleanup);
        }
    }
    return dir;
}

// Why fixtures cannot be made here ("" when they can).
static inline std::string mp3_fixture_missing(void)
{
    if (mp3_fixture_dir().empty()) return "no temporary folder";
    if (mp3_tool({"sox", "--version"}) < 0) return "sox is not installed (scripts/setup-deps.sh)";
    if (mp3_tool({"lame", "--version"}) < 0) return "lame is not installed (scripts/setup-deps.sh)";
    if (mp3_tool({"zip", "-v"}) < 0) return "zip is not installed (scripts/setup-deps.sh)";
    return "";
}

// A 440 Hz sine at half scale, `seconds` long, as NAME.mp3 in the folder
// (made once); its path, "" when a tool failed. The bit rate leaves room for
// LAME's info frame (with its encoder delay and padding) in every frame size.
static inline std::string mp3_sine(const std::string &name, int rate, int channels, double seconds = 2.0,
                                   int kbps = 0)
{
    const std::string &dir = mp3_fixture_dir();
    std::string wav = dir + "/" + name + ".wav", mp3 = dir + "/" + name + ".mp3";
    if (access(mp3.c_str(), R_OK) == 0) return mp3;
    char length[32];
    snprintf(length, sizeof length, "%.3f", seconds);
    if (mp3_tool({"sox", "-n", "-r", std::to_string(rate), "-c", std::to_string(channels), "-b", "16", wav,
                  "synth", length, "sine", "440", "vol", "0.5"}) != 0)
        return "";
    if (!kbps) kbps = rate < 32000 ? 64 : 128;
    std::vector<std::string> lame = {"lame", "--quiet", "-b", std::to_string(kbps)};
    if (channels == 1) lame.insert(lame.end(), {"-m", "m"});
    lame.insert(lame.end(), {wav, mp3});
    int rc = mp3_tool(lame);
    remove(wav.c_str());
    return rc == 0 ? mp3 : "";
}

// A ZIP of the named files of the folder, in this order; its path or "".
static inline std::string mp3_zip(const std::string &name, const std::vector<std::string> &members)
{
    const std::string &dir = mp3_fixture_dir();
    std::string zip = dir + "/" + name;
    remove(zip.c_str());
    std::vector<std::string> args = {"zip", "-q", zip};
    args.insert(args.end(), members.begin(), members.end());
    return mp3_tool(args, dir.c_str()) == 0 ? zip : "";
}

// Copies a fixture under another name in the folder; 1 on success.
static inline int mp3_copy(const std::string &from, const std::string &to_name)
{
    return mp3_tool({"cp", from, mp3_fixture_dir() + "/" + to_name}) == 0;
}

// A text file in the folder; 1 on success.
static inline int mp3_text(const std::string &name, const std::string &text)
{
    FILE *f = fopen((mp3_fixture_dir() + "/" + name).c_str(), "wb");
    if (!f) return 0;
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    return fclose(f) == 0 && ok;
}

// The "Done when" ZIP: readme.txt, a.mp3 (mono 22,050 Hz), b.mp3 (stereo
// 44,100 Hz); its path or "".
static inline std::string mp3_tracks_zip(void)
{
    std::string a = mp3_sine("m22", 22050, 1), b = mp3_sine("s44", 44100, 2);
    if (a.empty() || b.empty() || !mp3_text("readme.txt", "Soundtrack of the game.\n") || !mp3_copy(a, "a.mp3") ||
        !mp3_copy(b, "b.mp3"))
        return "";
    return mp3_zip("tracks.zip", {"readme.txt", "a.mp3", "b.mp3"});
}

// The frequency of the signal from its rising zero crossings (interpolated),
// samples_per_second converting; 0 with fewer than 3 crossings.
static inline double mp3_crossing_frequency(const float *x, size_t n, double samples_per_second)
{
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < n; i++) {
        if (x[i - 1] < 0 && x[i] >= 0) {
            double t = (double)(i - 1) + (0 - x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            crossings++;
        }
    }
    if (crossings < 3) return 0;
    return (crossings - 1) / (last - first) * samples_per_second;
}

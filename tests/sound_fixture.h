// Helpers of the sound tests: the pushes seen through audio_push_hook, tone
// frequency and level measurement, and Z80 programs assembled with pasmo.
#pragma once
#include <gtest/gtest.h>
#include <math.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "host/audio.h"
#include "host/file.h"
#include "machine/machine.h"
#include "machine/z80.h"

extern char **environ;

// Every audio_push: the mono sample and the seven levels.
struct pushed_frame {
    float mono;
    float levels[AUDIO_LEVELS];
};
static std::vector<pushed_frame> pushed;

static void record_push(float mono, const float *levels, float divisor)
{
    pushed_frame f;
    f.mono = mono;
    for (int i = 0; i < AUDIO_LEVELS; i++) f.levels[i] = levels[i];
    pushed.push_back(f);
}

static inline void record_pushes(bool on)
{
    pushed.clear();
    audio_push_hook = on ? record_push : NULL;
}

// The frequency of a periodic signal: rising crossings of its mid level
// (between its lowest and highest value), interpolated between samples, over
// the whole run; samples_per_second converts. 0 with fewer than 3 crossings.
static inline double tone_frequency(const std::vector<float> &x, double samples_per_second)
{
    if (x.size() < 3) return 0;
    float lo = x[0], hi = x[0];
    for (float v : x) lo = fminf(lo, v), hi = fmaxf(hi, v);
    double mid = (lo + hi) / 2.0;
    double first = -1, last = -1;
    int crossings = 0;
    for (size_t i = 1; i < x.size(); i++) {
        if (x[i - 1] < mid && x[i] >= mid) {
            double t = (double)(i - 1) + (mid - x[i - 1]) / (x[i] - x[i - 1]);
            if (first < 0) first = t;
            last = t;
            crossings++;
        }
    }
    if (crossings < 3) return 0;
    return (crossings - 1) / (last - first) * samples_per_second;
}

// Power of one frequency in a signal (Goertzel), normalised by length.
static inline double tone_power(const std::vector<float> &x, double f, double rate)
{
    double w = 2 * M_PI * f / rate, c = 2 * cos(w), s1 = 0, s2 = 0;
    for (float v : x) {
        double s0 = v + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    double p = s1 * s1 + s2 * s2 - c * s1 * s2;
    return p / ((double)x.size() * x.size());
}

// Runs a program with an argument vector; its exit status, -1 when it could
// not be started.
static inline int run_program(const std::vector<std::string> &args)
{
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back((char *)a.c_str());
    argv.push_back(NULL);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], NULL, NULL, argv.data(), environ) != 0) return -1;
    int status;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Assembles Z80 source with pasmo; the binary, empty when pasmo is missing
// or fails (the test then says why).
static inline std::vector<uint8_t> assemble(const std::string &source, std::string *why)
{
    char dir[] = "/tmp/vorlunex-asm-XXXXXX";
    std::vector<uint8_t> out;
    if (!mkdtemp(dir)) {
        *why = "no temporary folder";
        return out;
    }
    std::string src = std::string(dir) + "/prog.asm", bin = std::string(dir) + "/prog.bin";
    if (!file_write(src.c_str(), source.data(), source.size())) {
        *why = "cannot write the source";
    } else {
        int rc = run_program({"pasmo", "--bin", src, bin});
        size_t size = 0;
        char *data = rc == 0 ? file_read(bin.c_str(), &size) : NULL;
        if (rc < 0) {
            *why = "pasmo is not installed";
        } else if (!data) {
            *why = "pasmo failed on:\n" + source;
        } else {
            out.assign((uint8_t *)data, (uint8_t *)data + size);
        }
        free(data);
    }
    remove(src.c_str());
    remove(bin.c_str());
    rmdir(dir);
    return out;
}

// A program that writes AY registers from a table (register, value; 255
// ends) and then loops with interrupts off.
static inline std::string ay_program(const std::vector<std::pair<int, int>> &writes)
{
    std::string s = "    org 0x8000\n    di\n    ld sp, 0x7f00\n    ld hl, table\nnext:\n"
                    "    ld a, (hl)\n    cp 255\n    jr z, done\n    inc hl\n"
                    "    ld bc, 0xfffd\n    out (c), a\n    ld a, (hl)\n    inc hl\n"
                    "    ld b, 0xbf\n    out (c), a\n    jr next\ndone:\n    jr done\ntable:\n";
    for (auto w : writes) s += "    db " + std::to_string(w.first) + ", " + std::to_string(w.second) + "\n";
    s += "    db 255\n";
    return s;
}

static inline void start_program(const std::vector<uint8_t> &code)
{
    for (size_t i = 0; i < code.size(); i++) machine_write_page[(0x8000 + i) >> 14][(0x8000 + i) & 0x3FFF] = code[i];
    z80_jump(&machine_cpu, 0x8000);
}


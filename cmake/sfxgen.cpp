// Build-time generator of the sound-effect recordings: synthesises the disk
// motor, head seek, sector read and camera shutter as 22,050 Hz 16-bit mono
// WAV files and writes them as a C++ source for host/sfx.cpp.
//
//   sfxgen OUTPUT.cpp
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <string>
#include <vector>

static const double RATE = 22050.0;
static const double PI = 3.14159265358979323846;

// A fixed pseudo-random sequence, so every build makes the same bytes.
static uint32_t noise_state = 0x12345678u;
static double noise(void)
{
    noise_state ^= noise_state << 13;
    noise_state ^= noise_state >> 17;
    noise_state ^= noise_state << 5;
    return (noise_state & 0xFFFFFF) / (double)0x800000 - 1.0;
}

// One-pole low-pass of a signal in place.
static void lowpass(std::vector<double> &s, double cutoff)
{
    double a = 1.0 - exp(-2.0 * PI * cutoff / RATE), y = 0;
    for (double &v : s) v = y += a * (v - y);
}

// A damped ring of a few partials, added at a sample position.
static void click(std::vector<double> &s, int at, double amp, double f1, double f2, double decay_s)
{
    int n = (int)(decay_s * 6 * RATE);
    for (int i = 0; i < n && at + i < (int)s.size(); i++) {
        double t = i / RATE, e = exp(-t / decay_s);
        double v = sin(2 * PI * f1 * t) + 0.6 * sin(2 * PI * f2 * t + 1.0);
        if (i < 20) v += noise() * (1.0 - i / 20.0);
        s[at + i] += amp * e * v;
    }
}

// Motor: a hum whose partials are whole multiples of the loop's length, so
// the sound repeats without a seam.
static std::vector<double> make_moto(int n)
{
    std::vector<double> s(n);
    const int partial[] = {3, 6, 9, 12, 24, 36};
    const double amp[] = {1.0, 0.55, 0.35, 0.3, 0.12, 0.08};
    for (int i = 0; i < n; i++) {
        double v = 0;
        for (int k = 0; k < 6; k++) v += amp[k] * sin(2 * PI * partial[k] * i / n + k);
        s[i] = v;
    }
    std::vector<double> hiss(n);
    for (double &v : hiss) v = noise();
    lowpass(hiss, 900);
    for (int i = 0; i < n; i++) s[i] += 0.25 * hiss[i];
    return s;
}

// Head seek: a run of step clicks, then the head settles.
static std::vector<double> make_seek(int n)
{
    std::vector<double> s(n);
    int steps = 24, gap = (int)(0.012 * RATE);
    for (int k = 0; k < steps; k++) click(s, 40 + k * gap, 1.0 - 0.01 * k, 1150, 3100, 0.0022);
    click(s, 40 + steps * gap + gap / 2, 0.7, 700, 1900, 0.006);
    return s;
}

// Sector read: a short band of rustling noise under a low buzz.
static std::vector<double> make_read(int n)
{
    std::vector<double> s(n), hi(n);
    for (int i = 0; i < n; i++) s[i] = hi[i] = noise();
    lowpass(s, 2500);
    lowpass(hi, 400);
    for (int i = 0; i < n; i++) {
        double t = (double)i / n, env = sin(PI * t);
        s[i] = env * ((s[i] - hi[i]) + 0.3 * sin(2 * PI * 150 * i / RATE));
    }
    return s;
}

// Camera shutter: an opening click, the whir of the mechanism and the
// closing click.
static std::vector<double> make_cam(int n)
{
    std::vector<double> s(n), whir(n);
    click(s, 30, 1.0, 2500, 5200, 0.004);
    for (double &v : whir) v = noise();
    lowpass(whir, 1800);
    for (int i = 0; i < n; i++) {
        double t = i / RATE;
        if (t > 0.02 && t < 0.30) s[i] += 0.5 * whir[i] * sin(PI * (t - 0.02) / 0.28) * (0.6 + 0.4 * sin(2 * PI * 60 * t));
    }
    click(s, (int)(0.31 * RATE), 0.8, 1800, 4300, 0.006);
    return s;
}

// Scales the sound so its loudest sample is `peak` (of full scale) and
// appends the WAV file bytes.
static std::vector<uint8_t> wav_bytes(const std::vector<double> &s, double peak)
{
    double top = 1e-9;
    for (double v : s) top = fmax(top, fabs(v));
    uint32_t data = (uint32_t)s.size() * 2;
    std::vector<uint8_t> w;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) w.push_back((uint8_t)(v >> (8 * i))); };
    auto u16 = [&](uint32_t v) { w.push_back((uint8_t)v); w.push_back((uint8_t)(v >> 8)); };
    auto tag = [&](const char *t) { for (int i = 0; i < 4; i++) w.push_back((uint8_t)t[i]); };
    tag("RIFF"); u32(36 + data); tag("WAVE");
    tag("fmt "); u32(16); u16(1); u16(1); u32((uint32_t)RATE); u32((uint32_t)RATE * 2); u16(2); u16(16);
    tag("data"); u32(data);
    for (double v : s) {
        long q = lround(v / top * peak * 32767.0);
        if (q > 32767) q = 32767;
        if (q < -32768) q = -32768;
        u16((uint32_t)(uint16_t)(int16_t)q);
    }
    return w;
}

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: sfxgen OUTPUT.cpp\n");
        return 2;
    }
    // id, C name, samples, gain, peak before the gain
    struct item {
        const char *id, *name;
        int samples;
        int gain;
        double peak;
        std::vector<double> (*make)(int);
    } items[] = {
        {"SFX_MOTO", "moto", 1134, 7, 0.022, make_moto},
        {"SFX_SEEK", "seek", 8076, 30, 0.012, make_seek},
        {"SFX_READ", "read", 1646, 50, 0.004, make_read},
        {"SFX_CAM", "cam", 11222, 1, 0.45, make_cam},
    };
    std::string text = "// Generated by cmake/sfxgen.cpp: the sound-effect recordings.\n#include \"host/sfx.h\"\n\n";
    for (const item &it : items) {
        std::vector<uint8_t> w = wav_bytes(it.make(it.samples), it.peak);
        char line[160];
        snprintf(line, sizeof line, "static const uint8_t wav_%s[%zu] = {", it.name, w.size());
        text += line;
        for (size_t i = 0; i < w.size(); i++) {
            snprintf(line, sizeof line, "%s%u,", i % 24 ? "" : "\n   ", w[i]);
            text += line;
        }
        text += "\n};\n\n";
    }
    text += "const sfx_recording sfx_recordings[SFX_SOUNDS] = {\n";
    for (const item &it : items) {
        char line[160];
        snprintf(line, sizeof line, "    {%s, wav_%s, (int)sizeof wav_%s, %d.0f},\n", it.id, it.name, it.name, it.gain);
        text += line;
    }
    text += "};\n";
    // Write only when the text changed, so the core is not rebuilt needlessly.
    FILE *f = fopen(argv[1], "rb");
    if (f) {
        std::string old;
        char buf[65536];
        size_t got;
        while ((got = fread(buf, 1, sizeof buf, f)) > 0) old.append(buf, got);
        fclose(f);
        if (old == text) return 0;
    }
    std::string tmp = std::string(argv[1]) + ".tmp";
    f = fopen(tmp.c_str(), "wb");
    if (!f) {
        perror(tmp.c_str());
        return 1;
    }
    int ok = fwrite(text.data(), 1, text.size(), f) == text.size();
    if (fclose(f) != 0) ok = 0;
    if (!ok || rename(tmp.c_str(), argv[1]) != 0) {
        perror(argv[1]);
        remove(tmp.c_str());
        return 1;
    }
    return 0;
}

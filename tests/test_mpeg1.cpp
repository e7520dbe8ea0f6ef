// The built-in MPEG-1 writer: header bytes, the exact bits of a flat frame,
// the transform against the textbook DCT, every run/level code and escape
// decoded by ffmpeg to the coefficient it stands for, whole pictures that
// decode without a message and look like their source, and write errors.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/mpeg1.h"
#include "video_fixture.h"

namespace {

// The stream that one call writes, through a memory stream.
std::vector<uint8_t> frame_bytes(const uint8_t *pixels, int w, int h, int rate, int *result = nullptr)
{
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    int r = mpeg1_write_frame(f, pixels, w, h, rate);
    if (result) *result = r;
    fclose(f);
    std::vector<uint8_t> out(data, data + size);
    free(data);
    return out;
}

// Bits written in the test, most significant first.
struct bit_list {
    std::vector<uint8_t> bytes;
    int count = 0;
    void put(const char *bits)
    {
        for (const char *b = bits; *b; b++) {
            if (*b == ' ') continue;
            if (count % 8 == 0) bytes.push_back(0);
            if (*b == '1') bytes.back() |= (uint8_t)(0x80 >> (count % 8));
            count++;
        }
    }
    void put_bytes(std::initializer_list<uint8_t> list)
    {
        for (uint8_t v : list)
            for (int i = 7; i >= 0; i--) put((v >> i) & 1 ? "1" : "0");
    }
    void align() { count = (int)bytes.size() * 8; }
};

// The header bytes of a w x h picture at 50 frames/s, then the slice start
// with quantiser 8.
void expected_headers(bit_list &b, int w, int h)
{
    b.put_bytes({0x00, 0x00, 0x01, 0xB3, (uint8_t)(w >> 4), (uint8_t)((w << 4) | (h >> 8)), (uint8_t)h, 0x16,
                 0xFF, 0xFF, 0xE0, 0xA0});
    b.put_bytes({0x00, 0x00, 0x01, 0xB8, 0x80, 0x08, 0x00, 0x40});
    b.put_bytes({0x00, 0x00, 0x01, 0x00, 0x00, 0x0C, 0x00, 0x00});
    b.put_bytes({0x00, 0x00, 0x01, 0x01});
    b.put("01000 0");
}

void expected_end(bit_list &b)
{
    b.align();
    b.put_bytes({0x00, 0x00, 0x01, 0xB7});
}

std::vector<uint8_t> flat_picture(int w, int h, uint8_t r, uint8_t g, uint8_t bl)
{
    std::vector<uint8_t> p((size_t)w * h * 4);
    for (size_t i = 0; i < p.size(); i += 4) p[i] = r, p[i + 1] = g, p[i + 2] = bl, p[i + 3] = 255;
    return p;
}

const uint8_t intra_matrix[64] = {
    8,  16, 19, 22, 26, 27, 29, 34, 16, 16, 22, 24, 27, 29, 34, 37, 19, 22, 26, 27, 29, 34, 34, 38,
    22, 22, 26, 27, 29, 34, 37, 40, 22, 26, 27, 29, 32, 35, 40, 48, 26, 27, 29, 32, 35, 40, 48, 58,
    26, 27, 29, 34, 38, 46, 56, 69, 27, 29, 35, 38, 46, 56, 69, 83,
};
const uint8_t zigzag[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

// The textbook 2-D DCT of a block (row = vertical frequency).
void reference_dct(const double in[64], double out[64])
{
    for (int v = 0; v < 8; v++)
        for (int u = 0; u < 8; u++) {
            double s = 0;
            for (int y = 0; y < 8; y++)
                for (int x = 0; x < 8; x++)
                    s += in[y * 8 + x] * cos((2 * x + 1) * u * M_PI / 16) * cos((2 * y + 1) * v * M_PI / 16);
            double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
            out[v * 8 + u] = s * cu * cv / 4;
        }
}

// A decoder's picture of one block: intra dequantisation at quantiser 8
// (with the oddification towards zero and the clamp to 12 bits), the
// inverse DCT, rounding and clamping to 0..255.
void reference_block(const int16_t zz[64], int dc, double out[64])
{
    double f[64] = {0};
    f[0] = 8.0 * dc;
    for (int k = 1; k < 64; k++) {
        int level = zz[k];
        if (!level) continue;
        int p = zigzag[k];
        int v = (2 * level * 8 * intra_matrix[p]) / 16;
        if ((v & 1) == 0) v -= v > 0 ? 1 : -1;
        f[p] = v > 2047 ? 2047 : v < -2048 ? -2048 : v;
    }
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            double s = 0;
            for (int v = 0; v < 8; v++)
                for (int u = 0; u < 8; u++) {
                    double cu = u ? 1 : M_SQRT1_2, cv = v ? 1 : M_SQRT1_2;
                    s += cu * cv * f[v * 8 + u] * cos((2 * x + 1) * u * M_PI / 16) * cos((2 * y + 1) * v * M_PI / 16);
                }
            double pixel = floor(s / 4 + 0.5);
            out[y * 8 + x] = pixel < 0 ? 0 : pixel > 255 ? 255 : pixel;
        }
}

}  // namespace

TEST(Mpeg1, RateBytes)
{
    const struct { int rate; uint8_t byte; } cases[] = {
        {24, 0x12}, {1, 0x12}, {25, 0x13}, {26, 0x15}, {30, 0x15}, {31, 0x16}, {50, 0x16}, {51, 0x18}, {60, 0x18},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(mpeg1_rate_byte(c.rate), c.byte) << c.rate;
        uint8_t pixel[4] = {0, 0, 0, 255};
        std::vector<uint8_t> s = frame_bytes(pixel, 1, 1, c.rate);
        ASSERT_GT(s.size(), 8u);
        EXPECT_EQ(s[7], c.byte) << c.rate;
    }
}

TEST(Mpeg1, WidthZeroWritesHeadersTheQuantiserByteAndTheEnd)
{
    uint8_t pixel[4] = {0};
    std::vector<uint8_t> s = frame_bytes(pixel, 0, 16, 50);
    bit_list b;
    expected_headers(b, 0, 16);
    expected_end(b);
    EXPECT_EQ(s, b.bytes);
    EXPECT_EQ(s.size(), 12u + 8 + 8 + 4 + 1 + 4);
    EXPECT_EQ(s[32], 0x40);
}

TEST(Mpeg1, SizesTheHeaderCannotHoldAreRefused)
{
    std::vector<uint8_t> pixels(4 * 4096);
    const int sizes[][2] = {{4096, 1}, {1, 4096}, {-1, 16}, {16, -1}};
    for (const auto &sz : sizes) {
        int result = 1;
        std::vector<uint8_t> s = frame_bytes(pixels.data(), sz[0], sz[1], 50, &result);
        EXPECT_EQ(result, 0) << sz[0] << " x " << sz[1];
        EXPECT_TRUE(s.empty());
    }
    int result = 0;
    std::vector<uint8_t> s = frame_bytes(pixels.data(), 4095, 1, 50, &result);
    EXPECT_EQ(result, 1);
    EXPECT_EQ(s[4], 0xFF);
    EXPECT_EQ(s[5], 0xF0);
}

// A flat grey 384 x 303 frame: 24 x 19 macroblocks; only the first block of
// each component codes a DC difference, every block ends at once.
TEST(Mpeg1, FlatGreyFrameBitForBit)
{
    std::vector<uint8_t> p = flat_picture(384, 303, 128, 128, 128);
    std::vector<uint8_t> s = frame_bytes(p.data(), 384, 303, 50);
    bit_list b;
    expected_headers(b, 384, 303);
    // Y = 16 + 0.8588 x 128 = 125.9 -> 126: a difference of -2 (size 2,
    // "01", then 1); Cb and Cr are 128, as predicted.
    b.put("11" "01 01 10" "100 10" "100 10" "100 10" "00 10" "00 10");
    for (int mb = 1; mb < 24 * 19; mb++) b.put("11" "100 10" "100 10" "100 10" "100 10" "00 10" "00 10");
    expected_end(b);
    ASSERT_EQ(s.size(), b.bytes.size());
    EXPECT_EQ(s, b.bytes);
}

TEST(Mpeg1, TwoFramesAreTwoSequences)
{
    std::vector<uint8_t> p = spectrum_like_picture(64, 48, 5);
    char *data = nullptr;
    size_t size = 0;
    FILE *f = open_memstream(&data, &size);
    ASSERT_EQ(mpeg1_write_frame(f, p.data(), 64, 48, 50), 1);
    fflush(f);
    size_t first = size;
    ASSERT_EQ(mpeg1_write_frame(f, p.data(), 64, 48, 50), 1);
    fclose(f);
    std::vector<uint8_t> s(data, data + size);
    free(data);
    ASSERT_EQ(s.size(), 2 * first);
    const uint8_t start[4] = {0x00, 0x00, 0x01, 0xB3}, end[4] = {0x00, 0x00, 0x01, 0xB7};
    for (size_t at : {(size_t)0, first}) {
        EXPECT_EQ(memcmp(&s[at], start, 4), 0) << at;
        EXPECT_EQ(memcmp(&s[at + first - 4], end, 4), 0) << at;
    }
    EXPECT_TRUE(std::equal(s.begin(), s.begin() + (long)first, s.begin() + (long)first));
}

// The fast transform with its quantiser factors against the textbook DCT
// divided by the matrix: equal but where the exact value sits within a
// hair of a rounding step. Random blocks and one that differs across and
// down (an orientation mistake shows there).
TEST(Mpeg1, QuantisedTransformMatchesTheTextbook)
{
    srand(11);
    int compared = 0;
    for (int round = 0; round < 400; round++) {
        double in[64], ref[64];
        float block[64];
        for (int i = 0; i < 64; i++) {
            int x = i & 7, y = i >> 3;
            in[i] = round == 0 ? 16 + 25 * x + 2 * y : round == 1 ? 16 + 25 * y + 2 * x : (double)(rand() % 256);
            block[i] = (float)in[i];
        }
        reference_dct(in, ref);
        int16_t zz[64];
        mpeg1_quantise(block, zz);
        for (int k = 0; k < 64; k++) {
            int p = zigzag[k];
            double exact = k ? ref[p] / intra_matrix[p] : ref[0] / 8;
            double frac = fabs(exact - trunc(exact));
            if (fabs(frac - 0.5) < 0.002) continue;
            long want = lround(exact);
            EXPECT_EQ(zz[k], want) << "round " << round << " zigzag " << k << " exact " << exact;
            compared++;
        }
    }
    EXPECT_GT(compared, 400 * 60);
}

// Every run/level code of the table (both signs) and the escapes, each in
// the first luminance block of its own macroblock, and DC differences of
// every size: ffmpeg decodes the picture without a message, and each block
// is what that coefficient stands for.
TEST(Mpeg1, EveryCoefficientCodeDecodesToItsCoefficient)
{
    std::string ffmpeg = video_tool("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    // Table pairs (run, level), then escaped ones: a level past the table,
    // runs past 31, levels beyond +-127 (16-bit form).
    std::vector<std::pair<int, int>> pairs;
    const int table_runs[][2] = {{0, 40}, {1, 18}, {2, 5}, {3, 4}, {4, 3}, {5, 3}, {6, 3}, {7, 2}, {8, 2}, {9, 2},
                                 {10, 2}, {11, 2}, {12, 2}, {13, 2}, {14, 2}, {15, 2}, {16, 2}};
    for (const auto &t : table_runs)
        for (int level = 1; level <= t[1]; level++) pairs.push_back({t[0], level});
    for (int run = 17; run <= 31; run++) pairs.push_back({run, 1});
    ASSERT_EQ(pairs.size(), 111u);
    // (A level of 128 at the first position dequantises to 2,047, the
    // largest coefficient; beyond it ffmpeg does not saturate as the format
    // says, so larger levels cannot be checked this way.)
    const int escapes[][2] = {{0, 41}, {1, 19}, {5, 4}, {17, 2}, {32, 1}, {62, 1}, {40, 3}, {0, 127}, {0, 128}};
    for (const auto &e : escapes) pairs.push_back({e[0], e[1]});
    // DC values chained through the predictor, covering sizes 0 to 8 with both signs.
    const int dcs[] = {128, 129, 127, 130, 126, 133, 121, 136, 106, 150, 86, 170, 43, 170, 0, 255, 0, 255, 128, 128};
    const int n_dc = (int)(sizeof dcs / sizeof dcs[0]);

    const int cols = 16, rows = (int)(pairs.size() * 2 + cols - 1) / cols;
    const int w = cols * 16, h = rows * 16;
    temp_folder tmp;
    std::string path = tmp.file("codes.mpg");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    mpeg1_bits bits;
    mpeg1_bits_init(&bits, f);
    mpeg1_put_headers(&bits, w, h, 50);
    // Each pair twice, positive then negative.
    std::vector<std::vector<int16_t>> blocks;   // every block written, in order
    int pred[3] = {128, 128, 128}, step = 0;
    for (int mb = 0; mb < cols * rows; mb++) {
        mpeg1_put(&bits, 3, 2);
        for (int b = 0; b < 6; b++) {
            std::vector<int16_t> zz(64, 0);
            zz[0] = (int16_t)dcs[step++ % n_dc];
            if (b == 0 && mb < (int)pairs.size() * 2) {
                auto pr = pairs[mb / 2];
                zz[pr.first + 1] = (int16_t)(mb & 1 ? -pr.second : pr.second);
            }
            int c = b < 4 ? 0 : b - 3;
            pred[c] = mpeg1_put_block(&bits, zz.data(), c ? 1 : 0, pred[c]);
            blocks.push_back(zz);
        }
    }
    mpeg1_put_end(&bits);
    ASSERT_EQ(mpeg1_flush(&bits), 1);
    fclose(f);

    tool_result check = ffmpeg_check(ffmpeg, path);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.err, "");
    std::string yuv = ffmpeg_decode(ffmpeg, path, "yuv420p");
    ASSERT_EQ(yuv.size(), (size_t)w * h * 3 / 2);
    const uint8_t *plane_y = (const uint8_t *)yuv.data();
    const uint8_t *plane_c[2] = {plane_y + w * h, plane_y + w * h + w * h / 4};
    int bad = 0;
    for (int mb = 0; mb < cols * rows && bad < 10; mb++)
        for (int b = 0; b < 6; b++) {
            const std::vector<int16_t> &zz = blocks[(size_t)mb * 6 + b];
            double want[64];
            reference_block(zz.data(), zz[0], want);
            int x0 = (mb % cols) * (b < 4 ? 16 : 8) + (b < 4 ? (b & 1) * 8 : 0);
            int y0 = (mb / cols) * (b < 4 ? 16 : 8) + (b < 4 ? (b >> 1) * 8 : 0);
            const uint8_t *plane = b < 4 ? plane_y : plane_c[b - 4];
            int stride = b < 4 ? w : w / 2;
            int worst = 0;
            for (int i = 0; i < 64; i++) {
                int d = abs(plane[(y0 + i / 8) * stride + x0 + i % 8] - (int)want[i]);
                if (d > worst) worst = d;
            }
            if (worst > 2) {
                bad++;
                int k = 1;
                while (k < 63 && !zz[k]) k++;
                ADD_FAILURE() << "macroblock " << mb << " block " << b << ": DC " << zz[0] << ", run " << k - 1
                              << " level " << zz[k] << " decodes off by " << worst;
            }
        }
}

// Whole pictures (the canvas size, odd sizes, random pixels that need the
// escape codes) decode without a message at their own size; a picture of
// the canvas kind comes back close to its source.
TEST(Mpeg1, PicturesDecodeAtTheirSize)
{
    std::string ffmpeg = video_tool("ffmpeg");
    if (ffmpeg.empty()) GTEST_SKIP() << "ffmpeg is not installed";
    std::string ffprobe = video_tool("ffprobe");
    temp_folder tmp;
    const struct { int w, h; int random; } cases[] = {
        {384, 303, 0}, {384, 303, 1}, {17, 9, 0}, {1, 1, 1}, {33, 47, 1}, {720, 576, 0},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> p = spectrum_like_picture(c.w, c.h, 3);
        if (c.random)
            for (auto &v : p) v = (uint8_t)rand();
        std::string path = tmp.file("p.mpg");
        FILE *f = fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        ASSERT_EQ(mpeg1_write_frame(f, p.data(), c.w, c.h, 50), 1);
        fclose(f);
        std::string what = std::to_string(c.w) + " x " + std::to_string(c.h) + (c.random ? " random" : "");
        // Start codes only where the headers and the end put them: coded
        // data never holds 23 zero bits in a row.
        std::string bytes = read_file(path);
        std::vector<size_t> starts;
        for (size_t at = bytes.find(std::string("\0\0\1", 3)); at != std::string::npos;
             at = bytes.find(std::string("\0\0\1", 3), at + 1))
            starts.push_back(at);
        EXPECT_EQ(starts, (std::vector<size_t>{0, 12, 20, 28, bytes.size() - 4})) << what;
        tool_result check = ffmpeg_check(ffmpeg, path);
        EXPECT_EQ(check.status, 0) << what;
        EXPECT_EQ(check.err, "") << what;
        if (!ffprobe.empty()) {
            tool_result probe = run_tool({ffprobe, "-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "stream=codec_name,width,height,r_frame_rate", "-of", "csv=p=0", path});
            EXPECT_EQ(probe.out, "mpeg1video," + std::to_string(c.w) + "," + std::to_string(c.h) + ",50/1\n")
                << what;
        }
        std::string rgb = ffmpeg_decode(ffmpeg, path, "rgb24");
        ASSERT_EQ(rgb.size(), (size_t)c.w * c.h * 3) << what;
        double db = psnr_rgb((const uint8_t *)rgb.data(), p.data(), (size_t)c.w * c.h);
        if (!c.random && c.w >= 32) {
            // ffmpeg's own MPEG-1 encoder at quantiser 8 makes 29.8 dB of
            // the 384 x 303 picture, this writer 29.4.
            EXPECT_GE(db, 27.0) << what;
        } else if (c.random) {
            EXPECT_GE(db, 10.0) << what;   // noise survives only roughly, but it is the picture
        }
    }
}

TEST(Mpeg1, AFailedWriteIsReported)
{
    FILE *f = fopen("/dev/full", "wb");
    if (!f) GTEST_SKIP() << "no /dev/full";
    std::vector<uint8_t> p = spectrum_like_picture(384, 303, 1);
    EXPECT_EQ(mpeg1_write_frame(f, p.data(), 384, 303, 50), 0);
    fclose(f);
}

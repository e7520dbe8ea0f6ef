// One test program as TAP, TZX, CSW and PZX, each bare, gzipped with and
// without its name, zipped, zip-in-zip and (the TAP) in a stored RAR, opened
// through media_open: the machine switches to the model the names ask for,
// the tape starts by itself and the program prints its marker.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "archive_fixtures.h"
#include "host/alert.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine/ula.h"
#include "machine/z80.h"
#include "media/loader.h"
#include "media/tape.h"
#include "rom_guard.h"

// The fixtures assemble this small program once, convert the tape to the other formats and keep
// the results for the whole test process. Each test then copies one format under a name that hints
// at a model, wraps that copy in several archives and opens each wrapper on a machine set back to
// 48. It then runs frames until the text is found on the screen. The program ends in a jump to
// itself, so the text stays there to be found.
static const char marker_asm[] =
    "        org 28000\n"
    "start:  ld a,2\n"
    "        call 5633\n"  // CHAN-OPEN: the upper screen
    "        ld hl,msg\n"
    "next:   ld a,(hl)\n"
    "        or a\n"
    "        jr z,done\n"
    "        rst 16\n"
    "        inc hl\n"
    "        jr next\n"
    "done:   jr done\n"
    "msg:    db \"VORLUNEX MARKER OK\",0\n"
    "        end start\n";

// The TAP's blocks as PZX pulses and data with the ROM's timings.
static bytes pzx_from_tap(const bytes &tap)
{
    bytes out;
    auto block = [&](const char *tag, const bytes &body) {
        out.insert(out.end(), tag, tag + 4);
        out32(out, (uint32_t)body.size());
        out.insert(out.end(), body.begin(), body.end());
    };
    // The PZXT header has to be the first block of a PZX file; its two bytes are the version, 1.0.
    block("PZXT", bytes{1, 0});
    for (size_t i = 0; i + 2 <= tap.size();) {
        // A TAP block is a two-byte length, low byte first, then that many bytes: 13 00 hex gives
        // n = 19, and i moves on by 21.
        size_t n = tap[i] | tap[i + 1] << 8;
        const uint8_t *data = tap.data() + i + 2;
        bytes pulses;
        // Bit 15 marks a repeat count for the duration that follows. A first byte below 128 is a
        // header and gets the longer pilot. With the two sync pulses that makes 8065 or 3225
        // pulses, both odd.
        out16(pulses, 0x8000 | (data[0] < 128 ? 8063 : 3223));
        out16(pulses, 2168);
        out16(pulses, 667);
        out16(pulses, 735);
        block("PULS", pulses);
        bytes bits;
        // The count is in bits, with the top bit as the starting level: 19 bytes give 152, stored
        // as 0x80000098.
        out32(bits, (uint32_t)(n * 8) | 0x80000000u);  // an odd number of pulses before: starts high
        out16(bits, 945);
        bits.push_back(2);
        bits.push_back(2);
        for (uint32_t d : {855, 855, 1710, 1710}) out16(bits, d);
        bits.insert(bits.end(), data, data + n);
        block("DATA", bits);
        bytes pause;
        out32(pause, 3500000);
        block("PAUS", pause);
        i += 2 + n;
    }
    return out;
}

struct matrix_files {
    bool ready = false;
    std::string skip, dir;
};

static matrix_files &fixtures()
{
    static matrix_files f;
    // A failure is remembered as well as a success, so later tests skip without running the tools
    // again.
    if (f.ready || !f.skip.empty()) return f;
    f.dir = fresh_folder("loader_matrix");
    write_bytes(f.dir + "marker.asm", bytes(marker_asm, marker_asm + strlen(marker_asm)));
    if (run_tool({"pasmo", "--tapbas", "marker.asm", "marker.tap"}, nullptr, nullptr, f.dir.c_str()) != 0) {
        f.skip = "pasmo is not available";
        return f;
    }
    if (run_tool({"tapeconv", "marker.tap", "marker.tzx"}, nullptr, nullptr, f.dir.c_str()) != 0 ||
        run_tool({"tapeconv", "marker.tap", "marker.csw"}, nullptr, nullptr, f.dir.c_str()) != 0) {
        f.skip = "tapeconv is not available";
        return f;
    }
    write_bytes(f.dir + "marker.pzx", pzx_from_tap(file_bytes(f.dir + "marker.tap")));
    f.ready = true;
    return f;
}

static bool marker_shown()
{
    char rows[24][33];
    screen_text(rows);
    // The search is row by row, so text wrapped over two rows would not match.
    for (auto &row : rows)
        if (strstr(row, "VORLUNEX MARKER OK")) return true;
    return false;
}

// The wrapped files of one format, each with the model its names ask for.
static void run_matrix(const char *ext, const char *inner, int model)
{
    matrix_files &f = fixtures();
    if (!f.skip.empty()) GTEST_SKIP() << f.skip;
    ROM_GUARD_BOOTS(model);
    std::string case_dir = fresh_folder((std::string("matrix_") + ext).c_str());
    auto in_case = [&](const std::string &name) { return case_dir + name; };
    bytes tape = file_bytes(f.dir + "marker." + ext);
    ASSERT_FALSE(tape.empty());
    write_bytes(in_case(inner), tape);

    struct wrap {
        std::string label, file;
        int model;
    };
    std::vector<wrap> wraps;
    wraps.push_back({"bare", inner, model});
    // The outer name carries no hint, so the model can come only from the name stored inside the
    // gzip data.
    ASSERT_EQ(run_tool({"gzip", "-cN", inner}, nullptr, in_case("named.gz").c_str(), case_dir.c_str()), 0);
    wraps.push_back({"gzip -N: the stored name", "named.gz", model});
    ASSERT_EQ(run_tool({"gzip", "-cn", inner}, nullptr, in_case("anonymous.gz").c_str(), case_dir.c_str()), 0);
    wraps.push_back({"gzip -n: no name, no hint", "anonymous.gz", 48});
    ASSERT_EQ(run_tool({"zip", "-q", "wrapped.zip", inner}, nullptr, nullptr, case_dir.c_str()), 0);
    wraps.push_back({"zip", "wrapped.zip", model});
    // This needs wrapped.zip from the step before.
    ASSERT_EQ(run_tool({"zip", "-q", "outer.zip", "wrapped.zip"}, nullptr, nullptr, case_dir.c_str()), 0);
    wraps.push_back({"zip in zip", "outer.zip", model});
    if (!strcmp(ext, "tap")) {
        // The text entry comes first, so the loader must get past it to reach the tape.
        write_bytes(in_case("wrapped.rar"), rar4_stored({{"readme.txt", bytes(40, 'r')}, {inner, tape}}));
        wraps.push_back({"stored RAR", "wrapped.rar", model});
    }

    tape_install_hooks();
    media_install_hooks();
    ZX_AUTOLOAD = 1;
    ZX_RF = 0;
    for (const wrap &w : wraps) {
        SCOPED_TRACE(std::string(ext) + ", " + w.label);
        // Without this reset, the model left by the previous wrapper could satisfy the check
        // below, and the nameless gzip would not find 48.
        ASSERT_TRUE(machine_set_model(48, 0));
        ASSERT_EQ(media_open(in_case(w.file).c_str(), 0), MEDIA_TAPE);
        EXPECT_EQ(machine_model_code(), w.model);
        bool shown = false;
        for (int frame = 0; frame < 2500 && !shown; frame++) {
            machine_frame(-1, 1);
            // Reading the screen every 25th frame gives at most 100 looks, the last at frame 2475.
            if (frame % 25 == 0) shown = marker_shown();
        }
        EXPECT_TRUE(shown) << "marker not shown; pc " << machine_cpu.pc;
    }
}

TEST(LoaderMatrix, Tap) { run_matrix("tap", "Marker 128.tap", 128); }
TEST(LoaderMatrix, Tzx) { run_matrix("tzx", "Marker Pentagon.tzx", 129); }
TEST(LoaderMatrix, Csw) { run_matrix("csw", "Marker 128.csw", 128); }
TEST(LoaderMatrix, Pzx) { run_matrix("pzx", "Marker Pentagon.pzx", 129); }

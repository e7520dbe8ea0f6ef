// Disk files under the sanitizer build: a table of damaged and oversized
// TRD, SCL, FDI, Hobeta and MGT files, each refused or loaded within its
// bounds and then swept by the WD1793 (every cylinder, side and sector id,
// read, written and addressed); bit-flipped and cut copies of good files; a
// state slot restored after its disk was ejected and another put in. No
// fault, no leak, no read outside the image.
#include <gtest/gtest.h>

#include <random>

#include "host/alert.h"
#include "host/log.h"
#include "machine/fdi.h"
#include "machine/state.h"
#include "machine/wd1793.h"
#include "media/beta_disk.h"
#include "media/fdi_load.h"
#include "media/loader.h"
#include "trdos_fixture.h"

namespace {

int quiet_alert(const char *, const char *) { return 1; }
int quiet_puts(const char *) { return 1; }
int quiet_printf(const char *, va_list) { return 1; }

struct DiskHostile : ::testing::Test {
    void SetUp() override
    {
        alert_hook = quiet_alert;
        log_set_hooks(quiet_puts, quiet_printf);
        wd1793_install();
        wd1793_reset(&machine_wd1793, machine_beta_disks, 2);
    }
    void TearDown() override
    {
        wd1793_reset(&machine_wd1793, machine_beta_disks, 2);
        alert_hook = alert_stderr;
        log_set_hooks(nullptr, nullptr);
    }
};

uint8_t rd(int reg) { return wd1793_read(&machine_wd1793, reg); }
void wr(int reg, uint8_t v) { wd1793_write(&machine_wd1793, reg, v); }

// Every command the controller has on every place of the disk in drive A,
// each transfer served to its end.
void sweep(void)
{
    for (int side = 0; side < 2; side++) {
        wr(4, side ? 0x2C : 0x3C);
        for (int cyl = 0; cyl < 84; cyl += 3) {
            wr(3, (uint8_t)cyl);
            wr(0, 0x18);
            for (int id : {0, 1, 2, 9, 10, 16, 17, 99, 255}) {
                for (uint8_t cmd : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0x82, 0x9A}) {
                    wr(1, (uint8_t)cyl);
                    wr(2, (uint8_t)id);
                    wr(0, cmd);
                    for (int k = 0; k < 70000 && (machine_wd1793.request & 0x40); k++) {
                        if ((cmd & 0xE0) == 0xA0) wr(3, (uint8_t)k);
                        else rd(3);
                        rd(4);
                    }
                    rd(0);
                }
            }
        }
        wr(0, 0x58);  // STEP-IN past the end and back out
        wr(0, 0x78);
        wr(0, 0xD8);  // FORCE INTERRUPT
        wr(0, 0xF4);  // WRITE TRACK: nothing
        for (int k = 0; k < 300; k++) rd(4);
    }
}

TEST_F(DiskHostile, DamagedFilesAreRefusedOrReadWithinBounds)
{
    bytes trd = trdos_image({trdos_code("a", 3), trdos_code("b", 40)});
    bytes fdi = fdi_of_trd(trd);
    auto patched = [](bytes b, size_t at, std::initializer_list<uint8_t> v) {
        for (uint8_t x : v) b[at++] = x;
        return b;
    };
    bytes scl = scl_image({trdos_code("a", 3), trdos_code("b", 40)});
    std::vector<trdos_file> full(11, trdos_code("fill", 250));
    bytes hob = hobeta_image(trdos_code("h", 2));
    struct {
        const char *what;
        bytes data;
        int format;
        int loads;  // 1 taken, 0 refused, -1 either
    } rows[] = {
        {"FDI with 0 heads", patched(fdi, 6, {0, 0}), FMT_FDI, 0},
        {"FDI with 3 heads", patched(fdi, 6, {3, 0}), FMT_FDI, 0},
        {"FDI with 60,000 cylinders", patched(fdi, 4, {0x60, 0xEA}), FMT_FDI, 0},
        {"FDI whose data offset is past the end", patched(fdi, 10, {0xFF, 0xFF}), FMT_FDI, 0},
        {"FDI whose extra header reaches into the sector data", patched(fdi, 12, {0xFF, 0xFF}), FMT_FDI, -1},
        {"FDI whose first track lies past the end", patched(fdi, 14, {0, 0, 0, 0x7F}), FMT_FDI, 0},
        {"FDI with a sector of size code 200", patched(fdi, 14 + 7 + 3, {200}), FMT_FDI, 1},
        {"FDI cut in its sector data", bytes(fdi.begin(), fdi.end() - 1), FMT_FDI, 0},
        {"FDI of its header only", bytes(fdi.begin(), fdi.begin() + 14), FMT_FDI, 0},
        {"SCL counting 200 files", patched(scl, 8, {200}), FMT_SCL, 0},
        {"SCL cut in its catalogue", bytes(scl.begin(), scl.begin() + 20), FMT_SCL, 0},
        {"SCL cut in its data", bytes(scl.begin(), scl.begin() + 9 + 28 + 700), FMT_SCL, 1},
        {"SCL fuller than a disk", scl_image(full), FMT_SCL, 1},
        {"SCL whose files have 255 sectors and no data", patched(bytes(scl.begin(), scl.begin() + 37), 9 + 13, {255}),
         FMT_SCL, 1},
        {"Hobeta claiming 0xFFFF", patched(hob, 13, {0xFF, 0xFF}), FMT_HOB, 1},
        {"Hobeta of its header only", bytes(hob.begin(), hob.begin() + 17), FMT_HOB, 1},
        {"TRD of 0 bytes", bytes(), FMT_TRD, 0},
        {"TRD of 1 byte", bytes(1, 0x41), FMT_TRD, 1},
        {"TRD of 10 MB", bytes(10 << 20, 0xE5), FMT_TRD, 0},
        {"IMG of 1 byte", bytes(1, 0), FMT_IMG, 1},
        {"IMG longer than a disk", bytes(819201, 0), FMT_IMG, 0},
        {"MGT of 1 byte", bytes(1, 0), FMT_MGT, 0},
        {"MGT of 255 bytes", bytes(255, 0), FMT_MGT, 0},
        {"MGT of 409,601 bytes", bytes(409601, 0), FMT_MGT, 0},
        {"MGT of 819,199 bytes", bytes(819199, 0), FMT_MGT, 0},
        {"MGT of 163,840 bytes", bytes(163840, 0), FMT_MGT, 1},
    };
    for (auto &r : rows) {
        int code = beta_insert(0, r.data.data(), r.data.size(), r.format, "hostile", NULL, -1, NULL);
        if (r.loads >= 0) EXPECT_EQ(code != 0, r.loads != 0) << r.what;
        if (code) sweep();
        wd1793_reset(&machine_wd1793, machine_beta_disks, 2);
    }
}

TEST_F(DiskHostile, FlippedAndCutFiles)
{
    bytes trd = trdos_image({trdos_code("a", 3), trdos_code("b", 40)});
    std::vector<std::pair<bytes, int>> good = {{bytes(trd.begin(), trd.begin() + 32768), FMT_TRD},
                                               {scl_image({trdos_code("a", 3), trdos_code("b", 4)}), FMT_SCL},
                                               {fdi_of_trd(trd), FMT_FDI},
                                               {hobeta_image(trdos_code("h", 2)), FMT_HOB}};
    std::mt19937 rng(1793);
    for (int round = 0; round < 60; round++) {
        auto &g = good[round % good.size()];
        bytes d = g.first;
        size_t header = g.second == FMT_FDI ? 14 + 160 * 7 * 17 : 64;
        for (int k = 0; k < 8; k++) d[rng() % header] ^= (uint8_t)(1 << (rng() % 8));
        if (round % 3 == 0) d.resize(rng() % d.size());
        if (beta_insert(0, d.data(), d.size(), g.second, "flipped", NULL, -1, NULL) && round % 4 == 0) sweep();
    }
}

// A slot saved in the middle of a transfer, restored after the disk went
// out, after another disk came in, and with the drive empty.
TEST_F(DiskHostile, SlotsOutliveTheirDisk)
{
    bytes trd = trdos_image({trdos_code("a", 3)});
    ASSERT_EQ(beta_insert(0, trd.data(), trd.size(), FMT_TRD, "a", NULL, -1, NULL), FMT_TRD);
    wr(4, 0x3C);
    wr(2, 1);
    wr(0, 0x90);
    for (int i = 0; i < 300; i++) rd(3);
    ASSERT_TRUE(machine_slot_save(2));
    wd1793_reset(&machine_wd1793, machine_beta_disks, 2);
    ASSERT_TRUE(machine_slot_load(2));
    for (int i = 0; i < 5000; i++) rd(3), rd(4);
    bytes small(300, 0x11);
    ASSERT_EQ(beta_insert(0, small.data(), small.size(), FMT_TRD, "b", NULL, -1, NULL), FMT_TRD);
    ASSERT_TRUE(machine_slot_load(2));
    EXPECT_EQ(machine_wd1793.request, 0);
    for (int i = 0; i < 5000; i++) rd(3), wr(3, 1), rd(4);
    sweep();
}

}  // namespace

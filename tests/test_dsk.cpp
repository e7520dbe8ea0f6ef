// The +3 DSK reader: what it fills from standard and extended images, what it
// refuses and how it bounds images shorter than their headers say, the
// protection label of its log line, and the media loader's handling of +3
// disks (a refused image leaves the machine alone).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "disk_fixture.h"
#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine_fixture.h"
#include "media/dsk.h"
#include "media/dsk_signatures.h"
#include "media/loader.h"
#include "media/tape.h"

namespace {

std::string logged, alerts;
int capture_puts(const char *text)
{
    logged += text;
    logged += "\n";
    return 1;
}
int capture_printf(const char *format, va_list args)
{
    char line[1024];
    int n = vsnprintf(line, sizeof line, format, args);
    logged += line;
    return n;
}
int capture_alert(const char *caption, const char *text)
{
    alerts += std::string(caption) + ": " + text + "\n";
    return 1;
}

class DskReader : public ::testing::Test {
protected:
    void SetUp() override
    {
        logged.clear();
        alerts.clear();
        log_set_hooks(capture_puts, capture_printf);
        alert_hook = capture_alert;
        upd765_clear();
    }
    void TearDown() override
    {
        log_set_hooks(nullptr, nullptr);
        alert_hook = alert_stderr;
        upd765_clear();
    }
};

// The data of a loaded sector, as the drive holds it.
bytes drive_sector(int track, int k)
{
    const upd765_track *t = &upd765_drive_a.tracks[track];
    const upd765_sector *s = &t->sectors[k];
    const uint8_t *p = upd765_sector_data(&upd765_drive_a, t, s);
    return p ? bytes(p, p + s->length) : bytes();
}

bytes with(bytes image, size_t at, uint8_t value)
{
    image[at] = value;
    return image;
}

// Images the reader refuses, each with its code; drive A is left empty and
// "invalid disk" logged.
TEST_F(DskReader, RefusedImages)
{
    bytes ext = dsk_extended(2, 1, plain_tracks(2));
    bytes std2 = dsk_standard(2, 1, plain_tracks(2));
    dsk_track_spec thirty = plain_track(0, 0, 29);
    thirty.count = 30;
    struct {
        const char *label;
        bytes image;
        int code;
    } cases[] = {
        {"no signature", with(ext, 0, 'X'), DSK_BAD_IMAGE},
        {"header only 255 bytes", bytes(ext.begin(), ext.begin() + 255), DSK_BAD_IMAGE},
        {"standard, 3 sides", with(std2, 49, 3), DSK_BAD_SIDES},
        {"standard, 0 sides", with(std2, 49, 0), DSK_BAD_SIDES},
        {"extended, sides bits 3", with(ext, 49, 0x07), DSK_BAD_SIDES},
        {"extended, sides bits 0", with(ext, 49, 0x04), DSK_BAD_SIDES},
        {"30 sectors", dsk_extended(1, 1, {thirty}), DSK_TOO_MANY_SECTORS},
        {"no Track-Info", with(ext, 256, 'X'), DSK_BAD_IMAGE},
        {"second block past the end", bytes(ext.begin(), ext.begin() + (long)(256 + 256 * ext[52] + 100)),
         DSK_BAD_IMAGE},
        {"standard track size below its sectors", with(std2, 51, 0x02), DSK_BAD_IMAGE},
        {"standard track size 0", with(with(std2, 50, 0), 51, 0), DSK_BAD_IMAGE},
        {"more cylinders than blocks", with(std2, 48, 3), DSK_BAD_IMAGE},
    };
    for (auto &c : cases) {
        logged.clear();
        upd765_drive_a.cylinder = 7;
        EXPECT_EQ(dsk_check(c.image.data(), c.image.size()), c.code) << c.label;
        EXPECT_EQ(dsk_load(c.image.data(), c.image.size()), c.code) << c.label;
        EXPECT_NE(logged.find("invalid disk\n"), std::string::npos) << c.label;
        EXPECT_EQ(upd765_drive_a.cylinders, 0) << c.label;
        EXPECT_EQ(upd765_drive_a.cylinder, 7) << c.label;   // the head stays where it was
        EXPECT_EQ(upd765_image(0, nullptr), nullptr) << c.label;
    }
}

// Standard and extended images: cylinders, sides, sizes, data offsets and
// copies as the reader fills them.
TEST_F(DskReader, FillsTheDrive)
{
    std::vector<dsk_track_spec> tracks;
    for (int c = 0; c < 3; c++)
        for (int h = 0; h < 2; h++) tracks.push_back(plain_track(c, h, 9 - c));
    bytes std2 = dsk_standard(3, 2, tracks);
    ASSERT_EQ(dsk_load(std2.data(), std2.size()), DSK_OK);
    EXPECT_EQ(upd765_drive_a.cylinders, 3);
    EXPECT_EQ(upd765_drive_a.two_sided, 1);
    EXPECT_EQ(upd765_drive_a.modified, 0);
    for (int t = 0; t < 6; t++) {
        int count = 9 - t / 2;
        ASSERT_EQ(upd765_drive_a.tracks[t].sector_count, count) << t;
        EXPECT_EQ(upd765_drive_a.tracks[t].size, 9 * 512) << t;    // every block as long as the longest
        for (int k = 0; k < count; k++) {
            const upd765_sector *s = &upd765_drive_a.tracks[t].sectors[k];
            EXPECT_EQ(s->data, (uint32_t)(512 * k));
            EXPECT_EQ(s->copies, 1);
            EXPECT_EQ(drive_sector(t, k), sector_pattern(t / 2, t % 2, k + 1, 512)) << t << " " << k;
        }
    }

    // Extended: an absent track takes no block; N 0 stores 256 bytes; three
    // stored copies of a 512-byte sector; N 255 counts as a 32 KB sector.
    dsk_track_spec odd;
    odd.sectors = {{0, 0, 1, 0, 0, 0, bytes(256, 0x10)},
                   {0, 0, 2, 2, 0x20, 0x20, bytes(1536, 0x20)},
                   {0, 0, 3, 0xFF, 0, 0, bytes(128, 0x30)}};
    dsk_track_spec absent;
    absent.absent = true;
    bytes ext = dsk_extended(3, 1, {odd, absent, plain_track(2, 0, 4)});
    ASSERT_EQ(dsk_load(ext.data(), ext.size()), DSK_OK);
    const upd765_track *t0 = &upd765_drive_a.tracks[0];
    struct {
        int size, length, copies;
        uint32_t data;
    } expect[] = {{256, 256, 1, 0}, {512, 1536, 3, 256}, {32768, 128, 1, 1792}};
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(t0->sectors[k].size, expect[k].size) << k;
        EXPECT_EQ(t0->sectors[k].length, expect[k].length) << k;
        EXPECT_EQ(t0->sectors[k].copies, expect[k].copies) << k;
        EXPECT_EQ(t0->sectors[k].data, expect[k].data) << k;
    }
    EXPECT_EQ(t0->sectors[1].st1, 0x20);
    EXPECT_EQ(upd765_drive_a.tracks[2].sector_count, 0);      // cylinder 1: absent
    EXPECT_EQ(upd765_drive_a.tracks[4].sector_count, 4);      // read right after track 0's block
    EXPECT_EQ(drive_sector(4, 3), sector_pattern(2, 0, 4, 512));

    // Zero cylinders: a disk that holds nothing.
    bytes none = with(ext, 48, 0);
    EXPECT_EQ(dsk_load(none.data(), none.size()), DSK_OK);
    EXPECT_EQ(upd765_drive_a.cylinders, 0);
}

// Sector data the image does not hold is cut to what is there and marked as
// a data error; nothing is read past the image. The drive reads from its own
// copy, so the caller's buffer may go.
TEST_F(DskReader, ShortImagesAreBounded)
{
    std::vector<dsk_track_spec> tracks = plain_tracks(2);
    bytes ext = dsk_extended(2, 1, tracks);
    // The last track ends 700 bytes early: sectors 8 and 9 are short.
    size_t cut = ext.size() - 700;
    uint8_t *copy = (uint8_t *)malloc(cut);
    memcpy(copy, ext.data(), cut);
    ASSERT_EQ(dsk_load(copy, cut), DSK_OK);
    memset(copy, 0xEE, cut);
    free(copy);
    const upd765_track *t1 = &upd765_drive_a.tracks[2];
    EXPECT_EQ(t1->size, 9 * 512 - 700);
    EXPECT_EQ(t1->sectors[6].length, 512);
    EXPECT_EQ(t1->sectors[7].length, 512 - 188);
    EXPECT_EQ(t1->sectors[8].length, 0);
    EXPECT_EQ(t1->sectors[7].st1 & 0x20, 0x20);
    EXPECT_EQ(t1->sectors[7].st2 & 0x20, 0x20);
    EXPECT_EQ(t1->sectors[6].st1, 0);
    EXPECT_EQ(drive_sector(2, 0), sector_pattern(1, 0, 1, 512));

    // Stored lengths past their own block: cut at the block's end.
    tracks[0].sectors[8].data.resize(300);
    bytes grown = dsk_extended(2, 1, tracks);
    grown[256 + 24 + 8 * 8 + 7] = 0x10;     // sector 9 claims 4,096 + 300 bytes
    ASSERT_EQ(dsk_load(grown.data(), grown.size()), DSK_OK);
    const upd765_track *t0 = &upd765_drive_a.tracks[0];
    EXPECT_EQ((size_t)t0->sectors[8].data + (size_t)t0->sectors[8].length, (size_t)t0->size);
    EXPECT_EQ(t0->sectors[8].st2 & 0x20, 0x20);
    EXPECT_EQ(upd765_drive_a.tracks[2].sector_count, 9);
}

// The log line names the image kind and the first protection signature in
// it; bytes that merely hold a pattern's first byte do not match.
TEST_F(DskReader, ProtectionLabel)
{
    bytes ext = dsk_extended(1, 1, plain_tracks(1));
    ASSERT_EQ(dsk_load(ext.data(), ext.size()), DSK_OK);
    EXPECT_NE(logged.find("dsk type: EXTENDED []\n"), std::string::npos) << logged;
    EXPECT_STREQ(dsk_protection_name(bytes(4096, 3).data(), 4096), "");
    EXPECT_STREQ(dsk_protection_name(bytes(4096, 1).data(), 4096), "");
    for (int i = 0; i < dsk_signature_count; i++) {
        const dsk_signature *s = &dsk_signatures[i];
        bytes image = ext;
        size_t at = 1000 + 37 * (size_t)i;
        if (s->text) {
            EXPECT_GE(strlen(s->text), 17u);
            EXPECT_LE(strlen(s->text), 36u);
            memcpy(image.data() + at, s->text, strlen(s->text));
            EXPECT_STREQ(dsk_protection_name(image.data(), image.size()), s->text);
        } else {
            EXPECT_LT(s->pattern[0], 32);
            memcpy(image.data() + at, s->pattern, DSK_PATTERN_SIZE);
            EXPECT_STREQ(dsk_protection_name(image.data(), image.size()), s->label);
            EXPECT_STREQ(dsk_protection_name(s->pattern, DSK_PATTERN_SIZE - 1), "");
        }
    }
    bytes standard = dsk_standard(1, 1, plain_tracks(1));
    logged.clear();
    memcpy(standard.data() + 2000, dsk_signatures[1].text, strlen(dsk_signatures[1].text));
    ASSERT_EQ(dsk_load(standard.data(), standard.size()), DSK_OK);
    EXPECT_NE(logged.find(std::string("dsk type: MV - CPC [") + dsk_signatures[1].text + "]\n"), std::string::npos)
        << logged;
}

// The description zxheadless --disk-info prints, and the record clearing.
TEST_F(DskReader, DescribeAndClear)
{
    char line[128];
    EXPECT_EQ(dsk_describe(0, line, sizeof line), 0);
    bytes image = dsk_extended(40, 1, plain_tracks(40));
    ASSERT_EQ(dsk_load(image.data(), image.size()), DSK_OK);
    ASSERT_EQ(dsk_describe(0, line, sizeof line), 1);
    EXPECT_STREQ(line, "disk plus3 A cylinders 40 sides 1 protected 1 modified 0");
    EXPECT_EQ(dsk_describe(1, line, sizeof line), 0);
    upd765_drive d;
    memset(&d, 0x5A, sizeof d);
    d.cylinder = 12;
    d.write_protected = 1;
    dsk_clear_drive(&d);
    EXPECT_EQ(d.cylinder, 12);
    EXPECT_EQ(d.write_protected, 1);
    EXPECT_EQ(d.cylinders, 0);
    EXPECT_EQ(d.tracks[203].sectors[28].data, 0u);
}

// --- the media loader ---------------------------------------------------------------

class DskLoader : public DskReader {
protected:
    synthetic_roms roms;
    std::string dir;
    void SetUp() override
    {
        DskReader::SetUp();
        dir = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        disk_hooks_install();
        ZX_AUTOLOAD = 1;
        ZX_RF = 0;
        load_resets = 1;
        ASSERT_TRUE(machine_set_model(48, 0));
    }
    void TearDown() override
    {
        disk_hooks_remove();
        ZX_AUTOLOAD = 1;
        DskReader::TearDown();
    }
    std::string write(const std::string &name, const bytes &data)
    {
        write_bytes(dir + name, data);
        return dir + name;
    }
};

// A refused image is reported with its code and leaves the running machine
// as it was: no model switch, no boot snapshot.
TEST_F(DskLoader, RefusedImageLeavesTheMachineAlone)
{
    for (int i = 0; i < 30; i++) machine_frame(-1, 1);
    uint64_t before = machine_state_hash();
    bytes ext = dsk_extended(2, 1, plain_tracks(2));
    dsk_track_spec thirty = plain_track(0, 0, 29);
    thirty.count = 30;
    struct {
        bytes image;
        int code;
    } cases[] = {{with(ext, 256, 'X'), 22}, {with(ext, 49, 0x04), 23}, {dsk_extended(1, 1, {thirty}), 24}};
    for (auto &c : cases) {
        alerts.clear();
        EXPECT_EQ(media_open(write("game.dsk", c.image).c_str(), 0), 0) << c.code;
        EXPECT_EQ(alerts, "Warning: game.dsk is not a +3 disk image that can be read (error " +
                              std::to_string(c.code) + ").\n");
        EXPECT_EQ(machine_model_code(), 48);
        EXPECT_EQ(machine_state_hash(), before);
        EXPECT_EQ(upd765_drive_a.cylinders, 0);
        // Data handed in by a caller that is not the loader's store.
        alerts.clear();
        EXPECT_EQ(media_load_data(c.image.data(), c.image.size(), 1), 0);
        EXPECT_NE(alerts.find("is not a +3 disk image that can be read"), std::string::npos);
    }
}

// A good image switches to the +3 and goes into drive A, which then holds
// its own copy; with automatic loading off the machine only gets the disk.
TEST_F(DskLoader, GoodImageGoesIntoDriveA)
{
    bytes image = dsk_extended(40, 1, plain_tracks(40));
    ZX_AUTOLOAD = 0;
    EXPECT_EQ(media_open(write("game.dsk", image).c_str(), 0), 3);
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(upd765_drive_a.cylinders, 40);
    ZX_AUTOLOAD = 1;
    EXPECT_EQ(media_open(write("game.dsk", image).c_str(), 0), 3);
    EXPECT_EQ(machine_model_code(), 300);
    EXPECT_EQ(alerts, "");
    EXPECT_EQ(upd765_drive_a.cylinders, 40);
    EXPECT_EQ(upd765_drive_a.write_protected, 1);
    EXPECT_EQ(drive_sector(39 * 2, 8), sector_pattern(39, 0, 9, 512));
    media_eject(0);
    EXPECT_EQ(upd765_drive_a.cylinders, 0);
    EXPECT_EQ(upd765_image(0, nullptr), nullptr);
}

}  // namespace

// Hostile +3 disk images under ASan and UBSan: the reader gets malformed,
// truncated and bit-flipped images, each in a heap block of exactly its size
// so that a read past the end is caught; whatever it loads, the controller
// then reads every sector, reads the tracks and IDs, writes and formats, and
// takes random command streams.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "disk_fixture.h"
#include "host/alert.h"
#include "host/log.h"
#include "machine/hooks.h"
#include "machine/state.h"
#include "machine_fixture.h"
#include "media/dsk.h"
#include "hostile_rng.h"

namespace {

uint32_t rng_state = 0x9E3779B9u;
uint32_t rng() { return xorshift32(&rng_state); }

int alert_quiet(const char *, const char *) { return 1; }

// A command, its execution phase read or written for at most limit bytes,
// and its result; a transfer left open is ended by a controller reset.
void run_command(const std::vector<uint8_t> &command, size_t limit)
{
    fdc_send(command);
    uint8_t s = fdc_status();
    if (s == 0xB0 || s == 0x10) fdc_write_bytes(bytes(limit, 0x5A));
    else fdc_read_bytes(0, limit);
    fdc_result();
    if (upd765_phase != 0) {
        upd765_reset();
        fdc_motor(1);
    }
}

// Every track the drive holds: seek, READ ID, each sector read by its own ID
// (with and without SK), the whole track, and on some tracks a write and a
// format with the write protection off.
void drive_everything(size_t limit)
{
    fdc_motor(1);
    upd765_drive_a.write_protected = 0;
    int tracks = 2 * (upd765_drive_a.cylinders < UPD765_CYLINDERS ? upd765_drive_a.cylinders : UPD765_CYLINDERS);
    for (int t = 0; t < tracks; t++) {
        int c = t / 2, h = t % 2;
        if (h && !upd765_drive_a.two_sided) continue;
        run_command({0x0F, (uint8_t)(h << 2), (uint8_t)c}, limit);
        run_command({0x08}, limit);
        run_command({0x4A, (uint8_t)(h << 2)}, limit);
        const upd765_track *tr = &upd765_drive_a.tracks[t];
        for (int k = 0; k < tr->sector_count && k < UPD765_SECTORS; k++) {
            const upd765_sector s = tr->sectors[k];
            run_command({(uint8_t)(k & 1 ? 0x66 : 0x4C), (uint8_t)(h << 2), s.c, s.h, s.r, s.n, s.r, 0x2A, 0xFF},
                        limit);
        }
        run_command(fdc_rw(0x42, 0, c, h, 1, 29, 2), limit);
        if (t % 7 == 0) {
            run_command(fdc_rw(0x45, 0, c, h, 1, 2), limit);
            run_command({0x4D, (uint8_t)(h << 2), (uint8_t)(rng() % 4), (uint8_t)(rng() % 32), 0x2A, 0xE5}, 4 * 32);
        }
    }
    upd765_reset();
}

// The image in an exact-size heap block, loaded and driven.
int feed(const bytes &image, size_t limit = 700)
{
    size_t n = image.size();
    uint8_t *block = (uint8_t *)malloc(n ? n : 1);
    if (n) memcpy(block, image.data(), n);
    int code = dsk_load(block, n);
    free(block);
    if (code == DSK_OK) drive_everything(limit);
    return code;
}

class HostileDisk : public ::testing::Test {
protected:
    synthetic_roms roms;
    void SetUp() override
    {
        alert_hook = alert_quiet;
        use_model(300);
        poke(0x8000, 0xF3);
        poke(0x8001, 0x76);
        z80_jump(&machine_cpu, 0x8000);
        upd765_clear();
    }
    void TearDown() override
    {
        alert_hook = alert_stderr;
        upd765_clear();
    }
};

bytes with(bytes image, size_t at, uint8_t value)
{
    if (at < image.size()) image[at] = value;
    return image;
}

// The damaged images of the table: each refused with its code, or loaded
// with what the image holds and driven without reading outside it.
TEST_F(HostileDisk, Table)
{
    bytes ext = dsk_extended(3, 2, {plain_track(0, 0, 9), plain_track(0, 1, 9), plain_track(1, 0, 9),
                                    plain_track(1, 1, 9), plain_track(2, 0, 9), plain_track(2, 1, 9)});
    bytes std1 = dsk_standard(3, 1, plain_tracks(3));
    dsk_track_spec thirty = plain_track(0, 0, 29);
    thirty.count = 30;
    dsk_track_spec huge;
    huge.n = 0xFF;
    huge.sectors.push_back({0, 0, 1, 0xFF, 0x20, 0x20, bytes(600, 0x42)});
    huge.sectors.push_back({0, 0, 2, 0xFF, 0, 0, bytes(100, 0x43)});
    bytes past_block = ext;
    past_block[256 + 24 + 8 * 8 + 7] = 0xFF;   // track 0 sector 9: 65,280 + bytes
    bytes past_image = dsk_extended(1, 1, plain_tracks(1));
    past_image[52] = 0xFF;                      // the block claims 65,280 bytes
    struct {
        const char *label;
        bytes image;
        int code;
    } cases[] = {
        {"empty", bytes(), DSK_BAD_IMAGE},
        {"8 bytes", bytes(ext.begin(), ext.begin() + 8), DSK_BAD_IMAGE},
        {"size 255", bytes(ext.begin(), ext.begin() + 255), DSK_BAD_IMAGE},
        {"tracks 0", with(ext, 48, 0), DSK_OK},
        {"tracks 255", with(ext, 48, 255), DSK_OK},          // the table holds no more blocks
        {"standard tracks 255", with(std1, 48, 255), DSK_BAD_IMAGE},
        {"sides 0", with(ext, 49, 0), DSK_BAD_SIDES},
        {"sides 3", with(std1, 49, 3), DSK_BAD_SIDES},
        {"30 sectors", dsk_extended(1, 1, {thirty}), DSK_TOO_MANY_SECTORS},
        {"size table past the end", bytes(ext.begin(), ext.begin() + 56), DSK_BAD_IMAGE},
        {"first track cut in its header", bytes(ext.begin(), ext.begin() + 300), DSK_BAD_IMAGE},
        {"sector lengths past the block", past_block, DSK_OK},
        {"block past the image", past_image, DSK_OK},
        {"N = 255", dsk_extended(1, 1, {huge}), DSK_OK},
        {"standard N = 255", with(std1, 256 + 20, 0xFF), DSK_BAD_IMAGE},
        {"truncated last track", bytes(ext.begin(), ext.end() - 1000), DSK_OK},
        {"truncated in the last track's header", bytes(ext.begin(), ext.end() - 4608 - 100), DSK_BAD_IMAGE},
        {"standard truncated", bytes(std1.begin(), std1.end() - 2000), DSK_OK},
    };
    for (auto &c : cases) {
        EXPECT_EQ(feed(c.image, 33000), c.code) << c.label;
    }
}

void mutate_and_feed(const bytes &seed, int flips)
{
    for (size_t n = 0; n < seed.size(); n += n < 600 ? 7 : 997) feed(bytes(seed.begin(), seed.begin() + (long)n));
    for (int i = 0; i < flips; i++) {
        bytes b = seed;
        int count = 1 + (int)(rng() % 6);
        for (int k = 0; k < count; k++) {
            // Mostly the headers: the disk and the track information blocks.
            size_t at = rng() % b.size();
            if (rng() % 4) at = (rng() % 2 ? 0 : 256 + (rng() % 3) * (256 + 9 * 512)) + rng() % 256;
            if (at >= b.size()) at = rng() % b.size();
            switch (rng() % 4) {
            case 0: b[at] = (uint8_t)rng(); break;
            case 1: b[at] = 0xFF; break;
            case 2: b[at] = 0; break;
            default: b[at] ^= (uint8_t)(1u << (rng() % 8)); break;
            }
        }
        feed(b, 600);
    }
}

TEST_F(HostileDisk, MutatedImages)
{
    std::vector<dsk_track_spec> tracks = plain_tracks(3);
    tracks[1].sectors[2].data.resize(1536, 0x11);   // three copies
    tracks[1].sectors[3].st1 = tracks[1].sectors[3].st2 = 0x20;
    mutate_and_feed(dsk_extended(3, 1, tracks), 400);
    mutate_and_feed(dsk_standard(3, 1, plain_tracks(3)), 300);
}

// Random bytes into the data port, with reads and T-states between, on a
// disk whose drive takes writes.
TEST_F(HostileDisk, RandomCommandStreams)
{
    std::vector<dsk_track_spec> tracks = plain_tracks(2);
    tracks[0].sectors[4].data.resize(100);
    bytes image = dsk_extended(2, 1, tracks);
    for (int round = 0; round < 200; round++) {
        ASSERT_EQ(dsk_load(image.data(), image.size()), DSK_OK);
        fdc_motor(1);
        upd765_drive_a.write_protected = (int)(rng() & 1);
        for (int i = 0; i < 400; i++) {
            uint32_t r = rng();
            switch (r % 5) {
            case 0: case 1: {
                static const uint8_t codes[] = {0x03, 0x04, 0x07, 0x08, 0x0F, 0x42, 0x45, 0x46,
                                                0x49, 0x4A, 0x4C, 0x4D, 0x51, 0x59, 0x5D};
                uint8_t v = (r >> 8) & 1 ? codes[(r >> 9) % sizeof codes] | (uint8_t)((r >> 13) & 0x20)
                                         : (uint8_t)(r >> 16);
                machine_port_out(0x3FFD, v);
                break;
            }
            case 2: fdc_data(); break;
            case 3: fdc_status(); break;
            default: machine_run_tstates((int)((r >> 8) % 700)); break;
            }
        }
        if (round % 16 == 0) {
            ASSERT_NE(machine_slot_save(7), nullptr);
            upd765_clear();
            ASSERT_NE(machine_slot_load(7), nullptr);
        }
    }
}

}  // namespace

// The +3 disk controller through the machine's ports (0x2FFD main status,
// 0x3FFD data, 0x1FFD motor): command, execution and result phases, the byte
// timer, copies and weak sectors, failed commands, and state slots. The CPU
// waits on a HALT with interrupts off, so the machine's T-states only run the
// byte timer; synthetic ROM images stand in for the +3's.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/loader_hooks.h"
#include "app/shell_hooks.h"
#include "disk_fixture.h"
#include "machine_fixture.h"
#include "host/settings_vars.h"
#include "host/sfx.h"
#include "machine/hooks.h"
#include "machine/state.h"
#include "media/dsk.h"

namespace {

std::vector<uint32_t> sounds;
void note_sound(uint32_t id, int repeats)
{
    if (repeats) sounds.push_back(id);
}

class Plus3Controller : public ::testing::Test {
protected:
    synthetic_roms roms;
    void (*saved_sfx)(uint32_t, int) = nullptr;

    void SetUp() override
    {
        use_model(300);
        if (HasFatalFailure()) return;
        saved_sfx = machine_sfx_play;
        machine_sfx_play = note_sound;
        sounds.clear();
        upd765_clear();
        // DI; HALT in RAM: the CPU stays put while T-states run.
        poke(0x8000, 0xF3);
        poke(0x8001, 0x76);
        z80_jump(&machine_cpu, 0x8000);
        machine_run_tstates(8);
    }
    void TearDown() override
    {
        machine_sfx_play = saved_sfx;
        upd765_clear();
    }
    void insert(const bytes &image) { ASSERT_EQ(dsk_load(image.data(), image.size()), DSK_OK); }
    // Drive A with the motor on and the head at cylinder 0.
    void ready(const bytes &image)
    {
        insert(image);
        fdc_motor(1);
        fdc_send({0x07, 0x00});
        fdc_send({0x08});
        fdc_result();
    }
};

const bytes &nine_sectors(void)
{
    static const bytes image = dsk_extended(40, 1, plain_tracks(40));
    return image;
}

bytes sectors_of(int c, int h, int first, int last)
{
    bytes out;
    for (int r = first; r <= last; r++) {
        bytes s = sector_pattern(c, h, r, 512);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

// The +3 BASIC CAT: SPECIFY, RECALIBRATE, SENSE INTERRUPT STATUS, then the
// directory read up to its EOT, which ends "abnormally" at the end of the
// cylinder (the +3 has no terminal count).
TEST_F(Plus3Controller, CatSequence)
{
    insert(nine_sectors());
    fdc_motor(1);
    fdc_send({0x03, 0xAF, 0x03});
    EXPECT_EQ(fdc_status(), 0x80);
    fdc_send({0x07, 0x00});
    EXPECT_EQ(fdc_status(), 0x80);                                  // no result phase
    EXPECT_EQ(sounds, (std::vector<uint32_t>{SFX_MOTO, SFX_SEEK, SFX_READ}));  // the motor, then the head
    fdc_send({0x08});
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x20, 0}));
    fdc_send(fdc_rw(0x66, 0, 0, 0, 1, 4));                          // with SK, as the ROM sends it
    EXPECT_EQ(fdc_status(), 0x50);                                  // the first poll of a sector
    EXPECT_EQ(fdc_status(), 0xF0);
    EXPECT_TRUE(upd765_light_on());
    EXPECT_EQ(fdc_read_bytes(), sectors_of(0, 0, 1, 4));
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 4, 2}));
    EXPECT_EQ(fdc_status(), 0x80);
    EXPECT_FALSE(upd765_light_on());
    EXPECT_EQ(machine_disk_tick, nullptr);
}

// Every drive command on a drive that is not ready (motor off, or drive B,
// which never holds a disk) answers 0x48 with the unit and head bits, and
// goes straight to its result phase: the byte timer never runs.
TEST_F(Plus3Controller, NotReadyEndsEveryDriveCommandAtOnce)
{
    insert(nine_sectors());
    upd765_drive_a.write_protected = 0;
    struct {
        uint8_t code;
        int length;
    } commands[] = {{0x46, 9}, {0x4C, 9}, {0x45, 9}, {0x49, 9}, {0x42, 9}, {0x4A, 2},
                    {0x4D, 6}, {0x51, 9}, {0x59, 9}, {0x5D, 9}};
    struct {
        int motor;
        uint8_t unit;
    } drives[] = {{0, 0x00}, {0, 0x04}, {0, 0x02}, {1, 0x01}, {1, 0x05}};
    for (auto &d : drives) {
        fdc_motor(d.motor);
        for (auto &c : commands) {
            std::vector<uint8_t> bytes_out = {c.code, d.unit, 0, 0, 1, 2, 9, 0x2A, 0xFF};
            bytes_out.resize((size_t)c.length);
            fdc_send(bytes_out);
            EXPECT_EQ(machine_disk_tick, nullptr) << std::hex << (int)c.code;
            std::vector<uint8_t> r = fdc_result();
            ASSERT_EQ(r.size(), 7u) << std::hex << (int)c.code;
            EXPECT_EQ(r[0], 0x48 | (d.unit & 7)) << std::hex << (int)c.code << " unit " << (int)d.unit;
        }
    }
    EXPECT_EQ(upd765_drive_a.modified, 0);
}

// Drive A is write-protected after every reset: writes and formats end at
// once with ST1 0x02 and the image is left as it was.
TEST_F(Plus3Controller, WriteProtectedDriveRefusesWritesAtOnce)
{
    ready(nine_sectors());
    size_t size = 0;
    const uint8_t *image = upd765_image(0, &size);
    bytes before(image, image + size);
    std::vector<std::vector<uint8_t>> commands = {fdc_rw(0x45, 0, 0, 0, 1, 1), fdc_rw(0x49, 0, 0, 0, 1, 1),
                                                  {0x4D, 0x00, 0x02, 0x09, 0x2A, 0xE5}};
    for (auto &c : commands) {
        fdc_send(c);
        EXPECT_EQ(machine_disk_tick, nullptr);
        std::vector<uint8_t> r = fdc_result();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 0x40);
        EXPECT_EQ(r[1], 0x02);
        EXPECT_EQ(fdc_write_bytes(bytes(512, 0x11)), 0u);
    }
    image = upd765_image(0, &size);
    EXPECT_EQ(bytes(image, image + size), before);
    EXPECT_EQ(upd765_drive_a.modified, 0);
}

// A CPU slower than 512 T-states a byte loses bytes to the byte timer, and
// the sector ends with ST1 0x10 (overrun); a faster one gets every byte.
TEST_F(Plus3Controller, ByteTimerOverrun)
{
    ready(nine_sectors());
    struct {
        int gap;
        bool overrun;
    } cases[] = {{100, false}, {500, false}, {600, true}, {2000, true}};
    for (auto &c : cases) {
        fdc_send(fdc_rw(0x46, 0, 0, 0, 3, 3));
        bytes got = fdc_read_bytes(c.gap);
        std::vector<uint8_t> r = fdc_result();
        ASSERT_EQ(r.size(), 7u) << c.gap;
        if (c.overrun) {
            EXPECT_LT(got.size(), 512u) << c.gap;
            EXPECT_EQ(r[0], 0x40) << c.gap;
            EXPECT_EQ(r[1], 0x10) << c.gap;
        } else {
            EXPECT_EQ(got, sectors_of(0, 0, 3, 3)) << c.gap;
            EXPECT_EQ(r[1], 0x80) << c.gap;
        }
    }
    // Nobody reading at all: the timer moves every byte and ends the command.
    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 1));
    machine_run_tstates(2048 + 512 * 512 + 100);
    std::vector<uint8_t> r = fdc_result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[1], 0x10);
    // The overrun belonged to that command: the next read is clean.
    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 1));
    EXPECT_EQ(fdc_read_bytes(), sectors_of(0, 0, 1, 1));
    EXPECT_EQ(fdc_result()[1], 0x80);
}

// A write that overran (the CPU too slow) does not make the next read end
// with ST1 0x10.
TEST_F(Plus3Controller, OverrunOfAWriteDoesNotReachTheNextRead)
{
    ready(nine_sectors());
    upd765_drive_a.write_protected = 0;
    fdc_send(fdc_rw(0x45, 0, 0, 0, 5, 5));
    machine_run_tstates(2048 + 512 * 513);
    std::vector<uint8_t> w = fdc_result();
    ASSERT_EQ(w.size(), 7u);
    fdc_send(fdc_rw(0x46, 0, 0, 0, 5, 5));
    EXPECT_EQ(fdc_read_bytes(), bytes(512, 0xFF));  // the timer wrote 0xFF bytes
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x40, 0x80, 0x00, 0, 0, 5, 2}));
    EXPECT_EQ(upd765_drive_a.modified, 1);
}

// A sector stored in three copies reads each in turn; a single-copy sector
// with a data error, read twice in a row, differs in its last byte.
TEST_F(Plus3Controller, CopiesAndWeakSectors)
{
    std::vector<dsk_track_spec> tracks = plain_tracks(2);
    bytes copies;
    for (int k = 0; k < 3; k++) {
        bytes copy(512, (uint8_t)(0xA0 + k));
        copies.insert(copies.end(), copy.begin(), copy.end());
    }
    tracks[0].sectors[1].data = copies;        // R 2: three copies
    tracks[0].sectors[2].st1 = 0x20;           // R 3: data error, one copy
    tracks[0].sectors[2].st2 = 0x20;
    ready(dsk_extended(2, 1, tracks));
    uint8_t seen[4];
    for (int i = 0; i < 4; i++) {
        fdc_send(fdc_rw(0x46, 0, 0, 0, 2, 2));
        bytes got = fdc_read_bytes();
        ASSERT_EQ(got.size(), 512u);
        seen[i] = got[0];
        EXPECT_EQ(got, bytes(512, got[0]));
        fdc_result();
    }
    EXPECT_EQ(std::vector<uint8_t>(seen, seen + 4), (std::vector<uint8_t>{0xA1, 0xA2, 0xA0, 0xA1}));

    bytes reads[2];
    for (bytes &got : reads) {
        fdc_send(fdc_rw(0x46, 0, 0, 0, 3, 3));
        got = fdc_read_bytes();
        std::vector<uint8_t> r = fdc_result();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 0x40);
        EXPECT_EQ(r[1], 0x20);      // the data error is reported
    }
    bytes stored = sector_pattern(0, 0, 3, 512);
    ASSERT_EQ(reads[0].size(), 512u);
    ASSERT_EQ(reads[1].size(), 512u);
    EXPECT_EQ(reads[0], stored);
    EXPECT_TRUE(std::equal(stored.begin(), stored.end() - 1, reads[1].begin()));
    EXPECT_NE(reads[1][511], stored[511]);
}

// SEEK stops at cylinder 101; SENSE INTERRUPT STATUS reports where the head
// went; a seek of a drive that is not ready still ends (ST0 0x68).
TEST_F(Plus3Controller, SeekAndSenseInterrupt)
{
    ready(nine_sectors());
    struct {
        std::vector<uint8_t> command;
        std::vector<uint8_t> sense;
    } cases[] = {
        {{0x0F, 0x00, 120}, {0x20, 101}},
        {{0x0F, 0x00, 39}, {0x20, 39}},
        {{0x07, 0x00}, {0x20, 0}},
        {{0x0F, 0x01, 5}, {0x69, 0}},   // drive B: no disk
    };
    for (auto &c : cases) {
        fdc_send(c.command);
        EXPECT_EQ(fdc_status(), 0x80);
        fdc_send({0x08});
        EXPECT_EQ(fdc_result(), c.sense);
    }
    fdc_send({0x08});
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x80}));    // nothing pending
    // The motor switched on sets drive A's ready change.
    fdc_motor(1);
    fdc_send({0x08});
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0xC0, 0}));
}

// SENSE DRIVE STATUS: unit and head, write protection or no disk, ready,
// cylinder 0.
TEST_F(Plus3Controller, SenseDriveStatus)
{
    insert(nine_sectors());
    struct {
        int motor;
        uint8_t unit;
        int seek;
        uint8_t st3;
    } cases[] = {
        {0, 0x00, -1, 0x58}, {1, 0x00, -1, 0x78}, {1, 0x04, 3, 0x6C}, {1, 0x01, -1, 0x59},
    };
    for (auto &c : cases) {
        fdc_motor(c.motor);
        if (c.seek >= 0) {
            fdc_send({0x0F, c.unit, (uint8_t)c.seek});
            fdc_send({0x08});
            fdc_result();
        }
        fdc_send({0x04, c.unit});
        EXPECT_EQ(fdc_result(), std::vector<uint8_t>{c.st3}) << (int)c.unit;
    }
}

// A command byte the table does not hold (multi-track and FM variants
// included) is answered by one result byte 0x80.
TEST_F(Plus3Controller, InvalidCommands)
{
    ready(nine_sectors());
    for (uint8_t code : {0x00, 0x01, 0x06, 0xC6, 0x0A, 0x12, 0xFF}) {
        fdc_send({code});
        EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x80})) << std::hex << (int)code;
        EXPECT_EQ(fdc_status(), 0x80);
    }
    // Command bytes in the result phase are ignored.
    fdc_send({0x4A, 0x00});
    fdc_send({0x08});
    EXPECT_EQ(fdc_result().size(), 7u);
}

// The sector index is a rotational position on one track: after a seek to a
// track with fewer sectors, READ ID and the search stay within that track.
TEST_F(Plus3Controller, SectorIndexWrapsOnTheNewTrack)
{
    std::vector<dsk_track_spec> tracks = {plain_track(0, 0, 9), plain_track(1, 0, 2, 2, 0x41)};
    ready(dsk_extended(2, 1, tracks));
    for (int i = 0; i < 8; i++) {
        fdc_send({0x4A, 0x00});
        fdc_result();
    }
    fdc_send({0x0F, 0x00, 1});
    fdc_send({0x08});
    fdc_result();
    std::vector<int> ids;
    for (int i = 0; i < 5; i++) {
        fdc_send({0x4A, 0x00});
        std::vector<uint8_t> r = fdc_result();
        ASSERT_EQ(r.size(), 7u);
        EXPECT_EQ(r[0], 0x00);
        EXPECT_EQ(r[3], 1);
        ids.push_back(r[5]);
    }
    EXPECT_EQ(ids, (std::vector<int>{0x41, 0x42, 0x41, 0x42, 0x41}));
    fdc_send(fdc_rw(0x46, 0, 1, 0, 0x41, 0x41));
    EXPECT_EQ(fdc_read_bytes(), sector_pattern(1, 0, 0x41, 512));
    EXPECT_EQ(fdc_result()[1], 0x80);
    // A sector that is not there: two turns, then "no data".
    fdc_send(fdc_rw(0x46, 0, 1, 0, 0x07, 0x07));
    EXPECT_EQ(fdc_result(), (std::vector<uint8_t>{0x40, 0x04, 0x00, 1, 0, 7, 2}));
}

// No transfer moves a byte outside the track's data: a sector stored shorter
// than its transfer runs on through the track and wraps to its start; a size
// code of 255 transfers 32 KB, the largest sector.
TEST_F(Plus3Controller, TransfersStayInTheTrack)
{
    dsk_track_spec t = plain_track(0, 0, 2);
    t.sectors[1].data = bytes(100, 0x77);  // R 2 holds 100 bytes
    dsk_track_spec big;
    big.n = 8;
    big.sectors.push_back({1, 0, 1, 0xFF, 0, 0, sector_pattern(1, 0, 1, 32768)});
    ready(dsk_extended(2, 1, {t, big}));
    fdc_send(fdc_rw(0x46, 0, 0, 0, 2, 2));
    bytes got = fdc_read_bytes();
    // R 2's 100 bytes, the rest of the block (padding to 256 bytes), then
    // from the track data's start.
    bytes expect(100, 0x77);
    expect.resize(256, 0x00);
    bytes first = sector_pattern(0, 0, 1, 512);
    expect.insert(expect.end(), first.begin(), first.begin() + 256);
    EXPECT_EQ(got, expect);
    fdc_result();

    fdc_send({0x0F, 0x00, 1});
    fdc_send({0x08});
    fdc_result();
    fdc_send(fdc_rw(0x46, 0, 1, 0, 1, 1, 0xFF));
    EXPECT_EQ(fdc_read_bytes(), sector_pattern(1, 0, 1, 32768));
    EXPECT_EQ(fdc_result()[1], 0x80);
    // N 0 takes its length from DTL; DTL 0 ends the sector on its first byte.
    struct {
        int dtl;
        size_t bytes;
    } lengths[] = {{0x40, 0x40}, {0x80, 128}, {0, 1}};
    for (auto &l : lengths) {
        dsk_track_spec small;
        small.n = 0;
        small.sectors.push_back({0, 0, 1, 0, 0, 0, bytes(256, 0x31)});
        upd765_clear();
        ready(dsk_extended(1, 1, {small}));
        fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 1, 0, l.dtl));
        EXPECT_EQ(fdc_read_bytes().size(), l.bytes) << l.dtl;
        EXPECT_EQ(fdc_result().size(), 7u);
    }
}

// Deleted-data marks: without SK a marked sector is the last one read; with
// SK it is skipped; READ DELETED DATA takes the marks the other way round.
TEST_F(Plus3Controller, DeletedDataAndSkip)
{
    dsk_track_spec t = plain_track(0, 0, 3);
    t.sectors[1].st2 = 0x40;   // R 2 written with the deleted-data mark
    ready(dsk_extended(1, 1, {t}));
    struct {
        uint8_t code;
        int r, eot;
        bytes data;
        std::vector<uint8_t> result;
    } cases[] = {
        {0x46, 1, 3, sectors_of(0, 0, 1, 2), {0x00, 0x00, 0x40, 0, 0, 2, 2}},
        {0x66, 1, 3, [] { bytes b = sectors_of(0, 0, 1, 1), c = sectors_of(0, 0, 3, 3);
                          b.insert(b.end(), c.begin(), c.end());
                          return b; }(), {0x40, 0x80, 0x00, 0, 0, 3, 2}},
        {0x4C, 2, 2, sectors_of(0, 0, 2, 2), {0x40, 0x80, 0x00, 0, 0, 2, 2}},
        {0x6C, 1, 1, bytes(), {0x00, 0x00, 0x40, 0, 0, 1, 2}},
    };
    for (auto &c : cases) {
        fdc_send(fdc_rw(c.code, 0, 0, 0, c.r, c.eot));
        EXPECT_EQ(fdc_read_bytes(), c.data) << std::hex << (int)c.code;
        EXPECT_EQ(fdc_result(), c.result) << std::hex << (int)c.code;
    }
}

// READ TRACK reads the sectors in physical order whatever their IDs.
TEST_F(Plus3Controller, ReadTrack)
{
    dsk_track_spec t = plain_track(0, 0, 3, 2, 7);
    ready(dsk_extended(1, 1, {t}));
    fdc_send(fdc_rw(0x42, 0, 0, 0, 7, 3));
    bytes expect = sectors_of(0, 0, 7, 9);
    EXPECT_EQ(fdc_read_bytes(), expect);
    std::vector<uint8_t> r = fdc_result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[0], 0x40);
    EXPECT_EQ(r[1], 0x84);      // end of cylinder; no ID matched R 1 to 3
}

// SCAN takes the CPU's bytes for one sector and reports a hit.
TEST_F(Plus3Controller, Scan)
{
    ready(nine_sectors());
    fdc_send({0x51, 0x00, 0, 0, 4, 2, 9, 0x2A, 1});
    EXPECT_EQ(fdc_write_bytes(bytes(512, 0x00)), 512u);
    std::vector<uint8_t> r = fdc_result();
    ASSERT_EQ(r.size(), 7u);
    EXPECT_EQ(r[2] & 0x08, 0x08);
    EXPECT_EQ(r[5], 4);
}

// FORMAT TRACK on a writable drive: the track gets SC sectors of the filler
// byte with the IDs sent; more sectors than fit a track (by the size test or
// past the 29 a track holds) leave it unformatted.
TEST_F(Plus3Controller, FormatTrack)
{
    struct {
        int n, sc, gpl;
        int sectors;
    } cases[] = {{2, 9, 0x52, 9}, {2, 10, 0x52, 0}, {0, 31, 0, 0}, {0, 29, 0, 29}, {1, 0, 0, 0}};
    for (auto &c : cases) {
        upd765_clear();
        ready(nine_sectors());
        upd765_drive_a.write_protected = 0;
        fdc_send({0x4D, 0x00, (uint8_t)c.n, (uint8_t)c.sc, (uint8_t)c.gpl, 0x3C});
        bytes ids;
        for (int i = 0; i < c.sc; i++) ids.insert(ids.end(), {0, 0, (uint8_t)(0x80 + i), (uint8_t)c.n});
        EXPECT_EQ(fdc_write_bytes(ids), ids.size());
        std::vector<uint8_t> r = fdc_result();
        ASSERT_EQ(r.size(), 7u) << c.sc;
        EXPECT_EQ(r[6], c.n);
        EXPECT_EQ(upd765_drive_a.tracks[0].sector_count, c.sectors) << c.n << " " << c.sc;
        EXPECT_EQ(upd765_drive_a.modified, 1);
        if (!c.sectors) continue;
        EXPECT_EQ(r[5], 0x80 + c.sc - 1);
        fdc_send(fdc_rw(0x46, 0, 0, 0, 0x80 + c.sc - 1, 0x80 + c.sc - 1, c.n, 0xFF));
        size_t size = (size_t)(128 << c.n);   // N 0: DTL 0xFF, bit 7 set, gives 128
        EXPECT_EQ(fdc_read_bytes(), bytes(size, 0x3C));
        fdc_result();
    }
}

// The main loop's busy test: a byte of the execution phase under way (the
// countdown's low 9 bits), on the +3 only.
TEST_F(Plus3Controller, BusyWhileAByteIsUnderWay)
{
    loader_hooks_install();
    ready(nine_sectors());
    EXPECT_FALSE(app_disk_active_hook());
    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 1));
    EXPECT_FALSE(app_disk_active_hook());   // 2,048 T-states to the first byte
    machine_run_tstates(100);
    EXPECT_TRUE(app_disk_active_hook());
    EXPECT_EQ(fdc_read_bytes(40).size(), 512u);
    fdc_result();
    EXPECT_FALSE(app_disk_active_hook());
    use_model(210);
    upd765_exec_countdown = 100;
    EXPECT_FALSE(app_disk_active_hook());
}

// Slots carry the controller mid-transfer; a slot restored over another
// disk than it was saved with leaves the new disk in and the controller idle.
TEST_F(Plus3Controller, SlotsMidTransferAndAfterADiskChange)
{
    ready(nine_sectors());
    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 2));
    bytes head = fdc_read_bytes(0, 300);
    ASSERT_NE(machine_slot_save(3), nullptr);
    bytes rest = fdc_read_bytes();
    std::vector<uint8_t> result = fdc_result();
    ASSERT_NE(machine_slot_load(3), nullptr);
    EXPECT_EQ(fdc_read_bytes(), rest);
    EXPECT_EQ(fdc_result(), result);
    head.insert(head.end(), rest.begin(), rest.end());
    EXPECT_EQ(head, sectors_of(0, 0, 1, 2));

    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 9));
    fdc_read_bytes(0, 100);
    ASSERT_NE(machine_slot_save(4), nullptr);
    upd765_clear();
    bytes other = dsk_extended(3, 1, plain_tracks(3, 5));
    insert(other);
    ASSERT_NE(machine_slot_load(4), nullptr);
    EXPECT_EQ(upd765_phase, 0);
    EXPECT_EQ(fdc_status(), 0x80);
    EXPECT_EQ(machine_disk_tick, nullptr);
    EXPECT_EQ(upd765_drive_a.cylinders, 3);
    EXPECT_EQ(upd765_drive_a.tracks[0].sector_count, 5);
    // And the drive works on the disk in it.
    fdc_motor(1);
    fdc_send(fdc_rw(0x46, 0, 0, 0, 5, 5));
    EXPECT_EQ(fdc_read_bytes(), sector_pattern(0, 0, 5, 512));
    fdc_result();
    // A slot of a drive that has been emptied since.
    ASSERT_NE(machine_slot_save(5), nullptr);
    upd765_clear();
    ASSERT_NE(machine_slot_load(5), nullptr);
    EXPECT_EQ(upd765_drive_a.cylinders, 0);
    fdc_send(fdc_rw(0x46, 0, 0, 0, 1, 1));
    EXPECT_EQ(fdc_result()[0], 0x48);
}

}  // namespace

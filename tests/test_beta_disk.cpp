// The Beta 128 disks: the in-memory disk library, the disk files it reads
// and writes (one row per format and per mended fault), an SCL placed as
// scl2trd places it, the WD1793 through the Pentagon's ports, state slots
// over a disk change, the state file's TR-DOS flag and writing disks back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/alert.h"
#include "host/log.h"
#include "host/settings_vars.h"
#include "machine/fdi.h"
#include "machine/headless.h"
#include "machine/state.h"
#include "machine/wd1793.h"
#include "media/beta_disk.h"
#include "media/fdi_load.h"
#include "media/loader.h"
#include "media/tape.h"
#include "rom_guard.h"
#include "trdos_fixture.h"

namespace {

std::string alerts;
int capture_alert(const char *caption, const char *text) { return alerts += std::string(caption) + ": " + text + "\n", 1; }

struct BetaTest : ::testing::Test {
    std::string dir;
    FDIImage rec;
    void SetUp() override
    {
        dir = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        alerts.clear();
        alert_hook = capture_alert;
        memset(&rec, 0, sizeof rec);
        tape_install_hooks();
        media_install_hooks();
        ZX_AUTOLOAD = 1;
        load_resets = 1;
    }
    void TearDown() override
    {
        EjectFDI(&rec);
        media_eject(1);
        alert_hook = alert_stderr;
        ZX_AUTOLOAD = 1;
    }
    std::string write(const std::string &name, const bytes &data)
    {
        write_bytes(dir + name, data);
        return dir + name;
    }
};

// Logical sector n (tracks in image order, 16 sectors of 256 bytes) of a TR-DOS disk.
const uint8_t *sector_of(FDIImage *d, int n) { return SeekLinearFDI(d, n); }

bytes system_sector(FDIImage *d)
{
    const uint8_t *s = sector_of(d, 8);
    return bytes(s + 0xE1, s + 0xE7);  // first free sector, track, type, files, free sectors
}

// --- the disk library ----------------------------------------------------------

TEST_F(BetaTest, NewImagesAndSectorSearch)
{
    ASSERT_NE(NewFDI(&rec, 2, 80, 16, 256), nullptr);
    uint32_t serial = rec.serial;
    EXPECT_EQ(NewFDI(&rec, 2, 80, 16, 300), nullptr);  // no such sector size: the disk stays
    EXPECT_EQ(rec.serial, serial);
    EXPECT_EQ(FormatFDI(&rec, 15), nullptr);
    EXPECT_EQ(rec.sectors, 16);

    uint8_t *first = SeekFDI(&rec, 1, 3, -1, -1, -1);  // any sector of cylinder 3, side 1
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bytes(rec.header, rec.header + 6), (bytes{3, 1, 1, 1, 2, 0}));
    EXPECT_EQ(SeekFDI(&rec, 1, 3, 1, 3, 1), first);
    EXPECT_EQ(SeekFDI(&rec, 1, 3, 0, 3, 1), nullptr);   // head id differs
    EXPECT_EQ(SeekFDI(&rec, 1, 3, 1, 4, 1), nullptr);   // cylinder id differs
    EXPECT_EQ(SeekFDI(&rec, 0, 0, 0, 0, 17), nullptr);  // no sector 17
    EXPECT_EQ(SeekFDI(&rec, 0, 0, 0, 0, 0x40000001), nullptr);  // sector 1 is not deleted
    // Past the last cylinder (a head stepped beyond the disk): nothing there.
    EXPECT_EQ(SeekFDI(&rec, 0, 80, -1, -1, -1), nullptr);
    EXPECT_EQ(SeekFDI(&rec, 0, 255, -1, -1, -1), nullptr);
    // Sector 1 marked deleted: only a deleted-data search finds it.
    rec.data[14 + 7 + 4] |= 0x80;
    EXPECT_EQ(SeekFDI(&rec, 0, 0, 0, 0, 1), nullptr);
    EXPECT_EQ(SeekFDI(&rec, 0, 0, 0, 0, 0x40000001), fdi_sector_data(&rec));
    EXPECT_EQ(SeekLinearFDI(&rec, 17), fdi_sector_data(&rec) + 17 * 256);
    EXPECT_EQ(SeekLinearFDI(&rec, -1), nullptr);
}

// --- reading disk files --------------------------------------------------------------

TEST_F(BetaTest, DiskFilesLoadWithTheirGeometry)
{
    bytes trd40(327680);
    for (size_t i = 0; i < trd40.size(); i++) trd40[i] = (uint8_t)(i / 256 + 1);
    bytes img400(409600, 0x5A), mgt800(819200, 1), mgt400(409600, 2);
    struct {
        const char *what;
        const bytes &data;
        int format, code, sides, tracks, sectors, size;
    } rows[] = {
        {"MGT of 819,200 bytes: row 10", mgt800, FMT_MGT, 10, 2, 80, 10, 512},
        {"MGT of 409,600 bytes: searched", mgt400, FMT_MGT, FMT_MGT, 1, 80, 10, 512},
        {"IMG of 400 KB", img400, FMT_IMG, FMT_IMG, 2, 80, 10, 512},
        {"TRD of 40 cylinders", trd40, FMT_TRD, FMT_TRD, 2, 80, 16, 256},
    };
    for (auto &r : rows) {
        ASSERT_EQ(fdi_load_data(&rec, r.data.data(), r.data.size(), r.format), r.code) << r.what;
        EXPECT_EQ(rec.format, r.code) << r.what;
        EXPECT_EQ((bytes{(uint8_t)rec.sides, (uint8_t)rec.tracks, (uint8_t)rec.sectors}),
                  (bytes{(uint8_t)r.sides, (uint8_t)r.tracks, (uint8_t)r.sectors})) << r.what;
        EXPECT_EQ(rec.sector_size, r.size) << r.what;
    }
    // The IMG filled side 0 of every track and left side 1 empty.
    ASSERT_EQ(fdi_load_data(&rec, img400.data(), img400.size(), FMT_IMG), FMT_IMG);
    for (int t : {0, 79}) {
        EXPECT_EQ(SeekFDI(&rec, 0, t, 0, t, 10)[511], 0x5A) << t;
        EXPECT_EQ(SeekFDI(&rec, 1, t, 1, t, 1)[0], 0) << t;
    }
    // The short TRD filled cylinders 0-39 in file order and left the rest zero.
    ASSERT_EQ(fdi_load_data(&rec, trd40.data(), trd40.size(), FMT_TRD), FMT_TRD);
    EXPECT_EQ(sector_of(&rec, 1279)[0], 1280 % 256);
    EXPECT_EQ(sector_of(&rec, 1280)[0], 0);
    EXPECT_EQ(sector_of(&rec, 2559)[255], 0);
}

TEST_F(BetaTest, SclAndHobetaBuildTrdosDisks)
{
    bytes scl = scl_image({trdos_code("ten", 10), trdos_code("twenty", 20), trdos_code("thirty", 30)});
    ASSERT_EQ(fdi_load_data(&rec, scl.data(), scl.size(), FMT_SCL), FMT_SCL);
    const uint8_t *cat = sector_of(&rec, 0);
    EXPECT_EQ((bytes{cat[14], cat[15], cat[30], cat[31], cat[46], cat[47]}), (bytes{0, 1, 10, 1, 14, 2}));
    EXPECT_EQ(system_sector(&rec), (bytes{12, 4, 0x16, 3, 2484 & 255, 2484 >> 8}));
    EXPECT_EQ(bytes(sector_of(&rec, 26), sector_of(&rec, 26) + 256), bytes(scl.begin() + 9 + 42 + 2560,
                                                                           scl.begin() + 9 + 42 + 2816));

    trdos_file five = trdos_code("five", 5);
    bytes hob = hobeta_image(five);
    hob[13] = 5, hob[14] = 0;  // the length word read as 5
    ASSERT_EQ(fdi_load_data(&rec, hob.data(), hob.size(), FMT_HOB), FMT_HOB);
    EXPECT_EQ(system_sector(&rec), (bytes{5, 1, 0x16, 1, 2539 & 255, 2539 >> 8}));
    cat = sector_of(&rec, 0);
    EXPECT_EQ((bytes{cat[13], cat[14], cat[15]}), (bytes{5, 0, 1}));
    EXPECT_EQ(bytes(sector_of(&rec, 16), sector_of(&rec, 16) + 256), bytes(five.data.begin(), five.data.begin() + 256));
}

// One row per mended fault of the readers: each refused (the old disk kept)
// or loaded within its file and the disk.
TEST_F(BetaTest, MendedReaderFaults)
{
    bytes trd = trdos_image({trdos_code("keep", 1)});
    bytes fdi = fdi_of_trd(trd);
    auto fdi_with = [&](size_t at, unsigned v) {
        bytes b = fdi;
        b[at] = (uint8_t)v, b[at + 1] = (uint8_t)(v >> 8);
        return b;
    };
    size_t last_sector_header = 14 + 159 * 7 * 17 + 7 + 15 * 7;
    bytes sector_past_end = fdi;
    sector_past_end[last_sector_header + 5] = 0xFF, sector_past_end[last_sector_header + 6] = 0xFF;
    bytes track_past_end = fdi;
    track_past_end[14 + 159 * 7 * 17 + 3] = 0x10;  // last track's data offset far past the end
    bytes headers_cut(fdi.begin(), fdi.begin() + 14 + 7 * 17 * 100);
    struct {
        const char *what;
        bytes data;
        int format;
    } refused[] = {
        {"FDI with 0 heads", fdi_with(6, 0), FMT_FDI},
        {"FDI with 3 heads", fdi_with(6, 3), FMT_FDI},
        {"FDI with 0 cylinders", fdi_with(4, 0), FMT_FDI},
        {"FDI whose sector data lies past the end", sector_past_end, FMT_FDI},
        {"FDI whose track data lies past the end", track_past_end, FMT_FDI},
        {"FDI whose headers are cut", headers_cut, FMT_FDI},
        {"FDI with a bad signature", bytes(fdi.begin() + 1, fdi.end()), FMT_FDI},
        {"TRD of 0 bytes", bytes(), FMT_TRD},
        {"TRD longer than a disk", bytes(655361, 0), FMT_TRD},
        {"MGT of a size no geometry has", bytes(409601, 0), FMT_MGT},
        {"SCL of 200 files", bytes{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 200}, FMT_SCL},
        {"SCL whose catalogue is cut", bytes{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 2, 'x'}, FMT_SCL},
        {"Hobeta shorter than its header", bytes(16, 0), FMT_HOB},
    };
    ASSERT_EQ(fdi_load_data(&rec, trd.data(), trd.size(), FMT_TRD), FMT_TRD);
    for (auto &r : refused) {
        EXPECT_EQ(fdi_load_data(&rec, r.data.data(), r.data.size(), r.format), 0) << r.what;
        EXPECT_EQ(rec.format, FMT_TRD) << r.what;
        EXPECT_EQ(sector_of(&rec, 16)[0], trd[16 * 256]) << r.what;
    }

    // An FDI keeps its size; the sectors are found by their IDs.
    ASSERT_EQ(fdi_load_data(&rec, fdi.data(), fdi.size(), FMT_FDI), FMT_FDI);
    EXPECT_EQ(rec.data_size, (int)fdi.size());
    EXPECT_EQ(bytes(sector_of(&rec, 16), sector_of(&rec, 16) + 256), bytes(trd.begin() + 4096, trd.begin() + 4352));

    // SCL: a file past the disk's last sector is left out whole; the count
    // and the system sector follow.
    std::vector<trdos_file> files(9, trdos_code("fill", 255));  // sectors 16 to 2,310
    files.push_back(trdos_code("over", 250));                   // would end at 2,561
    files.push_back(trdos_code("small", 4));
    bytes over = scl_image(files);
    ASSERT_EQ(fdi_load_data(&rec, over.data(), over.size(), FMT_SCL), FMT_SCL);
    int placed_free = 16 + 9 * 255 + 4;
    EXPECT_EQ(system_sector(&rec), (bytes{(uint8_t)(placed_free % 16), (uint8_t)(placed_free / 16), 0x16, 10,
                                          (uint8_t)(2560 - placed_free), 0}));
    EXPECT_EQ(std::string((const char *)sector_of(&rec, 0) + 144, 8), "small   ");
    EXPECT_EQ(bytes(sector_of(&rec, 2311), sector_of(&rec, 2311) + 256),
              bytes(files[10].data.begin(), files[10].data.begin() + 256));

    // Hobeta: a real header (byte 13 zero, byte 14 the sector count) places
    // the file's own sectors; a length word of 0xFFFF no more than the file holds.
    trdos_file three = trdos_code("three", 3);
    bytes hob = hobeta_image(three);
    ASSERT_EQ(fdi_load_data(&rec, hob.data(), hob.size(), FMT_HOB), FMT_HOB);
    EXPECT_EQ(sector_of(&rec, 0)[13], 3);
    EXPECT_EQ(system_sector(&rec)[0], 3);
    hob[13] = hob[14] = 0xFF;
    ASSERT_EQ(fdi_load_data(&rec, hob.data(), hob.size(), FMT_HOB), FMT_HOB);
    EXPECT_EQ(sector_of(&rec, 0)[13], 3);
    EXPECT_EQ((bytes{system_sector(&rec)[0], system_sector(&rec)[1]}), (bytes{3, 1}));
    EXPECT_EQ(sector_of(&rec, 19)[0], 0);
}

// The SCL of the library's example (files of 10, 20 and 30 sectors) with a
// boot file in front, as scl2trd (fuse-emulator-utils) lays it out.
TEST_F(BetaTest, SclPlacedAsScl2trdPlacesIt)
{
    bytes program = zmakebas_raw(dir, "10 PRINT \"BOOT\"\n");
    auto code = [&](int sectors) {
        return pasmo_bin(dir, "org 32768\nld a,1\nret\nds " + std::to_string(sectors * 256 - 3) + ",7\n");
    };
    bytes c10 = code(10), c20 = code(20), c30 = code(30);
    if (program.empty() || c10.empty()) GTEST_SKIP() << "needs zmakebas and pasmo";
    std::vector<trdos_file> files = {trdos_basic_bytes("boot", program), {"ten", 'C', c10, 32768, 2560},
                                     {"twenty", 'C', c20, 32768, 5120}, {"thirty", 'C', c30, 32768, 7680}};
    std::string scl = write("disk.scl", scl_image(files)), trd = dir + "disk.trd";
    if (run_tool({"scl2trd", scl, trd}) != 0) GTEST_SKIP() << "needs scl2trd (fuse-emulator-utils)";
    bytes theirs = file_bytes(trd);
    ASSERT_GE(theirs.size(), 4096u + 61 * 256);
    bytes data = file_bytes(scl);
    ASSERT_EQ(fdi_load_data(&rec, data.data(), data.size(), FMT_SCL), FMT_SCL);
    // The catalogue, each file's sectors and the system sector's first free
    // position, file count and free count.
    EXPECT_EQ(bytes(sector_of(&rec, 0), sector_of(&rec, 0) + 64), bytes(theirs.begin(), theirs.begin() + 64));
    for (int n = 16; n < 16 + 61; n++)
        ASSERT_EQ(bytes(sector_of(&rec, n), sector_of(&rec, n) + 256),
                  bytes(theirs.begin() + n * 256, theirs.begin() + (n + 1) * 256)) << "sector " << n;
    const uint8_t *ours = sector_of(&rec, 8);
    for (int at : {0xE1, 0xE2, 0xE4, 0xE5, 0xE6}) EXPECT_EQ(ours[at], theirs[8 * 256 + at]) << "byte " << at;
}

// --- the controller through the ports ---------------------------------------------------

struct ControllerTest : BetaTest {
    void SetUp() override
    {
        BetaTest::SetUp();
        if (!rom_guard_boots(129)) GTEST_SKIP() << "needs the Pentagon 128 ROM image (../shared/roms)";
        ASSERT_TRUE(machine_set_model(129, 0));
        trdos_page_in();
        beta_out(4, 0x3C);  // drive A, side 0, out of reset
    }
    // A TR-DOS disk in drive A whose sector bytes tell their place.
    void disk_in(const bytes &image, int format)
    {
        ASSERT_EQ(beta_insert(0, image.data(), image.size(), format, "test", NULL, -1, NULL), format);
    }
    static bytes numbered_trd()
    {
        bytes trd(655360);
        for (size_t i = 0; i < trd.size(); i++) trd[i] = (uint8_t)(i / 256 + i % 7);
        return trd;
    }
    void seek(int cylinder)
    {
        beta_out(3, (uint8_t)cylinder);
        beta_out(0, 0x18);
    }
};

TEST_F(ControllerTest, ReadsAWholeTrackAndTimesOut)
{
    bytes trd = numbered_trd();
    disk_in(trd, FMT_TRD);
    seek(2);
    beta_out(1, 2);
    beta_out(2, 1);
    beta_out(0, 0x90);  // READ SECTORS from sector 1
    bytes got = beta_read_transfer();
    EXPECT_EQ(got, bytes(trd.begin() + 4 * 4096, trd.begin() + 5 * 4096));  // cylinder 2, side 0
    EXPECT_EQ(beta_in(2), 16);
    EXPECT_EQ(beta_in(4) & 0xC0, 0x80);
    EXPECT_EQ(beta_in(0) & 0x03, 0);

    // A transfer the program stops serving: after 255 polls, lost data and INTRQ.
    beta_out(2, 3);
    beta_out(0, 0x80);
    EXPECT_EQ(beta_in(4), 0x40);
    int reads = 1;
    while (reads < 1000 && !(reads++, beta_in(4) & 0x80)) {}
    EXPECT_EQ(reads, 255);
    EXPECT_EQ(beta_in(0) & 0x07, 0x04);

    // A missing sector: record not found, INTRQ, no DRQ.
    beta_out(2, 17);
    beta_out(0, 0x80);
    EXPECT_EQ(beta_in(4), 0x80);
    EXPECT_EQ(beta_in(0), 0x10);
}

TEST_F(ControllerTest, StepsHaveNoUpperLimit)
{
    disk_in(numbered_trd(), FMT_TRD);
    seek(79);
    beta_out(0, 0x58);  // STEP-IN, update
    EXPECT_EQ(beta_in(1), 80);
    beta_out(2, 1);
    beta_out(0, 0x80);  // the disk ends at cylinder 79
    EXPECT_EQ(beta_in(4), 0x80);
    EXPECT_EQ(beta_in(0), 0x10);
    seek(0);
    beta_out(0, 0x78);  // STEP-OUT at cylinder 0 stays there
    EXPECT_EQ(beta_in(1), 0);
    EXPECT_EQ(beta_in(0) & 0x04, 0x04);
}

// Multi-sector commands look each sector up by its ID: the rows the linear
// run got wrong.
TEST_F(ControllerTest, MultiSectorTransfersFindEachSector)
{
    bytes trd = numbered_trd();
    bytes fdi = fdi_of_trd(trd);
    bytes missing5 = fdi;
    missing5[14 + 7 + 4 * 7 + 2] = 99;  // cylinder 0 side 0: sector 5 numbered 99
    bytes high = fdi;
    high[14 + 7 + 15 * 7 + 2] = 40;  // cylinder 0 side 0: sector 16 numbered 40
    struct {
        const char *what;
        const bytes &image;
        int first;         // the sector register
        int index;         // where the first sector read lies in the track
        size_t bytes_read;
        uint8_t status;    // after the transfer
    } rows[] = {
        {"sectors stored in reverse order", fdi, 1, 0, 16 * 256, 0x00},
        {"the next sector is missing", missing5, 1, 0, 4 * 256, 0x10},
        {"the sector register past the track's count", high, 40, 15, 256, 0x00},
        {"the last sector of the track", fdi, 16, 15, 256, 0x00},
    };
    for (auto &r : rows) {
        disk_in(r.image, FMT_FDI);
        seek(0);
        beta_out(1, 0);
        beta_out(2, (uint8_t)r.first);
        beta_out(0, 0x90);
        bytes got = beta_read_transfer();
        EXPECT_EQ(got.size(), r.bytes_read) << r.what;
        EXPECT_EQ(got, bytes(trd.begin() + r.index * 256, trd.begin() + r.index * 256 + got.size())) << r.what;
        EXPECT_EQ(beta_in(0), r.status) << r.what;
    }
}

TEST_F(ControllerTest, WritesMarkTheDiskAndReadAddressGivesTheId)
{
    disk_in(numbered_trd(), FMT_TRD);
    seek(1);
    beta_out(4, 0x2C);  // side 1
    beta_out(1, 1);
    beta_out(2, 4);
    beta_out(0, 0xA0);
    for (int i = 0; i < 256; i++) {
        ASSERT_EQ(beta_in(4), 0x40);
        beta_out(3, (uint8_t)i);
    }
    EXPECT_EQ(beta_in(4), 0x80);
    EXPECT_EQ(machine_beta_modified[0], 1);
    EXPECT_EQ(sector_of(&machine_beta_disks[0], 3 * 16 + 3)[200], 200);
    char line[128];
    ASSERT_TRUE(beta_describe(0, line, sizeof line));
    EXPECT_STREQ(line, "disk beta A format 3 sides 2 tracks 80 sectors 16 size 256 modified 1");

    beta_out(0, 0xC0);  // READ ADDRESS: cylinder 1, head 1, sector 1, 256 bytes
    EXPECT_EQ(beta_read_transfer(), (bytes{1, 1, 1, 1, 2, 0}));
}

TEST_F(ControllerTest, PortsOutsideTrdosNeverReachTheController)
{
    disk_in(numbered_trd(), FMT_TRD);
    beta_out(1, 33);
    machine_read_page[0] = machine_rom + MACHINE_BANK;  // 48K BASIC paged
    machine_port_out(0x3F, 44);
    trdos_page_in();
    EXPECT_EQ(beta_in(1), 33);
}

// A slot keeps the controller and each drive's view; the disks are not in it.
TEST_F(ControllerTest, SlotsAcrossADiskChange)
{
    bytes trd = numbered_trd();
    disk_in(trd, FMT_TRD);
    seek(0);
    beta_out(2, 1);
    beta_out(0, 0x80);
    for (int i = 0; i < 100; i++) beta_in(3);
    ASSERT_TRUE(machine_slot_save(3));
    bytes rest = beta_read_transfer();
    ASSERT_TRUE(machine_slot_load(3));  // the same disk: the transfer goes on where it was
    EXPECT_EQ(beta_read_transfer(), rest);

    ASSERT_TRUE(machine_slot_load(3));
    media_eject(0);
    disk_in(trdos_image({trdos_code("other", 3)}), FMT_TRD);
    ASSERT_TRUE(machine_slot_load(3));  // another disk: idle, nothing read from the old one
    EXPECT_EQ(beta_in(0) & 0x03, 0);
    EXPECT_EQ(beta_in(4), 0);
    EXPECT_EQ(beta_read_transfer(64), bytes());
    media_eject(0);
    ASSERT_TRUE(machine_slot_load(3));  // no disk at all
    EXPECT_EQ(beta_in(0) & 0x81, 0x80);
}

// --- the state file --------------------------------------------------------------------------

TEST_F(ControllerTest, TheStateFileSaysWhetherTrdosIsPaged)
{
    for (int paged : {1, 0}) {
        if (paged) trdos_page_in();
        else machine_read_page[0] = machine_rom + MACHINE_BANK;
        size_t size = 0;
        uint8_t *sav = export_state_data(&size);
        ASSERT_NE(sav, nullptr);
        EXPECT_EQ(sav[7] & 4, paged ? 4 : 0);
        ASSERT_TRUE(machine_set_model(48, 0));
        ASSERT_EQ(import_state_data(sav, size, 1), 129);
        EXPECT_EQ(machine_trdos_paged(), paged) << paged;
        sav[7] &= (uint8_t)~4;  // a file from before the flag
        ASSERT_EQ(import_state_data(sav, size, 1), 129);
        EXPECT_FALSE(machine_trdos_paged());
        free(sav);
    }
}

// --- writing disks back ---------------------------------------------------------------------

struct WriteBackTest : ControllerTest {
    // Opens the file as the program does (resets allowed), then lets the
    // controller write sector 1 of track 1 (the first file's first sector).
    void open_and_write(const std::string &path, uint8_t value)
    {
        ASSERT_GT(media_open(path.c_str(), 0), 0) << path << alerts;
        trdos_page_in();
        beta_out(4, 0x3C);
        seek(0);
        beta_out(4, 0x2C);  // side 1: logical track 1
        beta_out(1, 0);
        beta_out(2, 1);
        beta_out(0, 0xA0);
        for (int i = 0; i < 256; i++) beta_out(3, value);
        ASSERT_EQ(machine_beta_modified[0], 1);
    }
};

TEST_F(WriteBackTest, EachFormatGoesBackToItsFile)
{
    trdos_file prog = trdos_basic_bytes("prog", bytes{0, 10, 2, 0, 0xF5, 13});
    bytes trd = trdos_image({prog, trdos_code("code", 2)});
    struct {
        const char *name;
        bytes data;
    } rows[] = {{"d.trd", trd}, {"d.scl", scl_image({prog, trdos_code("code", 2)})}, {"d.fdi", fdi_of_trd(trd)},
                {"d.img", bytes(409600, 0)}, {"d.mgt", bytes(819200, 0)}};
    for (auto &r : rows) {
        std::string path = write(r.name, r.data);
        open_and_write(path, 0xA5);
        media_eject(0);
        bytes back = file_bytes(path);
        EXPECT_TRUE(alerts.empty()) << r.name << alerts;
        EXPECT_GE(back.size(), r.data.size()) << r.name;
        EXPECT_TRUE(mem_find(back.data(), back.size(), std::string(256, '\xA5').data(), 256)) << r.name;
        if (std::string(r.name) == "d.fdi") EXPECT_EQ(back.size(), r.data.size());
        if (std::string(r.name) == "d.trd") {
            // The boot patch's rename is not in the file; the first file was written over.
            EXPECT_EQ(std::string((char *)back.data(), 9), "prog    B");
            EXPECT_EQ(back[4096], 0xA5);
        }
        if (std::string(r.name) == "d.scl") {
            EXPECT_EQ(std::string((char *)back.data() + 9, 9), "prog    B");
            uint32_t sum = 0;
            for (size_t i = 0; i + 4 < back.size(); i++) sum += back[i];
            EXPECT_EQ(back[back.size() - 4] | back[back.size() - 3] << 8 | back[back.size() - 2] << 16 |
                          (uint32_t)back[back.size() - 1] << 24, sum);
        }
    }
}

TEST_F(WriteBackTest, ChangesThatCannotBeSaved)
{
    bytes trd = trdos_image({trdos_code("code", 2)});
    std::string gz = write("d.trd.gz", gzip_member(trd, "d.trd"));
    open_and_write(gz, 1);
    media_eject(0);
    EXPECT_NE(alerts.find("Warning: Changes to d.trd were not saved: it did not come from a disk image file."),
              std::string::npos) << alerts;

    alerts.clear();
    std::string hob = write("d.$b", hobeta_image(trdos_code("code", 2)));
    bytes before = file_bytes(hob);
    open_and_write(hob, 2);
    media_eject(0);
    EXPECT_NE(alerts.find("Changes to d.$b were not saved"), std::string::npos) << alerts;
    EXPECT_EQ(file_bytes(hob), before);

    // A write that fails (the folder is gone): the Warning gives the reason.
    alerts.clear();
    std::string sub = dir + "gone/";
    mkdir(sub.c_str(), 0755);
    write_bytes(sub + "d.trd", trd);
    open_and_write(sub + "d.trd", 3);
    run_tool({"rm", "-rf", sub});
    media_eject(0);
    EXPECT_NE(alerts.find("Warning: Writing d.trd failed: No such file or directory. The file is unchanged."),
              std::string::npos) << alerts;
}

// The same disk opened again after TR-DOS wrote to it: the drive holds what
// was written (the disk goes back to its file before the file is read).
TEST_F(WriteBackTest, OpeningAChangedDiskAgainReadsWhatWasWritten)
{
    std::string path = write("again.trd", trdos_image({trdos_code("code", 2)}));
    open_and_write(path, 0x5A);
    ASSERT_GT(media_open(path.c_str(), 0), 0) << alerts;
    const uint8_t *sector = SeekLinearFDI(&machine_beta_disks[0], 16);  // track 1, sector 1
    ASSERT_NE(sector, nullptr);
    EXPECT_EQ(sector[0], 0x5A);
    EXPECT_EQ(sector[255], 0x5A);
    EXPECT_EQ(file_bytes(path)[4096], 0x5A);
}

TEST_F(WriteBackTest, ARefusedDiskLeavesTheMachineAlone)
{
    ASSERT_TRUE(machine_set_model(48, 0));
    for (int i = 0; i < 20; i++) machine_frame(-1, 1);
    uint64_t before = machine_state_hash();
    std::string bad = write("bad.scl", bytes{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 200, 0, 0, 0});
    EXPECT_EQ(media_open(bad.c_str(), 0), 0);
    EXPECT_NE(alerts.find("bad.scl is not a TR-DOS disk image that can be read."), std::string::npos) << alerts;
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(machine_state_hash(), before);

    // With loading set not to start by itself, a disk goes in without booting.
    ZX_AUTOLOAD = 0;
    std::string good = write("good.trd", trdos_image({trdos_basic_bytes("prog", bytes{0, 10, 2, 0, 0xF5, 13})}));
    EXPECT_EQ(media_open(good.c_str(), 0), FMT_TRD);
    EXPECT_EQ(machine_state_hash(), before);
    EXPECT_EQ(std::string((char *)fdi_sector_data(&machine_beta_disks[0]), 9), "prog    B");
}

}  // namespace

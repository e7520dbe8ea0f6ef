// The media loader: content sniffing order, container unwrapping, name hints,
// model choice, disk-image extensions and the boot patch, eject, the palette
// and shader branches and the built-in loader snapshots.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include "app/loader_hooks.h"
#include "app/palette.h"
#include "archive_fixtures.h"
#include "host/alert.h"
#include "host/log.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "machine/roms.h"
#include "media/loader.h"
#include "media/snapshot.h"
#include "media/tape_auto.h"
#include "media/zip.h"
#include "tape_fixture.h"
#include "refusal_fixture.h"
#include "rom_guard.h"

static std::string alerts;

static int capture_alert(const char *caption, const char *text)
{
    alerts += std::string(caption) + ": " + text + "\n";
    return 1;
}

static bytes text_of(size_t n)
{
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = (uint8_t)("Just some words of text. "[i % 25]);
    return b;
}

// A TAP with a program header named name and a short program block.
static bytes program_tap(const char *name)
{
    bytes tap = tap_block(0, header_payload(0, name, 4, 10, 4));
    append(tap, tap_block(0xFF, bytes{0, 10, 0, 0}));
    return tap;
}

// Each TAP block as a standard-speed TZX block (0x10) with a pause of 1 s.
static bytes tzx_from_tap(const bytes &tap)
{
    bytes blocks;
    for (size_t i = 0; i + 2 <= tap.size();) {
        size_t n = tap[i] | tap[i + 1] << 8;
        blocks.insert(blocks.end(), {0x10, 0xE8, 0x03});
        blocks.insert(blocks.end(), tap.begin() + i, tap.begin() + i + 2 + n);
        i += 2 + n;
    }
    return tzx_file(blocks);
}

static bytes zip_of(const std::vector<std::pair<std::string, bytes>> &members, const std::string &path)
{
    return zip_members(members, path);
}

static bytes gzip_without_name(const bytes &data) { return gzip_member(data); }

struct LoaderTest : ::testing::Test {
    std::string dir, old_cwd;
    void SetUp() override
    {
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        dir = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        alerts.clear();
        console_seen.clear();
        alert_hook = capture_alert;
        log_set_hooks(console_capture_puts, console_capture_printf);
        tape_install_hooks();
        media_install_hooks();
        ZX_AUTOLOAD = 1;
        ZX_FLASHLOAD = 1;
        ZX_RF = 0;
        load_resets = 1;
        ASSERT_TRUE(machine_set_model(48, 0));
    }
    void TearDown() override
    {
        media_dsk_load = nullptr;
        media_dsk_check = nullptr;
        media_beta_load = nullptr;
        media_shader_open = media_palette_open = nullptr;
        alert_hook = alert_stderr;
        log_set_hooks(nullptr, nullptr);
        ZX_AUTOLOAD = 1;
        rom_images_restore();
        if (chdir(old_cwd.c_str())) {}
    }
    std::string write(const std::string &name, const bytes &data)
    {
        write_bytes(dir + name, data);
        return dir + name;
    }
};

TEST_F(LoaderTest, ContentIsRecognisedInOrder)
{
    static int dsk_calls;
    dsk_calls = 0;
    bytes ay = text_of(100), dsk = text_of(300), rzx = text_of(100);
    memcpy(ay.data(), "ZXAYEMUL", 8);
    memcpy(dsk.data(), "MV - CPC", 8);
    memcpy(rzx.data(), "RZX!", 4);
    // Tapes that their readers refuse: a TZX block id it does not know, a CSW
    // version it does not know, and a TAP of more records than the deck holds.
    bytes tzx_unknown = text_of(100);
    memcpy(tzx_unknown.data(), "ZXTape!\x1A\x01\x14\x4B", 11);
    bytes csw_unknown = text_of(100);
    memcpy(csw_unknown.data(), "Compressed Square Wave\x1A\x03\x00", 25);
    bytes tap_long = program_tap("long");
    for (int i = 0; i < 48; i++) append(tap_long, tap_block(0xFF, bytes(65533, 0x5A)));
    bytes poke = {'N', 'L', 'i', 'v', 'e', 's', '\n', 'Z', ' ', '8', ' ', '3', '0', '0', '0', '0', ' ',
                  '0', ' ', '0', '\n', 'Y', '\n'};
    struct {
        const char *label;
        bytes data;
        int result;
        const char *alert, *log;
    } cases[] = {
        {"10 bytes", text_of(10), 0, "", ""},
        {"50 bytes of text", text_of(50), 0, "", "unknown file format\n"},
        {"100 bytes of text are no .z80 either", text_of(100), 0, "", "unknown file format\n"},
        {"damaged AY music is no snapshot", ay, 0, "", "AY file refused\n"},
        {"+3 disk without a drive", dsk, 0, "+3 disk images cannot be loaded yet", ""},
        {"damaged recording is no snapshot", rzx, 0, "Unable to start playback", ""},
        {"tape", program_tap("prog"), 2, "", ""},
        {"TZX with an unknown block is no snapshot", tzx_unknown, 0, "", ""},
        {"CSW of an unknown version is no snapshot", csw_unknown, 0, "unknown .csw version", ""},
        {"TAP too long for the deck is no snapshot", tap_long, 0, "The tape is too long to load.", ""},
        {"pokes", poke, 1, "", ""},
        {"screen", bytes(6912, 0x55), 1, "", ""},
    };
    for (auto &c : cases) {
        alerts.clear();
        console_seen.clear();
        EXPECT_EQ(media_load_data(c.data.data(), c.data.size(), 0), c.result) << c.label;
        EXPECT_NE(alerts.find(c.alert), std::string::npos) << c.label << ": " << alerts;
        if (!*c.alert) EXPECT_EQ(alerts, "") << c.label;
        if (*c.log) EXPECT_NE(console_seen.find(c.log), std::string::npos) << c.label;
        else EXPECT_EQ(console_seen.find("unknown file format"), std::string::npos) << c.label;
    }
    // A CPC disk image counts as inserted once it reached the reader, taken or not.
    media_dsk_load = [](const uint8_t *, size_t) { return dsk_calls++, 0; };
    EXPECT_EQ(media_load_data(dsk.data(), dsk.size(), 0), 3);
    EXPECT_EQ(dsk_calls, 1);
    EXPECT_EQ(media_load_data(nullptr, 100, 0), 0);
}

TEST_F(LoaderTest, ScreenStopsOnHaltAndRepeatsHarmlessly)
{
    bytes screen(6912);
    for (size_t i = 0; i < screen.size(); i++) screen[i] = (uint8_t)(i * 13);
    EXPECT_EQ(media_load_data_retry(screen.data(), screen.size(), 1), 1);
    for (int i = 0; i < 3; i++) machine_frame(-1, 1);
    EXPECT_EQ(machine_cpu.pc, 4);  // HALT at 3 holds pc on the next address
    EXPECT_EQ(memcmp(machine_ram + 5 * 0x4000, screen.data(), screen.size()), 0);
    uint64_t thrice = machine_state_hash();
    ASSERT_TRUE(machine_set_model(48, 0));
    EXPECT_EQ(media_load_data(screen.data(), screen.size(), 1), 1);
    for (int i = 0; i < 3; i++) machine_frame(-1, 1);
    EXPECT_EQ(machine_state_hash(), thrice);
}

TEST_F(LoaderTest, ArchivesGiveTheirMediaMember)
{
    bytes tzx = tzx_from_tap(program_tap("prog"));
    const char pok[] = "NInfinite lives\nY\n";
    bytes screen(6912, 7), poke(pok, pok + sizeof pok - 1), tap = program_tap("prog");
    struct {
        const char *label;
        std::vector<std::pair<std::string, bytes>> members;
        const char *loaded;  // member taken, NULL: none
    } cases[] = {
        {"tape before screens (first pass)", {{"readme.txt", text_of(40)}, {"pic.scr", screen}, {"game.tzx", tzx}}, "game.tzx"},
        {"screen then pokes (second pass, directory order)", {{"pic.scr", screen}, {"cheat.pok", poke}}, "pic.scr"},
        {"pokes then screen", {{"cheat.pok", poke}, {"pic.scr", screen}}, "cheat.pok"},
        {"a gzip member is unpacked next", {{"notes.txt", text_of(30)}, {"game.tap.gz", gzip_without_name(tap)}}, "game.tap"},
        {"an empty member is passed over", {{"empty.tap", {}}, {"full.tap", tap}}, "full.tap"},
        {"nothing loadable", {{"readme.txt", text_of(40)}, {"folder/", {}}}, nullptr},
    };
    for (auto &c : cases) {
        std::string path = dir + "case.zip";
        zip_of(c.members, path);
        int model = media_load_file(path.c_str());
        (void)model;
        if (c.loaded) {
            ASSERT_NE(media_store.name, nullptr) << c.label;
            EXPECT_STREQ(media_store.name, c.loaded) << c.label;
            EXPECT_EQ(media_store.data[media_store.size], 0) << c.label;
        } else {
            EXPECT_EQ(media_store.name, nullptr) << c.label;
            EXPECT_EQ(media_store.size, 0u) << c.label;
        }
    }
    // RAR archives by the same rules; and a member named by an archive path.
    std::string rar = write("set.rar", rar4_stored({{"dir", {}, true}, {"a.txt", text_of(20)}, {"dir\\b.tap", tap}}));
    media_load_file(rar.c_str());
    ASSERT_NE(media_store.name, nullptr);
    EXPECT_STREQ(media_store.name, "b.tap");
    EXPECT_EQ(bytes(media_store.data, media_store.data + media_store.size), tap);
    zip_of({{"a.tap", tap}, {"b.tap", program_tap("other")}}, dir + "two.zip");
    media_load_file((dir + "two.zip/b.tap").c_str());
    ASSERT_NE(media_store.name, nullptr);
    EXPECT_STREQ(media_store.name, "b.tap");
    EXPECT_EQ(bytes(media_store.data, media_store.data + media_store.size), program_tap("other"));
    EXPECT_EQ(media_load_file((dir + "missing.tap").c_str()), 0);
    EXPECT_EQ(media_store.name, nullptr);
}

TEST_F(LoaderTest, NestingStopsAtEightContainers)
{
    bytes layer = program_tap("prog");
    std::string name = "game.tap";
    for (int depth = 1; depth <= 9; depth++) {
        std::string outer = "level" + std::to_string(depth) + (depth % 2 ? ".zip" : ".gz");
        layer = depth % 2 ? zip_of({{name, layer}}, dir + "tmp.zip") : gzip_without_name(layer);
        name = outer;
        write(outer, layer);
        media_load_file((dir + outer).c_str());
        if (depth <= MEDIA_UNWRAP_DEPTH) {
            ASSERT_NE(media_store.name, nullptr) << depth;
            EXPECT_STREQ(media_store.name, "game.tap") << depth;
        } else {
            EXPECT_EQ(media_store.name, nullptr) << depth;
            EXPECT_NE(alerts.find(outer + " could not be loaded: archives are nested more than 8 deep."),
                      std::string::npos) << alerts;
        }
    }
}

// The central-directory size field of the only member of a ZIP archive
// made by zip_members, set to a size the member does not have.
static void zip_claim_size(bytes &zip, uint32_t size)
{
    for (size_t i = 0; i + 46 <= zip.size(); i++)
        if (zip[i] == 'P' && zip[i + 1] == 'K' && zip[i + 2] == 1 && zip[i + 3] == 2)
            for (int k = 0; k < 4; k++) zip[i + 24 + k] = (uint8_t)(size >> (8 * k));
}

// A refused container names its reason, and nothing in the machine changes.
TEST_F(LoaderTest, ARefusedContainerSaysWhy)
{
    bytes tap = program_tap("prog");
    std::string folder = fresh_folder("refused_containers");
    bool have_zip = run_tool({"zip", "-v"}) == 0;
    if (have_zip) {
        write_bytes(folder + "game.tap", tap);
        run_tool({"zip", "-q", "-P", "secret", "locked.zip", "game.tap"}, nullptr, nullptr, folder.c_str());
        run_tool({"zip", "-q", "-0", "stored.zip", "game.tap"}, nullptr, nullptr, folder.c_str());
    }
    bytes stored = file_bytes(folder + "stored.zip");
    bytes damaged = stored;
    if (damaged.size() > 30) damaged[30 + (damaged[26] | damaged[27] << 8) + (damaged[28] | damaged[29] << 8) + 5] ^= 0x40;
    bytes gz = gzip_without_name(tap);
    bytes gz_crc = gz;
    gz_crc[gz_crc.size() - 8] ^= 1;
    bytes gz_cut(gz.begin(), gz.begin() + (long)gz.size() / 2);
    bytes huge = zip_of({{"big.tap", tap}}, dir + "t.zip");
    zip_claim_size(huge, 300u << 20);
    bytes rar_crc = rar4_stored({{"game.tap", tap}});
    rar_crc[rar_crc.size() - 7 - 5] ^= 1;  // the member's last data byte
    struct {
        const char *name;
        bytes data;
        const char *why;
    } cases[] = {
        {"locked.zip", file_bytes(folder + "locked.zip"), "its member game.tap is encrypted"},
        {"damaged.zip", damaged, "its member game.tap fails its CRC check"},
        {"huge.zip", huge, "its member big.tap unpacks to more than 256 MiB"},
        {"texts.zip", zip_of({{"a.txt", text_of(50)}}, dir + "t.zip"), "it holds no file this program can load"},
        {"game.tap.gz", gz_crc, "its gzip data fails its CRC check"},
        {"cut.tap.gz", gz_cut, "its gzip data is damaged"},
        {"damaged.rar", rar_crc, "its member game.tap fails its CRC check"},
    };
    for (int i = 0; i < 50; i++) machine_frame(-1, 1);
    uint64_t before = machine_state_hash();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.data.empty()) {
            ASSERT_FALSE(have_zip) << "made by zip";
            continue;  // zip is not installed
        }
        alerts.clear();
        EXPECT_EQ(media_open(write(c.name, c.data).c_str(), 0), 0);
        EXPECT_EQ(alerts, std::string("Warning: ") + c.name + " could not be loaded: " + c.why + ".\n");
        EXPECT_EQ(machine_state_hash(), before);
    }
}

// A file larger than unwrapping may hold is refused before it is read: a
// sparse file of 3 GB holds no memory.
TEST_F(LoaderTest, AFileAbove256MiBIsRefusedUnread)
{
    struct {
        const char *name;
        off_t size;
        const char *text;
    } cases[] = {
        {"zeros.tzx", (off_t)3 << 30, "it is 3.0 GiB long"},
        {"just over.tap", ((off_t)256 << 20) + 1, "it is 256 MiB long"},
        // Shader and palette files go to their importers first, which read
        // no large file either.
        {"huge.pal", (off_t)3 << 30, "it is 3.0 GiB long"},
        {"huge.fx", (off_t)3 << 30, "it is 3.0 GiB long"},
    };
    loader_hooks_install();
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = dir + c.name;
        ASSERT_EQ(run_tool({"truncate", "-s", std::to_string((long long)c.size), path}), 0);
        alerts.clear();
        EXPECT_EQ(media_open(path.c_str(), 0), 0);
        EXPECT_EQ(alerts, std::string("Warning: ") + c.name + " could not be loaded: " + c.text +
                              ", and files above 256 MiB are not loaded.\n");
        EXPECT_EQ(media_store.name, nullptr);
        unlink(path.c_str());
    }
}

TEST_F(LoaderTest, NameHints)
{
    struct {
        const char *name;
        int model, weak;
    } cases[] = {
        {"Robocop 128.tap", 128, 0}, {"48K Game.tap", 0, 0},   {"Game48.tap", 48, 0},
        {"Game 48 128.tap", 48, 0},  {"The Pentagon.tap", 129, 0}, {"x.DSK.zip", 300, 0},
        {"x.trd", 129, 0},           {"x.$C", 129, 0},         {"Game ZX7.tap", 0, 128},
        {"ZX7.tap", 0, 0},           {"game.zx7", 0, 0},       {"", 0, 0},
    };
    for (auto &c : cases) {
        int weak = -1;
        EXPECT_EQ(media_name_hint(c.name, &weak), c.model) << c.name;
        if (!c.model) EXPECT_EQ(weak, c.weak) << c.name;
    }
    // The content guess wins over the name; "ZX7" only decides when nothing else does.
    EXPECT_EQ(media_load_file(write("Robocop 128.tap", program_tap("robocop")).c_str()), 128);
    EXPECT_EQ(media_load_file(write("Robocop 128.tap", program_tap("robo 48")).c_str()), 48);
    EXPECT_EQ(media_load_file(write("Game ZX7.tap", program_tap("game")).c_str()), 128);
    EXPECT_EQ(media_load_file(write("Game ZX7 48.tap", program_tap("game")).c_str()), 48);
    EXPECT_EQ(media_load_file(write("48K Game.tap", program_tap("game")).c_str()), 0);
    // A gzip member without a stored name goes by the outer name less ".gz".
    EXPECT_EQ(media_load_file(write("Robocop 128.tap.gz", gzip_without_name(program_tap("x"))).c_str()), 128);
    EXPECT_STREQ(media_store.name, "Robocop 128.tap");
}

TEST_F(LoaderTest, ReplacementRomsAndRomFiles)
{
    bytes rom16(16384, 0);
    rom16[0] = 0xF3;
    rom16[1] = 0x76;
    EXPECT_EQ(media_insert("my.rom", rom16.data(), rom16.size(), 1), 1);
    EXPECT_EQ(ZX, 48);
    EXPECT_EQ(machine_rom[1], 0x76);
    EXPECT_EQ(machine_cpu.pc, 0);
    rom_images_restore();
    machine_install_roms();

    ROM_GUARD_BOOTS(128);
    bytes rom32(32768, 0);
    rom32[0] = 0xF3;
    // On a 48K a 32 KB image is no replacement: the ROM file reader switches to the 128K.
    EXPECT_EQ(media_insert("big.rom", rom32.data(), rom32.size(), 1), 1);
    EXPECT_EQ(ZX, 128);
}

TEST_F(LoaderTest, DiskExtensionsAreComparedWhole)
{
    static std::vector<int> formats;
    static bytes seen;
    formats.clear();
    media_beta_load = [](const uint8_t *d, size_t n, int format) {
        formats.push_back(format);
        seen.assign(d, d + n);
        return format;
    };
    bytes data = text_of(2048);
    struct {
        const char *name;
        int format;  // 0: not taken as a disk image
    } cases[] = {
        {"a.img", 1}, {"a.MGT", 2}, {"a.trd", 3}, {"a.fdi", 4}, {"a.Scl", 5}, {"a.$b", 6}, {"a.$C", 6},
        {"a.t", 0},   {"foo.", 0},  {"a.tr", 0},  {"a.$", 0},   {"a.trdx", 0}, {"trd", 0}, {"a.$d", 0},
    };
    for (auto &c : cases) {
        formats.clear();
        media_insert(c.name, data.data(), data.size(), 0);
        if (c.format) {
            ASSERT_EQ(formats.size(), 1u) << c.name;
            EXPECT_EQ(formats[0], c.format) << c.name;
        } else {
            EXPECT_TRUE(formats.empty()) << c.name;
        }
    }
    media_beta_load = nullptr;
    alerts.clear();
    EXPECT_EQ(media_insert("a.trd", data.data(), data.size(), 1), 0);
    EXPECT_NE(alerts.find("TR-DOS disk images cannot be loaded yet"), std::string::npos);
}

// A TR-DOS catalogue entry: name, type, start, length, sectors, sector, track.
static void trd_entry(bytes &disk, int i, const char *name, char type)
{
    memset(&disk[16 * i], ' ', 8);
    memcpy(&disk[16 * i], name, strlen(name));
    disk[16 * i + 8] = (uint8_t)type;
}

TEST_F(LoaderTest, BootPatch)
{
    bytes boot = {'b', 'o', 'o', 't', ' ', ' ', ' ', ' ', 'B'};
    auto name_at = [](const bytes &d, size_t at) { return std::string(d.begin() + at, d.begin() + at + 9); };
    {
        bytes trd(4096, 0);
        trd_entry(trd, 0, "code", 'C');
        trd_entry(trd, 1, "prog", 'B');
        trd_entry(trd, 2, "other", 'B');
        EXPECT_EQ(media_boot_patch(trd.data(), trd.size(), 1), 1);
        EXPECT_EQ(name_at(trd, 0), "code    C");
        EXPECT_EQ(name_at(trd, 16), "boot    B");
        EXPECT_EQ(name_at(trd, 32), "other   B");  // only the first BASIC file
        bytes again = trd;
        EXPECT_EQ(media_boot_patch(again.data(), again.size(), 1), 1);
        EXPECT_EQ(again, trd);  // a boot file is there: unchanged
    }
    {
        bytes trd(4096, 0);
        trd_entry(trd, 0, "code", 'C');
        trd_entry(trd, 2, "prog", 'B');  // after the end marker (entry 1 starts with 0)
        bytes before = trd;
        EXPECT_EQ(media_boot_patch(trd.data(), trd.size(), 1), 0);
        EXPECT_EQ(trd, before);
        EXPECT_EQ(media_boot_patch(trd.data(), 1024, 1), 0);  // too short for an image
        trd_entry(trd, 1, "prog", 'b');
        EXPECT_EQ(media_boot_patch(trd.data(), trd.size(), 0), 0);  // not a ".trd"
    }
    {
        bytes scl = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 2};
        for (const char *e : {"code    C", "prog    B", "later   B"}) {
            bytes entry(14, 0);
            memcpy(entry.data(), e, 9);
            scl.insert(scl.end(), entry.begin(), entry.end());
        }
        EXPECT_EQ(media_boot_patch(scl.data(), scl.size(), 0), 1);
        EXPECT_EQ(name_at(scl, 9 + 14), "boot    B");
        EXPECT_EQ(name_at(scl, 9 + 28), "later   B");  // past the catalogue's count
        bytes cut = {'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 9, 'x'};
        bytes before = cut;
        EXPECT_EQ(media_boot_patch(cut.data(), cut.size(), 0), 0);  // entries past the file
        EXPECT_EQ(cut, before);
    }

    // Inserted with resets allowed the image is patched; as the other side it is not.
    static bytes seen;
    media_beta_load = [](const uint8_t *d, size_t n, int format) {
        seen.assign(d, d + n);
        return format;
    };
    bytes trd(4096, 0);
    trd_entry(trd, 0, "prog", 'B');
    EXPECT_EQ(media_insert("disk.trd", trd.data(), trd.size(), 1), 3);
    EXPECT_EQ(name_at(seen, 0), "boot    B");
    EXPECT_EQ(name_at(trd, 0), "prog    B");  // the caller's bytes stay as they were
    EXPECT_EQ(media_insert("disk.trd", trd.data(), trd.size(), 0), 3);
    EXPECT_EQ(seen, trd);
}

TEST_F(LoaderTest, EjectAndTheMediaPath)
{
    ZX_MEDIA = strdup("game.tap");
    bytes tap = program_tap("prog");
    ASSERT_EQ(media_load_data(tap.data(), tap.size(), 0), 2);
    EXPECT_TRUE(tape_inserted());
    media_eject(0);
    EXPECT_STREQ(ZX_MEDIA, "game.tap");
    EXPECT_FALSE(tape_inserted());
    media_eject(1);
    EXPECT_EQ(ZX_MEDIA, nullptr);
}

TEST_F(LoaderTest, AutoloadSwitchesTheModelAndStartsTheLoader)
{
    ROM_GUARD_BOOTS(128);
    std::string path = write("Robocop 128.tap", program_tap("robocop"));
    ZX_AUTOLOAD = 0;
    uint16_t pc = machine_cpu.pc;
    EXPECT_EQ(media_open(path.c_str(), 0), 2);
    EXPECT_EQ(machine_model_code(), 48);  // neither reconfigured
    EXPECT_EQ(machine_cpu.pc, pc);        // nor given a loader snapshot
    EXPECT_TRUE(tape_inserted());

    ZX_AUTOLOAD = 1;
    EXPECT_EQ(media_open(path.c_str(), 0), 2);
    EXPECT_EQ(machine_model_code(), 128);
    EXPECT_EQ(machine_rom_page_in_slot0(), 1);
    EXPECT_TRUE(machine_cpu.pc >= 0x0556 && machine_cpu.pc < 0x0610) << machine_cpu.pc;
    EXPECT_EQ(media_open(path.c_str(), 48), 2);  // the hint wins
    EXPECT_EQ(machine_model_code(), 48);

    // The other side of a disk set: no reset, no reconfiguration.
    load_resets = 0;
    EXPECT_EQ(media_open(write("Robocop 128 b.tap", program_tap("side b")).c_str(), 0), 2);
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(load_resets, 1);
}

TEST_F(LoaderTest, AFileThatDoesNotLoadLeavesTheMachineAlone)
{
    for (int i = 0; i < 50; i++) machine_frame(-1, 1);
    uint64_t before = machine_state_hash();
    EXPECT_EQ(media_open((dir + "no such file.tap").c_str(), 128), 0);
    EXPECT_EQ(media_open(write("only text.zip", zip_of({{"a.txt", text_of(50)}}, dir + "t.zip")).c_str(), 0), 0);
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(machine_state_hash(), before);

    // Media this build cannot play, disks that cannot be read, and AY files
    // and recordings their players refuse, are refused before the model
    // switches (a TR-DOS disk would otherwise turn the machine into a
    // Pentagon first, an AY file or a recording into a 128K).
    bytes fdi(2048, 0), dsk(256 * 20, 0), ay(200, 0), rzx(100, 0);
    memcpy(fdi.data(), "FDI", 3);  // no heads
    fdi[4] = 80;
    memcpy(dsk.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    memcpy(ay.data(), "ZXAYEMUL", 8);
    ay[12] = 0xFF;            // the author text before the file
    memcpy(rzx.data(), "RZX!", 4);
    rzx[10] = 0x80;           // an input block longer than the file
    rzx[11] = 200;
    struct {
        const char *name;
        bytes data;
        const char *alert;
    } refused[] = {{"game.fdi", fdi, "game.fdi is not a TR-DOS disk image that can be read."},
                   {"game.dsk", dsk, "cannot be"},
                   {"tune.ay", ay, ""},
                   {"run.rzx", rzx, "Unable to start playback"}};
    for (auto &f : refused) {
        alerts.clear();
        EXPECT_EQ(media_open(write(f.name, f.data).c_str(), 0), 0) << f.name;
        EXPECT_NE(alerts.find(f.alert), std::string::npos) << f.name << ": " << alerts;
        EXPECT_EQ(machine_model_code(), 48) << f.name;
        EXPECT_EQ(machine_state_hash(), before) << f.name;
    }
}

// Bytes of a 16-bit mono WAV file: a second of a 440 Hz tone.
static bytes wav_file(void)
{
    bytes b;
    auto tag = [&](const char *t) { b.insert(b.end(), t, t + 4); };
    int samples = 44100;
    tag("RIFF"), out32(b, 36 + 2 * samples), tag("WAVE"), tag("fmt "), out32(b, 16);
    out16(b, 1), out16(b, 1), out32(b, 44100), out32(b, 88200), out16(b, 2), out16(b, 16);
    tag("data"), out32(b, 2 * samples);
    for (int i = 0; i < samples; i++) out16(b, (uint16_t)(int16_t)(8000 * ((i / 50) % 2 ? 1 : -1)));
    return b;
}

static bytes random_bytes(size_t n, uint32_t seed)
{
    bytes b(n);
    for (auto &v : b) {
        seed = seed * 1103515245u + 12345u;
        v = (uint8_t)(seed >> 23);
    }
    return b;
}

// Files no reader takes: refused with one message, the model, the machine,
// the tape in the deck and ZX_MEDIA as they were.
TEST_F(LoaderTest, AFileNoReaderTakesIsRefusedAndChangesNothing)
{
    ROM_GUARD_BOOTS(128);
    bytes sna(SNA_48K_SIZE, 0);
    sna[25] = 1;
    for (size_t i = 27; i < sna.size(); i++) sna[i] = (uint8_t)(i * 13);
    bytes cut_sna(sna.begin(), sna.end() - 1000);
    bytes broken_tap = tap_block(0xFF, bytes(30, 1));
    broken_tap.push_back(7);  // one byte more than its blocks
    bytes odd_z80(32 + 40 + 3 + MACHINE_BANK, 0);
    odd_z80[30] = 40;         // a header length the format does not have
    struct {
        const char *name;
        bytes data;
    } cases[] = {
        {"noise.bin", random_bytes(100, 1)},
        {"noise.dat", random_bytes(5000, 2)},
        {"noise", random_bytes(60000, 3)},
        {"tone.wav", wav_file()},
        {"short.sna", cut_sna},
        {"broken.tap", broken_tap},
        {"odd.z80", odd_z80},
    };
    ASSERT_TRUE(machine_set_model(128, 0));
    ZX_FLASHLOAD = 0;
    std::string tape = write("running.tap", program_tap("running"));
    ASSERT_EQ(media_open(tape.c_str(), 128), MEDIA_TAPE);
    for (int i = 0; i < 50; i++) machine_frame(-1, 1);
    settings_set_string(&ZX_MEDIA, tape.c_str());
    uint64_t before = machine_state_hash();
    int records = tape_deck.count;
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        alerts.clear();
        EXPECT_EQ(media_open(write(c.name, c.data).c_str(), 0), 0);
        EXPECT_EQ(alerts, std::string("Warning: ") + c.name + " is not a file this program can load.\n");
        EXPECT_EQ(machine_model_code(), 128);
        EXPECT_EQ(machine_state_hash(), before);
        EXPECT_STREQ(ZX_MEDIA, tape.c_str());
        EXPECT_TRUE(tape_inserted());
        EXPECT_EQ(tape_deck.count, records);
    }
    // The same bytes handed straight to media_insert say so too.
    alerts.clear();
    EXPECT_EQ(media_insert("noise.bin", cases[0].data.data(), cases[0].data.size(), 1), 0);
    EXPECT_EQ(alerts, "Warning: noise.bin is not a file this program can load.\n");
    EXPECT_EQ(machine_state_hash(), before);
    settings_set_string(&ZX_MEDIA, NULL);
}

// Files a reader knows by their signature or name and then refuses (TZX,
// PZX, CSW, SZX, RZX and AY files, a tape too long, pokes cut short,
// unreadable disks), opened while a program runs from a tape on a model the
// file would switch from: one warning with the reader's reason, and the
// model, the machine, the tape at its position and ZX_MEDIA as they were.
TEST_F(LoaderTest, AFileItsReaderRefusesChangesNothing)
{
    ROM_GUARD_REAL(48);
    for (int flash = 0; flash < 2; flash++) {
        SCOPED_TRACE(flash ? "flash loading" : "real time");
        ZX_FLASHLOAD = flash;
        refusal_start_program(dir + "forever.tap");
        if (HasFatalFailure()) return;
        refusal_open_all(dir);
        // The program runs on, reading its tape where it was.
        for (int i = 0; i < 20; i++) machine_frame(-1, 1);
        EXPECT_EQ(machine_model_code(), 48);
        EXPECT_TRUE(tape_inserted());
    }
    settings_set_string(&ZX_MEDIA, NULL);
}

// A tape is read twice on its way in (on trial, then into the deck): its
// blocks are still logged once and its messages shown once; a refused one
// shows none of its messages, only the refusal.
TEST_F(LoaderTest, ATapeReadOnTrialIsLoggedAndShownOnce)
{
    static size_t (*count)(const std::string &, const std::string &) = [](const std::string &text, const std::string &part) {
        size_t n = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
        return n;
    };
    bytes message = tzx_loop(3, bytes{0x31, 5, 2, 'h', 'i'});
    bytes taken = tzx_file(message), refused = taken;
    refused.insert(refused.end(), {0x4B, 1, 2, 3, 4});
    struct {
        const char *name;
        bytes data;
        int result;
        const char *alerts;
    } cases[] = {
        {"message.tzx", taken, MEDIA_TAPE, "Warning: hi\n"},
        {"refused.tzx", refused, 0, "Warning: refused.tzx is not a file this program can load.\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        for (int way = 0; way < 2; way++) {
            alerts.clear();
            console_seen.clear();
            if (way == 0) EXPECT_EQ(media_open(write(c.name, c.data).c_str(), 0), c.result);
            else EXPECT_EQ(media_insert(c.name, c.data.data(), c.data.size(), 0), c.result);
            EXPECT_EQ(alerts, c.alerts) << (way ? "media_insert" : "media_open");
            EXPECT_EQ(count(console_seen, "[Message      ]"), 1u) << console_seen;
        }
    }
}

// A +3 image the reader's check refuses is refused before anything changes,
// with the error the check gives; one it takes goes to the reader.
TEST_F(LoaderTest, APlus3ImageIsCheckedBeforeTheModelSwitches)
{
    ROM_GUARD_REAL(48);
    static int loads;
    loads = 0;
    media_dsk_load = [](const uint8_t *, size_t) { return loads++, 0; };
    media_dsk_check = [](const uint8_t *d, size_t) { return d[0] == 'E' ? 0 : 22; };
    ZX_FLASHLOAD = 0;
    refusal_start_program(dir + "forever.tap");
    if (HasFatalFailure()) return;
    bytes dsk(256 * 20, 0);
    memcpy(dsk.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    machine_view before = machine_view_now();
    alert_hook = alert_capture;
    alerts_seen.clear();
    EXPECT_EQ(media_open(write("game.dsk", dsk).c_str(), 0), 0);
    EXPECT_EQ(alerts_seen, "Warning: game.dsk is not a +3 disk image that can be read (error 22).\n");
    expect_same_machine(before, machine_view_now());
    EXPECT_EQ(loads, 0);
    memcpy(dsk.data(), "EXTENDED CPC DSK File\r\nDisk-Info\r\n", 34);
    if (rom_guard_real(300)) {
        EXPECT_EQ(media_open(write("good.dsk", dsk).c_str(), 0), MEDIA_DISK);
        EXPECT_GT(loads, 0);
        EXPECT_EQ(machine_model_code(), 300);
    }
    media_dsk_check = nullptr;
    settings_set_string(&ZX_MEDIA, NULL);
}

TEST_F(LoaderTest, APokeFileKeepsTheRunningProgram)
{
    for (int i = 0; i < 50; i++) machine_frame(-1, 1);
    uint64_t before = machine_state_hash();
    const char pok[] = "NInfinite lives\nZ  8 32768 0 0\nY\n";
    std::string path = write("game.pok", bytes(pok, pok + sizeof pok - 1));
    EXPECT_EQ(media_open(path.c_str(), 0), 1);
    EXPECT_EQ(machine_model_code(), 48);
    EXPECT_EQ(machine_state_hash(), before);
}

TEST_F(LoaderTest, CatalogueReferencesNeedTheCatalogue)
{
    EXPECT_EQ(media_open("#1234#0", 0), 0);
    EXPECT_NE(alerts.find("Catalogue references cannot be opened"), std::string::npos);
    EXPECT_EQ(media_store.name, nullptr);
}

TEST_F(LoaderTest, CatalogueHooks)
{
    // The catalogue's part, played by stand-ins: an entry with a model, the
    // file a reference names, and the entry freed when the media goes.
    static int freed, entry_storage;
    static std::string looked_up;
    freed = 0;
    media_catalogue_lookup = [](const char *path) {
        looked_up = path;
        return (zxdb_entry *)&entry_storage;
    };
    media_catalogue_model = [](const zxdb_entry *) { return 200; };
    media_catalogue_fetch = [](const char *, size_t *size, const char **path) {
        bytes tap = program_tap("prog");
        uint8_t *data = (uint8_t *)malloc(tap.size() + 1);
        memcpy(data, tap.data(), tap.size());
        *size = tap.size();
        *path = "cache/Title 128.zip/Title.tap";
        return data;
    };
    media_catalogue_free = [](zxdb_entry *) { freed++; };
    EXPECT_EQ(media_load_file("#77#1"), 200);  // the catalogue's model; no name or content hint
    EXPECT_EQ(looked_up, "#77#1");
    EXPECT_EQ(media_entry, (zxdb_entry *)&entry_storage);
    EXPECT_STREQ(media_store.name, "Title.tap");
    EXPECT_EQ(media_load_file(write("Other 128.tap", program_tap("other")).c_str()), 128);  // the name beats it
    EXPECT_EQ(freed, 1);
    media_eject(0);
    EXPECT_EQ(media_entry, nullptr);
    EXPECT_EQ(freed, 2);
    media_catalogue_lookup = nullptr;
    media_catalogue_model = nullptr;
    media_catalogue_fetch = nullptr;
    media_catalogue_free = nullptr;
}

TEST_F(LoaderTest, PalettesAndShadersGoToTheirImporters)
{
    loader_hooks_install();
    bytes pal48(48);
    for (int i = 0; i < 48; i++) pal48[i] = (uint8_t)(i * 5);
    ZX_PALETTE = 0;
    EXPECT_EQ(media_open(write("my.PAL", pal48).c_str(), 0), 1);
    EXPECT_EQ(ZX_PALETTE, PALETTE_EXTERNAL);
    EXPECT_EQ(palette_live[1].r, 15);
    EXPECT_EQ(palette_live[1].b, 25);
    // A palette file of another size is ordinary media: too short, unknown.
    ZX_PALETTE = 0;
    EXPECT_EQ(media_open(write("bad.pal", bytes(47, 1)).c_str(), 0), 0);
    EXPECT_EQ(ZX_PALETTE, 0);

    std::string fx = "vec4 fxShader(vec2 uv) { return vec4(uv, 0.0, 1.0); }\n";
    std::string path = write("look.fx", bytes(fx.begin(), fx.end()));
    free(ZX_SHADER);
    ZX_SHADER = nullptr;
    ZX_SHADED = 0;
    EXPECT_EQ(media_open(path.c_str(), 0), 1);
    EXPECT_STREQ(ZX_SHADER, path.c_str());
    EXPECT_EQ(ZX_SHADED, 1);
    EXPECT_EQ(media_open(write("plain.fx", text_of(30)).c_str(), 0), 0);  // refused: media, unknown
    EXPECT_STREQ(ZX_SHADER, path.c_str());
}

TEST_F(LoaderTest, BuiltInLoaderSnapshotsWaitInTheTapeLoader)
{
    static const int models[MEDIA_LOADER_SLOTS] = {16, 48, 128, 200, 210, 300, 16, 48, 128, 200, 210, 300};
    int checked = 0, real = 0;
    for (int slot = 0; slot < MEDIA_LOADER_SLOTS; slot++) real += rom_guard_real(models[slot]);
    for (int slot = 0; slot < MEDIA_LOADER_SLOTS; slot++) {
        // The snapshots are made with the models' own ROMs: a model without
        // its image, or with the stand-in BASIC, has none.
        if (!rom_guard_real(models[slot])) {
            EXPECT_EQ(media_loader_snapshot_size[slot], 0u) << slot;
            continue;
        }
        ASSERT_GT(media_loader_snapshot_size[slot], 0u) << slot;
        ASSERT_TRUE(machine_set_model(models[slot], 0));
        EXPECT_EQ(media_loader_slot(), slot % 6);
        tape_deck.first_type = 3;
        EXPECT_EQ(media_loader_slot(), slot % 6 + 6);
        ASSERT_EQ(snapshot_load_z80(media_loader_snapshot_data[slot], media_loader_snapshot_size[slot]), 1) << slot;
        for (int f = 0; f < 5; f++) machine_frame(-1, 1);
        int basic = models[slot] >= 210 ? 3 : models[slot] >= 128 ? 1 : 0;
        EXPECT_EQ(machine_rom_page_in_slot0(), basic) << slot;
        EXPECT_TRUE(machine_cpu.pc >= 0x0556 && machine_cpu.pc < 0x0610) << slot << " pc " << machine_cpu.pc;
        checked++;
    }
    if (!real) GTEST_SKIP() << "needs the ROM images of the models (../shared/roms); the empty slots were checked";
    EXPECT_GE(checked, 2);
    ASSERT_TRUE(machine_set_model(129 * machine_model_available(129) + 48 * !machine_model_available(129), 0));
    if (machine_pentagon) {
        tape_deck.first_type = 0xFF;
        EXPECT_EQ(media_loader_slot(), 2);
    }
}

// Catalogue files: kind words and file indexes, references and the
// resolver, cache names and download addresses, unwrapping downloads, and
// the media list (LIST).
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "catalogue/zxdb_fetch.h"
#include "catalogue/zxdb_list.h"
#include "catalogue_fixture.h"
#include "host/command_slot.h"
#include "host/datafolder.h"
#include "host/menu.h"
#include "host/settings_vars.h"
#include "media/rar.h"

namespace {

// Follows a catalogue entry from choosing one of its files to having the file's bytes or a menu of
// them. A kind word or an index selects a path, references such as "#123#2" resolve to an entry
// plus such a kind, and the path then yields a cache name and a download address. Unwrapping is
// tested apart from that on archives built in memory or in a scratch folder. The list test turns
// an entry into menu rows whose arguments are references again. The order of kFiles matters, since
// a line's position is the index that the tests ask for.
const std::vector<std::string> kFiles = {
    "/x/run.gif|0|2|Running screen",
    "/x/load.scr|0|1|Loading screen",
    "/x/side.jpg|0|4|Inlay - Side",
    "/x/front.jpg|0|5|Inlay - Front",
    "/x/back.jpg|0|6|Inlay - Back",
    "/x/fix.tzx.zip|0|22|BUGFIX tape image",
    "/x/game.tap.zip|0|8|Tape image",
    "/x/game.z80.zip|0|10|Snapshot image",
    "/x/game.dsk.zip|0|11|Disk image",
    "/x/game.rom.zip|0|17|Computer/ZX Interface 2 cartridge ROM image dump",
    "/x/music.mp3|0|27|Bonus soundtrack(s) in MP3 format",
    "/x/scan.jpg|0|29|Scanned instructions",
    "/x/instr.txt|0|28|Instructions",
    "/x/keys.jpg|0|30|Keyboard overlay",
    "/x/music.ay.zip|0|23|Ripped in-game/theme music in AY format",
    "/x/map1.gif|1|31|Game map",
    "/x/map.png|0|31|Game map",
    "/x/comic.jpg|0|59|Comic",
    "/x/play.rzx.zip|0|63|RZX playback file",
    "/x/cheat.pok|0|74|POK pokes file",
};

// Null becomes "(none)" because a std::string may not be built from a null pointer, and the tables
// can then state a miss like any other result.
std::string path_of(const zxdb_entry *e, const char *kind)
{
    const char *p = zxdb_media_path(e, kind);
    return p ? p : "(none)";
}

TEST(CatalogueFiles, KindWordsAndIndexes)
{
    std::string record = catalogue_record("123|1984|All Kinds|||A03,ZX-Spectrum 48K|||", kFiles);
    zxdb_entry e;
    zxdb_entry_parse(&e, record.c_str());
    // Words match without regard to case, and a leading number selects by position instead, so
    // "2x" means index 2. "tape" must return game.tap at index 6 although the bugfix tape stands
    // earlier at index 5. "png|map" passes over map1.gif, whose second column is 1, while plain
    // "map" takes it as the first map in the list.
    const struct {
        const char *kind, *path;
    } cases[] = {
        {"Running screen", "/x/run.gif"},     // "runn" is tested before "screen"
        {"screen", "/x/load.scr"},
        {"Inlay - Side", "/x/side.jpg"},
        {"inlay back", "/x/back.jpg"},
        {"INLAY", "/x/front.jpg"},
        {"bugfix", "/x/fix.tzx.zip"},
        {"tape", "/x/game.tap.zip"},
        {"snapshot", "/x/game.z80.zip"},
        {"disk", "/x/game.dsk.zip"},
        {"rom", "/x/game.rom.zip"},
        {"mp3", "/x/music.mp3"},
        {"scanned instructions", "/x/scan.jpg"},
        {"instructions", "/x/instr.txt"},
        {"overlay", "/x/keys.jpg"},            // not the AY music
        {"ay", "/x/music.ay.zip"},
        {"png|map", "/x/map.png"},
        {"map", "/x/map1.gif"},
        {"comic", "/x/comic.jpg"},
        {"rzx", "/x/play.rzx.zip"},
        {"poke", "/x/cheat.pok"},
        {"play", "/x/fix.tzx.zip"},            // the bugfix tape before the tape
        {"CHEAT.POK", "/x/cheat.pok"},         // any other word: a line holding it
        {"nothing like it", "(none)"},
        {"0", "/x/run.gif"},
        {"19", "/x/cheat.pok"},
        {"2x", "/x/side.jpg"},
        {"20", "(none)"},
        {"63", "(none)"},
        {"64", "(none)"},                       // past the 64 slots
        {"99999999999999999999", "(none)"},
    };
    for (const auto &c : cases) EXPECT_EQ(path_of(&e, c.kind), c.path) << c.kind;
    // The same entry is parsed into again below, so what the first record allocated is released
    // first.
    zxdb_entry_free(&e);

    // "png|map" needs n = 0; "play" on a disk and a snapshot takes the disk.
    record = catalogue_record("124|1984|Few Kinds|||A03,ZX-Spectrum 48K|||",
                              {"/x/map.png|2|31|Game map", "/x/g.z80.zip|0|10|Snapshot image", "/x/g.dsk.zip|0|11|Disk image"});
    zxdb_entry_parse(&e, record.c_str());
    EXPECT_EQ(path_of(&e, "png|map"), "(none)");
    EXPECT_EQ(path_of(&e, "map"), "/x/map.png");
    EXPECT_EQ(path_of(&e, "play"), "/x/g.dsk.zip");
    zxdb_entry_free(&e);
    zxdb_entry empty = {};
    EXPECT_EQ(path_of(&empty, "play"), "(none)");
}

TEST_F(CatalogueTest, ReferencesAndTheResolver)
{
    // The two numbers treat overflow differently. An id above 65535 makes the reference fail,
    // while a huge index is held at 65535, which still parses but lies past the 64 file slots and
    // so finds nothing. An index that is absent or not a number reads as -1.
    const struct {
        const char *text;
        int ok, id, index;
    } refs[] = {
        {"#123", 1, 123, -1},      {"#123#2", 1, 123, 2},       {"#123#x", 1, 123, -1},
        {"#123#", 1, 123, -1},     {"#65535#0", 1, 65535, 0},   {"#123#99999999999", 1, 123, 65535},
        {"#0", 0, 0, -1},          {"#65536", 0, 0, -1},        {"#99999999999999999999", 0, 0, -1},
        {"123", 0, 0, -1},         {"#", 0, 0, -1},             {"#-5", 0, 0, -1},
    };
    for (const auto &r : refs) {
        // Both start at 7, a value no row expects, so a failed parse that left its outputs
        // untouched would show up.
        int id = 7, index = 7;
        EXPECT_EQ(zxdb_reference(r.text, &id, &index), r.ok) << r.text;
        EXPECT_EQ(id, r.id) << r.text;
        EXPECT_EQ(index, r.index) << r.text;
    }

    ASSERT_TRUE(catalogue_use(catalogue_record("123|1984|All Kinds|||A03,ZX-Spectrum 48K|||", kFiles)));
    const char *kind = NULL;
    zxdb_entry *e = zxdb_resolve("#123#2", &kind);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(e->field[ZXDB_F_ID], "123");
    EXPECT_STREQ(kind, "2");
    // A suffix that is not a number is ignored, and the kind falls back to "play" as if no index
    // had been given.
    zxdb_resolve("#123#x", &kind);
    EXPECT_STREQ(kind, "play");
    zxdb_resolve("#123", &kind);
    EXPECT_STREQ(kind, "play");
    e = zxdb_resolve("#999", &kind);
    ASSERT_NE(e, nullptr);   // the slot is filled, with an empty entry
    EXPECT_TRUE(zxdb_entry_empty(e));
    // Callers have to tell two misses apart: text that names nothing to look up gives a null
    // pointer, whereas a well-formed reference to an unknown id gives an empty entry.
    for (const char *none : {"", "#", "0"}) EXPECT_EQ(zxdb_resolve(none, &kind), nullptr) << none;
    EXPECT_EQ(zxdb_resolve(NULL, &kind), nullptr);
    // Sixteen slots: the seventeenth resolve reuses the first one's slot.
    zxdb_entry *first = zxdb_resolve("#123", NULL);
    // Fifteen further calls use the other slots and the one after them comes back to this slot. A
    // pointer from zxdb_resolve is therefore overwritten by the sixteenth later resolve and must
    // not be kept for longer. The null second argument shows that the kind is optional.
    for (int i = 0; i < 15; i++) EXPECT_NE(zxdb_resolve("#123", NULL), first);
    EXPECT_EQ(zxdb_resolve("#123", NULL), first);
    // This joins both steps, resolving the text and then picking the file. "#123#2" takes index 2,
    // "#123" goes through "play" to the bugfix tape, and index 70 gives null although the entry
    // exists.
    EXPECT_STREQ(zxdb_media_path_ref("#123#2"), "/x/side.jpg");
    EXPECT_STREQ(zxdb_media_path_ref("#123"), "/x/fix.tzx.zip");
    EXPECT_EQ(zxdb_media_path_ref("#123#70"), nullptr);
    EXPECT_STREQ(zxdb_media_path_ref("All Kinds.tap"), "/x/fix.tzx.zip");
}

TEST(CatalogueFiles, CacheNames)
{
    // Spaces and quotes vanish, a colon or ampersand becomes '-', and neighbouring dashes shrink
    // to one. "Rock & Roll" thus loses its spaces and ends as Rock-Roll.
    const struct {
        const char *title, *cache;
    } titles[] = {
        {"The Hobbit: Part 2", "TheHobbit-Part2"}, {"Jet Set Willy", "JetSetWilly"}, {"'Allo 'Allo", "AlloAllo"},
        {"\xC3\x84rger", "eArger"},                 {"Rock & Roll", "Rock-Roll"},     {"3D Tank (Duel)", "3DTank(Duel)"},
        {"A -- B", "A-B"},                           {"Say \"Hi\". `Now`", "SayHiNow"}, {"\xE3\x83\x84", "-"},
        {"", ""},
    };
    for (const auto &t : titles) EXPECT_STREQ(zxdb_cache_title(t.title), t.cache) << t.title;

    // The path is copied into a std::string before the entry is freed, so the result does not
    // depend on the entry's storage or on a later call.
    auto cache_path = [](const char *id, const std::string &title, const std::string &path) {
        std::string record = std::string(id) + "|1984|" + title + "|||A03,ZX-Spectrum 48K|||\r";
        zxdb_entry e;
        zxdb_entry_parse(&e, record.c_str());
        const char *p = zxdb_cache_path(&e, path.c_str());
        std::string s = p ? p : "(none)";
        zxdb_entry_free(&e);
        return s;
    };
    EXPECT_EQ(cache_path("123", "The Hobbit: Part 2", "/pub/sinclair/games/h/Hobbit.tap.zip"),
              ".Vorlunex/T/TheHobbit-Part2[123].zip/Hobbit.tap.zip");
    // A title that starts with a digit is filed under '#' in place of its first letter.
    EXPECT_EQ(cache_path("7", "3D Tank", "/pub/3/3DTank.tap.zip"), ".Vorlunex/#/3DTank[7].zip/3DTank.tap.zip");
    // A backslash separates folders as well, so the member is x.tap and no drive or folder name
    // reaches the cache path.
    EXPECT_EQ(cache_path("7", "Game", "C:\\games\\x.tap"), ".Vorlunex/G/Game[7].zip/x.tap");
    // A long title gives way; ".zip/" and the whole member name stay, so two
    // files never share a member.
    std::string long_title(200, 'L');
    std::string a = cache_path("65535", long_title, "/pub/l/" + std::string(60, 'm') + " (Side A).tap.zip");
    std::string b = cache_path("65535", long_title, "/pub/l/" + std::string(60, 'm') + " (Side B).tap.zip");
    // The limit is 127 characters. ".Vorlunex/L/" and "[65535].zip/" take 12 each and the member
    // name 77, which leaves 26 of the 200 letters for the title. With the 104-character member
    // below, the fixed parts alone make 128, one too many even with no title.
    EXPECT_EQ(a.size(), 127u);
    EXPECT_NE(a.find("[65535].zip/" + std::string(60, 'm') + " (Side A).tap.zip"), std::string::npos) << a;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.rfind(".Vorlunex/L/LLLL", 0), 0u);
    // Nothing is cached when even an empty title leaves no room, or the
    // entry has no decimal id, or the path no file name.
    EXPECT_EQ(cache_path("65535", long_title, "/pub/" + std::string(100, 'n') + ".tap"), "(none)");
    EXPECT_EQ(cache_path("12a", "Game", "/pub/g.tap"), "(none)");
    EXPECT_EQ(cache_path("12", "Game", "/pub/dir/"), "(none)");
    // The cache is in the data folder, wherever that moved.
    data_folder_set("/home/u/.config/vorlunex");
    EXPECT_EQ(cache_path("7", "Game", "/pub/g/Game.tap.zip"), "/home/u/.config/vorlunex/G/Game[7].zip/Game.tap.zip");
    // The limit covers the whole path, so a longer data folder shortens the title. Here 24
    // characters of folder, "/L/", "[65535].zip/" and "x.tap" make 44, leaving 83 letters.
    EXPECT_EQ(cache_path("65535", long_title, "/pub/l/x.tap").size(), 127u);
    // The folder is shared by the whole process, so leaving it set would change the paths that
    // later tests get.
    data_folder_set(NULL);
}

TEST(CatalogueFiles, DownloadAddresses)
{
    // Both addresses are cleared first so that the built-in defaults are what the first table
    // sees, whatever ran before.
    settings_set_string(&ZX_SITE, NULL);
    settings_set_string(&ZX_MIRROR, NULL);
    // "/pub/" and "/zxdb/" paths are appended whole to the site, but "/nvg" is removed before the
    // rest is appended to the mirror. For other paths the first part is taken as the host, with
    // its port if it has one, and a bare host gains a closing slash. An address that already has a
    // scheme passes through unchanged.
    const struct {
        const char *path, *address;
    } defaults[] = {
        {"/pub/sinclair/x.zip", "https://spectrumcomputing.co.uk/pub/sinclair/x.zip"},
        {"/zxdb/sinclair/x.zip", "https://spectrumcomputing.co.uk/zxdb/sinclair/x.zip"},
        {"/nvg/sinclair/x.zip", "https://archive.org/download/mirror-ftp-nvg/Mirror_ftp_nvg.zip/sinclair/x.zip"},
        {"/files.example.org/a/b.tap", "https://files.example.org/a/b.tap"},
        {"/127.0.0.1:8443/x.tap", "https://127.0.0.1:8443/x.tap"},
        {"/host", "https://host/"},
        {"/Pub/x", "https://Pub/x"},          // the prefixes are case-sensitive
        {"/denied/x.tap", "https://denied/x.tap"},
        {"ftp://elsewhere/x", "ftp://elsewhere/x"},
    };
    for (const auto &d : defaults) EXPECT_STREQ(zxdb_address(d.path), d.address) << d.path;
    // The site ends in a slash and the path begins with one, yet the result must have a single
    // slash between them.
    settings_set_string(&ZX_SITE, "http://127.0.0.1:8080/");
    settings_set_string(&ZX_MIRROR, "http://127.0.0.1:8081/nvg.zip");
    EXPECT_STREQ(zxdb_address("/pub/x.zip"), "http://127.0.0.1:8080/pub/x.zip");
    EXPECT_STREQ(zxdb_address("/zxdb/y.zip"), "http://127.0.0.1:8080/zxdb/y.zip");
    EXPECT_STREQ(zxdb_address("/nvg/z.zip"), "http://127.0.0.1:8081/nvg.zip/z.zip");
    settings_defaults();
}

bytes tape_bytes(const char *marker)
{
    // These opening bytes are no ZIP, gzip or RAR signature, so the tape counts as already
    // unwrapped. The marker makes two tapes differ, which shows which member was taken.
    bytes b = {0x13, 0x00, 0x00};
    for (const char *p = marker; *p; p++) b.push_back((uint8_t)*p);
    return b;
}

// Sets the CRC-32 of the first member (central and local header) to a wrong value.
bytes with_bad_crc(bytes zip)
{
    // A central header is 46 bytes long, and stopping there keeps the reads up to offset 16 inside
    // the buffer.
    for (size_t i = 0; i + 46 <= zip.size(); i++) {
        // The CRC sits at offset 16 in the central header and at 14 in the local one. Changing
        // both the same way keeps the headers in agreement, so it is the unpacked data that fails
        // to match. Flipping a whole byte guarantees a different value.
        if (zip[i] == 0x50 && zip[i + 1] == 0x4B && zip[i + 2] == 1 && zip[i + 3] == 2) zip[i + 16] ^= 0xFF;
        if (zip[i] == 0x50 && zip[i + 1] == 0x4B && zip[i + 2] == 3 && zip[i + 3] == 4) zip[i + 14] ^= 0xFF;
    }
    return zip;
}

std::set<std::string> folder_names(const std::string &dir)
{
    std::set<std::string> names;
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened gives an empty set, since the loop tests d before reading
    // from it.
    for (dirent *e; d && (e = readdir(d));) names.insert(e->d_name);
    if (d) closedir(d);
    return names;
}

// A ZIP of the tape followed by a folder entry.
bytes zip_with_folder(const bytes &tap, const std::string &path)
{
    struct tm t = {};
    // Years count from 1900, so this is 2000. The day is set because days of the month start at 1
    // and a zeroed tm would hold no valid date.
    t.tm_year = 100;
    t.tm_mday = 1;
    static const uint8_t none = 0;
    zip_archive *z = zip_open(path.c_str(), "w");
    zip_append_data_dated(z, "game.tap", nullptr, tap.data(), tap.size(), 9, &t);
    zip_append_data_dated(z, "games/", nullptr, &none, 0, 0, &t);
    // The archive has to be closed before it is read back, because a ZIP ends with its central
    // directory.
    zip_close(z);
    return file_bytes(path);
}

TEST(CatalogueFiles, UnwrappingDownloads)
{
    std::string dir = fresh_folder("catalogue_unwrap");
    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The ZIP fixtures are given bare names such as z1.zip, so the current folder has to be the
    // scratch folder while the table is built.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    bytes tap = tape_bytes("the tape"), other = tape_bytes("another");
    // One layer here and nine from the loop make ten, which is the depth expected to be refused.
    // The first 12 bytes of the same data serve as the truncated file, reaching just past gzip's
    // 10-byte fixed header.
    bytes nested = gzip_member(tap);
    for (int i = 0; i < 9; i++) nested = gzip_member(nested);
    const struct {
        const char *what;
        bytes data;
        int result;
        bytes want;          // the result when unwrapped
        const char *reason;  // when not
    } cases[] = {
        {"plain bytes", tap, 1, tap, ""},
        {"gzip", gzip_member(tap, "x.tap"), 1, tap, ""},
        {"ZIP with a readme after the tape", zip_members({{"game.tap", tap}, {"readme.txt", bytes(50, 'r')}}, "z1.zip"), 1, tap, ""},
        {"ZIP of two tapes: the last", zip_members({{"a.tap", other}, {"b.tap", tap}}, "z2.zip"), 1, tap, ""},
        {"ZIP with a folder entry last", zip_with_folder(tap, "z3.zip"), 1, tap, ""},
        {"ZIP of a gzip file: unwrapped twice", zip_members({{"game.tap.gz", gzip_member(tap)}}, "z4.zip"), 1, tap, ""},
        {"ZIP whose tapes have unsafe names", zip_members({{"../../x.tap", tap}, {"/x.tap", tap}}, "z5.zip"), 0, {}, "no usable member"},
        {"ZIP without media", zip_members({{"readme.txt", bytes(50, 'r')}}, "z6.zip"), 0, {}, "no usable member"},
        {"ZIP with a wrong CRC", with_bad_crc(zip_members({{"game.tap", tap}}, "z7.zip")), 0, {}, "CRC mismatch in game.tap"},
        {"ZIP cut short", bytes({0x50, 0x4B, 3, 4, 20, 0, 0, 0, 8, 0}), 0, {}, "ZIP archive does not open"},
        {"RAR with a readme first", rar4_stored({{"readme.txt", bytes(30, 'r')}, {"game.tap", tap}}), 1, tap, ""},
        {"gzip cut short", bytes(nested.begin(), nested.begin() + 12), 0, {}, "gzip member does not unpack"},
        {"ten gzip layers", nested, 0, {}, "archives nested too deep"},
    };
    // The listing is taken after the table is built, since building it already wrote the z*.zip
    // files. Taken earlier, it would count them as files left by unwrapping.
    std::set<std::string> before = folder_names(".");
    for (const auto &c : cases) {
        size_t size = c.data.size();
        // zxdb_unpack receives the addresses of both pointer and size, so it can put another
        // buffer in place of this one. The input therefore comes from malloc, and whatever data
        // points to afterwards is freed here on success and failure alike.
        uint8_t *data = (uint8_t *)malloc(size);
        memcpy(data, c.data.data(), size);
        int r = zxdb_unpack(&data, &size);
        EXPECT_EQ(r, c.result) << c.what;
        if (r) EXPECT_EQ(bytes(data, data + size), c.want) << c.what;
        else EXPECT_STREQ(zxdb_reason(), c.reason) << c.what;
        free(data);
    }
    // Unwrapped in memory: no file was written on the way.
    EXPECT_EQ(folder_names("."), before);
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(CatalogueTest, MediaList)
{
    std::vector<std::string> files = {
        "/pub/g/Game.tap.zip|0|8|Tape image",
        "/pub/g/Game (MasterTape).tzx.zip|0|8|Tape image",
        "/pub/g/Game.z80.zip|0|10|Snapshot image",
        "/pub/g/Game (Side B).tap.zip|0|8|Tape image",
        "/pub/g/Game.scr|0|1|Loading screen",
        "/pub/g/A Very Long Title That Goes On And On (1984)(Some Publisher)(Side A).tzx.zip|0|8|Tape image",
        "/pub/g/100% Fun.sna.zip|0|10|Snapshot image",
    };
    for (int i = 0; i < 10; i++) files.push_back("/pub/g/Part " + std::to_string(i) + ".TAP.ZIP|0|8|Tape image");
    ASSERT_TRUE(catalogue_use(catalogue_record("321|1984|Game|||A03,ZX-Spectrum 48K|||", files) +
                              catalogue_record("322|1984|Nothing To Load|||A03,ZX-Spectrum 48K|||", {"/pub/n.scr|0|1|Loading screen"})));
    // Of the 17 files the loading screen cannot be loaded and the master tape is left out, so 15
    // remain: one SNA, twelve TAP, one TZX and one Z80.
    EXPECT_EQ(zxdb_list_menu("#321"), 15);
    // Rows sorted by extension: SNA, TAP (12), TZX, Z80; each group after the
    // first begins on a new line; the first row of a group shows "<EXT", the
    // next ones outlined numbers from 2.
    std::vector<std::string> texts, tips, args;
    // The rows are copied with null tooltips and arguments turned into "", so they can be compared
    // as strings.
    for (int i = 0; i < menu_count; i++) {
        texts.push_back(menu_items[i].text);
        tips.push_back(menu_items[i].tooltip ? menu_items[i].tooltip : "");
        args.push_back(menu_items[i].argument ? menu_items[i].argument : "");
    }
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[0], "- Select media -\n");
    size_t at = 2;
    // The checks below index rows by fixed offsets, so a short menu has to end the test here
    // before they read past the vector.
    ASSERT_GT(texts.size(), at + 20);
    EXPECT_EQ(texts[at], "SNA");   // "<SNA": the '<' sets the row flush left
    EXPECT_EQ(menu_items[at].centred, 0);
    EXPECT_EQ(tips[at], "100% Fun.sna.zip");   // the label as it stands
    // The number is the file's position in the record, not its row in the sorted menu, so the
    // reference still finds the right file after sorting.
    EXPECT_EQ(args[at], "#321#6");
    EXPECT_EQ(menu_items[at].command, command_word("ZXDB"));
    EXPECT_EQ(texts[at + 1], "\n");
    EXPECT_EQ(texts[at + 2], "TAP");   // "<TAP": the '<' sets the row flush left
    EXPECT_EQ(menu_items[at + 2].centred, 0);
    EXPECT_EQ(tips[at + 2], "Game (Side B).tap.zip");   // "<TAP|Game (" sorts before "<TAP|Game."
    EXPECT_EQ(args[at + 2], "#321#3");
    EXPECT_EQ(texts[at + 3], "\xF0\x9C\xB3\xB2");   // outlined 2
    EXPECT_EQ(tips[at + 3], "Game.tap.zip");
    // The twelve TAP rows run from at + 2 to at + 13, so the tenth is at + 11. Its label is made
    // of two outlined digits of four bytes each.
    EXPECT_EQ(texts[at + 11], "\xF0\x9C\xB3\xB1\xF0\x9C\xB3\xB0");   // outlined 10
    EXPECT_EQ(texts[at + 13], "\xF0\x9C\xB3\xB1\xF0\x9C\xB3\xB2");   // outlined 12
    EXPECT_EQ(texts[at + 14], "\n");
    EXPECT_EQ(texts[at + 15], "TZX");   // "<TZX": the '<' sets the row flush left
    EXPECT_EQ(menu_items[at + 15].centred, 0);
    EXPECT_EQ(tips[at + 15], "(1984)(Some Publisher)(Side A)");   // a long name: from its first '(' without ".tzx.zip"
    EXPECT_EQ(texts[at + 17], "Z80");   // "<Z80": the '<' sets the row flush left
    EXPECT_EQ(menu_items[at + 17].centred, 0);
    EXPECT_EQ(texts.back(), "Cancel\n");
    // The closing rows are counted from the end, so they stay correct when the number of media
    // rows changes.
    EXPECT_EQ(tips[texts.size() - 2], "-Change media-");
    EXPECT_EQ(menu_items[texts.size() - 2].command, command_word("GAME"));
    EXPECT_EQ(menu_items[texts.size() - 2].flags, MENU_CLICKABLE | MENU_STAY);
    // Every file path went to the log, master copies too.
    EXPECT_NE(log().find("/pub/g/Game (MasterTape).tzx.zip\n"), std::string::npos);

    // The menu still holds the rows of entry 321 at this point, so the zero count below shows that
    // they were cleared and not merely left unfilled.
    EXPECT_EQ(zxdb_list_menu("#322"), 0);
    EXPECT_EQ(menu_count, 0);   // nothing to load: the menu is closed
    EXPECT_EQ(zxdb_list_menu("#999"), 0);
    EXPECT_EQ(menu_count, 0);
}

}  // namespace

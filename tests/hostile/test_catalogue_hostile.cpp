// Truncated and bit-flipped catalogues, catalogue containers and downloads
// through the catalogue's readers, in the sanitizer build: no fault, no
// hang, nothing read out of bounds.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "catalogue_exercise.h"
#include "host/alert.h"

namespace {

// Sends catalogue texts, packed catalogues and downloaded archives through the readers, each seed
// first cut at increasing lengths and then damaged at random from a constant generator seed. Texts
// and downloads go to the shared exercise helpers; containers go to zxdb_load, and what it unpacks
// is exercised as text again. The loaded catalogue is global state, so the container test resets
// it before each load and the fixture once more at the end. This function stands in for the alert
// hook meanwhile, answering 1 without showing a message.
int quiet_alert(const char *, const char *) { return 1; }

// Records of every form: authors, files of each path form, a record line
// ending with '|', titles with signs, '%' and letters outside ASCII.
std::string handmade_text()
{
    // Besides well-formed records there are an id with a letter in it (12a), a record with too few
    // fields (297), one without files (300) and years such as 9999.
    std::string t;
    t += "65535|1984|Elite|Elite II|Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|#Space#Trade\r\n";
    t += "@CIan Bell@DDavid Braben@?Someone\r\n";
    t += "/pub/sinclair/games/e/Elite.tap.zip|0|8|Tape image\r\n";
    t += "/zxdb/sinclair/entries/0065535/Elite (Side B).tzx.zip|0|22|BUGFIX tape image\r\n";
    t += "https://files.example.org/elite.z80.zip|0|10|Snapshot image\r\n";
    t += "/nvg/games/elite.scr|0|1|Loading screen\r\n";
    t += "/x/manual.pdf|0|28|Instructions\r\n";
    t += "/x/map.png|0|31|Game map\r\n";
    t += "300|9999|100% Fun, The|||R0X5,ZX-Spectrum 128K||15Puzzle|\r\n";
    t += "/files.example.org/fun.sna.zip|2|10|Snapshot image\r\n";
    t += "299|1985|\xC3\x84rger 128K|\xC5\x81\xC3\xB3" "dz||?09,ZX-Spectrum 128 +2A/+3|7.25||\r\n";
    t += "@A\r\n/pub/a.dsk.zip|0|11|Disk image\r\nhttp:/host/a.rom.zip|0|17|Computer/ZX Interface 2 cartridge ROM image dump\r\n";
    t += "298|1986|'Allo Moon 2|||014,Pentagon 128|||#x\r\n/pub/m (MasterTape).tap.zip|0|8|Tape image\r\n";
    t += "12a|1986|Bad Id|||||||\r\n";
    t += "297|1987|Few|\r\n";
    t += "296|1988|Moon Quest II|||A03,ZX-Spectrum 48K|||\r\n";
    return t;
}

bytes as_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// Damages the seed: 1 to 6 bits flipped or whole bytes replaced.
bytes damaged(const bytes &seed, std::mt19937 &rng)
{
    bytes b = seed;
    int flips = 1 + rng() % 6;
    // The loop stops on an empty seed, because the remainder by b.size() would divide by zero.
    for (int f = 0; f < flips && !b.empty(); f++) {
        size_t at = rng() % b.size();
        // These characters separate records, fields and path forms, so writing one changes the
        // structure and not just a letter.
        if (rng() % 3 == 0) b[at] = (uint8_t)"|@/\r\n#0*"[rng() % 8];
        else b[at] ^= (uint8_t)(1u << (rng() % 8));
    }
    return b;
}

struct CatalogueHostile : ::testing::Test {
    void SetUp() override { alert_hook = quiet_alert; }
    void TearDown() override
    {
        // The hook and the catalogue are global and would otherwise carry over into the next test.
        alert_hook = alert_stderr;
        zxdb_reset();
    }
};

TEST_F(CatalogueHostile, DamagedCatalogueTexts)
{
    // A synthetic catalogue of the generator's, when it can run here.
    std::string dir = fresh_folder("catalogue_hostile");
    std::string synthetic = dir + "synthetic.txt";
    run_tool({"python3", std::string(VORLUNEX_SOURCE_DIR) + "/scripts/catalogue_make.py", "--synthetic", "60", "--seed",
              "7", "--plain", "-o", synthetic});
    // (seed, truncation step, rounds of damage)
    struct seed_case {
        bytes seed;
        size_t step;
        int rounds;
    } seeds[] = {{as_bytes(handmade_text()), 1, 800}, {file_bytes(synthetic), 127, 300}};
    std::mt19937 rng(19);
    for (const auto &s : seeds) {
        const bytes &seed = s.seed;
        // Without the generator's output there is nothing to cut or damage, and the handmade text
        // alone is tested.
        if (seed.empty()) continue;
        for (size_t cut = 0; cut < seed.size(); cut += s.step) catalogue_exercise_text(seed.data(), cut, 4);
        for (int round = 0; round < s.rounds; round++) {
            bytes b = damaged(seed, rng);
            catalogue_exercise_text(b.data(), b.size(), 4);
        }
    }
    // NUL bytes and lines without an end.
    std::string odd = handmade_text();
    // Offset 20 is the "t" in "Elite II", so the NUL lands inside a title. The size is passed
    // separately, so the text behind it is still read.
    odd[20] = 0;
    odd += "295|1990|No Line End|||A03,ZX-Spectrum 48K|||";
    catalogue_exercise_text((const uint8_t *)odd.data(), odd.size(), 8);
}

TEST_F(CatalogueHostile, DamagedContainers)
{
    bytes text = as_bytes(handmade_text());
    std::vector<bytes> seeds = {gzip_member(text, "Vorlunex.db"), rar4_stored_with({{"Vorlunex.db", text}}, 4)};
    std::mt19937 rng(23);
    for (const bytes &seed : seeds) {
        for (size_t cut = 0; cut < seed.size(); cut++) {
            // Each load starts from an empty catalogue, so no records of the previous attempt can
            // hide a failure.
            zxdb_reset();
            zxdb_load(seed.data(), cut);
        }
        for (int round = 0; round < 1500; round++) {
            bytes b = damaged(seed, rng);
            zxdb_reset();
            if (!zxdb_load(b.data(), b.size())) continue;
            // What unpacked (records cut by the loader's terminators) read again.
            bytes unpacked(zxdb_text, zxdb_text + zxdb_text_size);
            catalogue_exercise_text(unpacked.data(), unpacked.size(), 2);
        }
    }
}

TEST_F(CatalogueHostile, DamagedDownloads)
{
    std::string dir = fresh_folder("catalogue_hostile_downloads");
    // The first two bytes are the block's length, low byte first: 19, the number of bytes that
    // follow.
    bytes tap = {19, 0, 0, 3, 'g', 'a', 'm', 'e', ' ', ' ', ' ', ' ', ' ', ' ', 1, 0, 0, 128, 0, 128, 0};
    bytes long_tap = tap;
    // Brings the image to 21 + 400 = 421 bytes; the cast wraps values above 255.
    for (int i = 0; i < 400; i++) long_tap.push_back((uint8_t)(i * 7 / 3));
    bytes zipped = zip_members({{"readme.txt", bytes(90, 'r')}, {"game.tap", long_tap}, {"dir/x.z80", tap}}, dir + "a.zip");
    // The seeds cover an archive inside gzip, gzip inside an archive, and member names with "../"
    // or a leading slash that would lead out of the target folder.
    std::vector<bytes> seeds = {
        zipped,
        gzip_member(zipped, "game.zip"),
        zip_members({{"../../x.tap", tap}, {"/x.tap", tap}, {"ok.tap.gz", gzip_member(long_tap)}}, dir + "b.zip"),
        rar4_stored({{"d", {}, true}, {"d\\game.tap", long_tap}, {"notes.txt", bytes(20, 'x')}}),
        rar5_stored({{"game.tap", long_tap}}),
    };
    std::mt19937 rng(29);
    for (const bytes &seed : seeds) {
        for (size_t cut = 0; cut < seed.size(); cut++) catalogue_exercise_download(seed.data(), cut);
        for (int round = 0; round < 1500; round++) {
            bytes b = seed;
            int flips = 1 + rng() % 6;
            for (int f = 0; f < flips; f++) {
                size_t at = rng() % b.size();
                // Any byte value may be written here, unlike in damaged(), since these containers
                // hold binary sizes, counts and checksums instead of separators.
                if (rng() % 3 == 0) b[at] = (uint8_t)rng();
                else b[at] ^= (uint8_t)(1u << (rng() % 8));
            }
            catalogue_exercise_download(b.data(), b.size());
        }
    }
}

}  // namespace

// The catalogue's container, its records and the 28-bucket index.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell_hooks.h"
#include "archive_fixtures.h"
#include "catalogue/zxdb_hooks.h"
#include "catalogue_fixture.h"

namespace {

// Checks how catalogue text, packed as a gzip member or a RAR archive, is unpacked, cut into
// records and filed under search keys. A loaded catalogue lives in the global zxdb_index_main,
// where each record can be reached by its id, title, alias and ASCII title. While one catalogue is
// loaded another is refused, so tests that load again call zxdb_reset first. Messages gather in
// CatalogueLog::lines, which is cleared before a step whose log is compared as a whole. The bucket
// tests at plain TEST level need no catalogue: they call the bucket functions directly or on a
// local index.
const std::string kText = catalogue_record("123|1984|Elite||Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|#Space",
                                           {"@CIan Bell@CDavid Braben", "/pub/sinclair/games/e/Elite.tap.zip|0|8|Tape image"}) +
                          catalogue_record("99|1985|Nemesis|Gradius|Konami||7.25|7Arcade Game: Action|") +
                          catalogue_record("42|9999|\xC5\x81\xC3\xB3" "d\xC5\xBA|||A03,ZX-Spectrum 48K|||");

bytes text_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

TEST_F(CatalogueTest, ContainersThatLoadAndThoseThatDoNot)
{
    bytes gz = gzip_member(text_bytes(kText), "Vorlunex.db");
    bytes damaged = gz;
    // XOR with a nonzero value is sure to change the byte, while the size and the stored name at
    // the front stay as they were, so the name test alone cannot be what refuses this case.
    damaged[damaged.size() / 2] ^= 0x55;
    // The last argument adds 4 bytes ahead of the name, which moves it from byte 52 to byte 56,
    // where the loader looks for it.
    bytes rar_at_56 = rar4_stored_with({{"Vorlunex.db", text_bytes(kText)}, {"other.db", text_bytes(catalogue_record("7|1990|Only In The Second|||||"))}}, 4);
    bytes rar_at_52 = rar4_stored({{"Vorlunex.db", text_bytes(kText)}});
    // The range is 11 bytes, the length of "Vorlunex.db". It is an ASSERT because the two RAR
    // cases below prove nothing if the fixture places the name elsewhere.
    ASSERT_EQ(std::string(rar_at_56.begin() + 56, rar_at_56.begin() + 67), "Vorlunex.db");
    const struct {
        const char *what;
        bytes data;
        bool loads;
    } cases[] = {
        {"gzip member named Vorlunex.db", gz, true},
        {"gzip member without a stored name", gzip_member(text_bytes(kText)), false},
        {"gzip member of another name", gzip_member(text_bytes(kText), "Vorlunex.dat"), false},
        {"gzip member named in lower case", gzip_member(text_bytes(kText), "vorlunex.db"), false},
        {"damaged gzip member", damaged, false},
        {"RAR with the name at byte 56", rar_at_56, true},
        {"RAR with the name elsewhere", rar_at_52, false},
        {"plain text", text_bytes(kText), false},
    };
    for (const auto &c : cases) {
        // Without the reset, every case after the first good one would be refused for the
        // catalogue already loaded, and without the clear an earlier alert would be found again.
        zxdb_reset();
        CatalogueLog::lines().clear();
        EXPECT_EQ(zxdb_load(c.data.data(), c.data.size()) != 0, c.loads) << c.what;
        EXPECT_EQ(zxdb_loaded() != 0, c.loads) << c.what;
        EXPECT_EQ(log().find("alert Warning: cannot uncompress .db file") != std::string::npos, !c.loads) << c.what;
        if (c.loads) {
            EXPECT_EQ(zxdb_count(), 8) << c.what;   // 3 ids, 3 titles, an alias, the ASCII form of a title
            EXPECT_NE(log().find("8 ZXDB entries\n"), std::string::npos) << c.what;
            // Only the first member of a RAR archive is read.
            EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "Only*"), nullptr) << c.what;
        }
    }
    zxdb_reset();
    CatalogueLog::lines().clear();
    // No data at all also returns 0, but unlike data that cannot be unpacked it raises no alert.
    EXPECT_EQ(zxdb_load(NULL, 10), 0);
    EXPECT_EQ(zxdb_load(gz.data(), 0), 0);
    EXPECT_EQ(log(), "");
}

TEST_F(CatalogueTest, ASecondLoadKeepsTheFirst)
{
    std::string dir = fresh_folder("catalogue_second");
    bytes first = gzip_member(text_bytes(kText), "Vorlunex.db");
    bytes second = gzip_member(text_bytes(catalogue_record("5|1990|Another Game|||||")), "Vorlunex.db");
    write_bytes(dir + "second.db", second);
    ASSERT_TRUE(zxdb_load(first.data(), first.size()));
    CatalogueLog::lines().clear();
    // The data is valid here, so the 0 comes only from the catalogue already in place. The checks
    // below show that its 8 keys are untouched and that nothing of the second text was merged in.
    EXPECT_EQ(zxdb_load(second.data(), second.size()), 0);
    EXPECT_EQ(zxdb_load_file((dir + "second.db").c_str()), 0);
    EXPECT_EQ(log(), "");   // silently
    EXPECT_EQ(zxdb_count(), 8);
    EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "Another*"), nullptr);
    // A missing file loads nothing and is no failure.
    EXPECT_EQ(zxdb_load_file((dir + "missing.db").c_str()), 1);

    // Start-up's offers: taken (and freed) once a catalogue is loaded.
    zxdb_install_hooks();
    // The buffer comes from malloc because a result of 1 hands it over to the hook, which frees
    // it; it must not be used or freed here afterwards.
    char *offer = (char *)malloc(second.size());
    memcpy(offer, second.data(), second.size());
    EXPECT_EQ(app_catalogue_load_hook(offer, second.size()), 1);
    // With the index empty again the hook has to judge the data itself, so the next two offers
    // show both outcomes: 0 leaves the buffer with the caller, 1 takes it.
    zxdb_reset();
    char *refused = (char *)malloc(10);
    memcpy(refused, "not a db!!", 10);
    EXPECT_EQ(app_catalogue_load_hook(refused, 10), 0);  // the caller frees it
    free(refused);
    // A new copy is needed, as the earlier one went to the hook with its result of 1.
    offer = (char *)malloc(second.size());
    memcpy(offer, second.data(), second.size());
    EXPECT_EQ(app_catalogue_load_hook(offer, second.size()), 1);
    EXPECT_NE(zxdb_find_first(&zxdb_index_main, "Another*"), nullptr);
    EXPECT_EQ(app_catalogue_builtin_hook(), 0);  // loaded already (or none built in)
}

TEST_F(CatalogueTest, KeysOfARecordAndTheirBuckets)
{
    ASSERT_TRUE(catalogue_use(kText));
    // Keys and values are parallel arrays in the order of the text, so index 0 is record 123, 1 is
    // record 99 and 2 is record 42.
    const zxdb_bucket &ids = zxdb_index_main.bucket[ZXDB_ID_BUCKET];
    ASSERT_EQ(ids.count, 3u);
    EXPECT_STREQ(ids.keys[0], "#123");
    EXPECT_STREQ(ids.keys[1], "#99");
    // Each value is the record's text: its lines with CR LF, without the last LF.
    EXPECT_EQ(std::string(ids.values[0]), kText.substr(0, kText.find("\r\n99|") + 1));
    EXPECT_EQ(std::string(ids.values[2]), "42|9999|\xC5\x81\xC3\xB3" "d\xC5\xBA|||A03,ZX-Spectrum 48K|||\r\n");   // the last record keeps its line end
    // A letter's bucket is its capital's code modulo 26: 'E' is 69, which gives bucket 17.
    const zxdb_bucket &e = zxdb_index_main.bucket['E' % 26];
    ASSERT_EQ(e.count, 1u);
    EXPECT_STREQ(e.keys[0], "Elite");
    // This compares addresses, not text: the id key and the title key of a record share one stored
    // text.
    EXPECT_EQ(e.values[0], ids.values[0]);
    // Title and alias; a title outside ASCII also under its ASCII form, in
    // the bucket of that form's first letter.
    const zxdb_bucket &g = zxdb_index_main.bucket['G' % 26];
    ASSERT_EQ(g.count, 1u);
    EXPECT_STREQ(g.keys[0], "Gradius");
    const zxdb_bucket &l = zxdb_index_main.bucket['L' % 26];
    ASSERT_EQ(l.count, 2u);
    EXPECT_STREQ(l.keys[0], "\xC5\x81\xC3\xB3" "d\xC5\xBA");   // Lodz with its accents
    EXPECT_STREQ(l.keys[1], "Lodz");
    EXPECT_EQ(zxdb_index_count(&zxdb_index_main), zxdb_count());
}

TEST_F(CatalogueTest, RecordsThatAreSkipped)
{
    // The records kept here have 7 or 8 separators on their first line. Record 11 has 3, and the
    // bars of its file line must not be counted to make up the rest.
    std::string text = catalogue_record("10|1984|Good One|||A03,ZX-Spectrum 48K|||") +
                       catalogue_record("11|1984|Few Separators|x", {"/pub/few.tap|0|8|Tape image"}) +
                       catalogue_record("0|1984|Id Zero|||||") + catalogue_record("65536|1984|Id Too Big|||||") +
                       catalogue_record("12a|1984|Id Not Decimal|||||") + catalogue_record("-3|1984|Id Negative|||||") +
                       catalogue_record("007|1984|Id Leading Zero|||||") + catalogue_record("|1984|Id Empty|||||") +
                       catalogue_record("65535|1984|Highest Id|||||") +
                       catalogue_record("12|1985|Ends With Bar||||||") +
                       catalogue_record("13|1986|Full Address|||A03,ZX-Spectrum 48K|||",
                                        {"https://files.example.org/x.tap|0|8|Tape image", "/pub/y.tap|0|8|Tape image"}) +
                       catalogue_record("14|1987|After It|||||");
    ASSERT_TRUE(catalogue_use(text));
    const char *kept[] = {"#10", "#65535", "#12", "#13", "#14"};
    for (const char *k : kept) EXPECT_NE(zxdb_find_first(&zxdb_index_main, k), nullptr) << k;
    const char *gone[] = {"#11", "#0", "#65536", "#12a", "#-3", "#007", "#", "Few*", "Id *"};
    // "#" would be the key of the record with an empty id, and "Id *" covers the titles of all six
    // records with a bad id, so neither kind of key may survive.
    for (const char *k : gone) EXPECT_EQ(zxdb_find_first(&zxdb_index_main, k), nullptr) << k;
    // Five records are kept, each with an id and an ASCII title and no alias, hence 5 * 2 keys.
    EXPECT_EQ(zxdb_count(), 10);
    // Each skipped record is logged; the title never comes from a file line.
    for (const char *id : {"\"11\"", "\"0\"", "\"65536\"", "\"12a\"", "\"-3\"", "\"007\""})
        EXPECT_NE(log().find(id), std::string::npos) << id << "\n" << log();
    EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "*few.tap*"), nullptr);
    // A file line written as a full address belongs to its record.
    zxdb_entry e;
    // The lookup fills the entry with memory of its own, which zxdb_entry_free releases at the
    // end.
    zxdb_lookup(&e, "#13", 0);
    ASSERT_FALSE(zxdb_entry_empty(&e));
    // "https:/" is dropped and one slash stays, so the host name begins the path like a folder.
    EXPECT_STREQ(e.file[0], "/files.example.org/x.tap|0|8|Tape image");
    EXPECT_STREQ(e.file[1], "/pub/y.tap|0|8|Tape image");
    zxdb_entry_free(&e);
}

TEST(CatalogueBuckets, FirstCharacterDecides)
{
    // Letters of either case use the capital's code modulo 26: 'N' is 78, so 0; 'Z' is 90, so 12;
    // 'A' is 65, so 13. Ids go to 27, and whatever has no leading letter goes to 26, including the
    // empty key and patterns that open with '?'.
    const struct {
        const char *key;
        int bucket;
    } cases[] = {
        {"Nemesis", 0}, {"nemesis", 0}, {"Zub", 12}, {"Atic Atac", 13}, {"Manic Miner", 25}, {"#123", 27},
        {"3D Tank Duel", 26}, {"'Allo 'Allo", 26}, {"(Untitled)", 26},
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", 24},   // Lodz: its ASCII form begins with L
        {"\xC3\x84rger", 17},                // Arger: its ASCII form is "eArger"
        {"\xD0\x96uk", 26},                  // Cyrillic has no ASCII form
        {"\xE3\x81\xA4\xE3\x81\x8D", 26},   // nor have kana
        {"", 26}, {"?*", 26}, {"\x01*", 26},
    };
    for (const auto &c : cases) EXPECT_EQ(zxdb_bucket_of(c.key), c.bucket) << c.key;
}

TEST_F(CatalogueTest, SearchOrderAndWildcards)
{
    std::string text = catalogue_record("5|1984|Zeta Quest|||||") + catalogue_record("4|1984|A.B|||||") +
                       catalogue_record("3|1984|3D Tank|||||") + catalogue_record("2|1984|Nova|||||") +
                       catalogue_record("1|1984|\"Quoted\"|||||");
    ASSERT_TRUE(catalogue_use(text));
    // "*" searches from bucket 0 ('N'), not from the start of the text.
    const char **first = zxdb_find_first(&zxdb_index_main, "*");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::string(*first).substr(0, 6), "2|1984");
    int count = 0;
    const char ***all = zxdb_find_all(&zxdb_index_main, "?*", &count);
    // A pattern is looked up in the bucket of its own first character, so "?*" sees bucket 26
    // alone. Searching everywhere would also have matched "Nova" and the rest. Within the bucket
    // the order is that of the text, 3 before 1.
    ASSERT_EQ(count, 2);   // the titles beginning with a digit or a sign
    EXPECT_EQ(std::string(*all[0]).substr(0, 2), "3|");
    EXPECT_EQ(std::string(*all[1]).substr(0, 2), "1|");
    // The caller owns the array of results but not the records it points to.
    free(all);
    all = zxdb_find_all(&zxdb_index_main, "*", &count);
    EXPECT_EQ(count, 10);
    free(all);
    // No match gives a null pointer and a count of 0, so there is nothing to free.
    EXPECT_EQ(zxdb_find_all(&zxdb_index_main, "Nothing*", &count), nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "\x01*"), nullptr);
    EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "A?B"), nullptr);   // '?' is never a '.'
    EXPECT_NE(zxdb_find_first(&zxdb_index_main, "A*B"), nullptr);
    EXPECT_NE(zxdb_find_first(&zxdb_index_main, "ZETA QUEST"), nullptr);
    EXPECT_EQ(zxdb_find_first(&zxdb_index_main, "Zeta"), nullptr);  // the whole text must match
}

TEST(CatalogueBuckets, GrowthAndFreeing)
{
    zxdb_index index = {};
    // Bucket 3 is chosen freely: "Key0" would belong in 'K' % 26 = 23, but zxdb_bucket_add files a
    // key where it is told to.
    zxdb_bucket *b = &index.bucket[3];
    std::vector<uint32_t> capacities;
    for (int i = 0; i < 20; i++) {
        ASSERT_NE(zxdb_bucket_add(b, ("Key" + std::to_string(i)).c_str(), "record"), nullptr);
        if (capacities.empty() || capacities.back() != b->capacity) capacities.push_back(b->capacity);
    }
    // Each capacity is the last one plus its half, rounded down, plus 1: 7 + 3 + 1 = 11, then 11 +
    // 5 + 1 = 17. The 18th key therefore forces 26, which holds all 20.
    EXPECT_EQ(capacities, (std::vector<uint32_t>{1, 2, 4, 7, 11, 17, 26}));
    // The result is a position counted from 1, so that 0 can mean not found. '?' needs a
    // character, which rules out "Key1"; the first match is "Key10" at index 10, giving 11.
    EXPECT_EQ(zxdb_bucket_find(b, "key1?"), 11u);
    EXPECT_EQ(zxdb_bucket_find(b, "Nope"), 0u);
    EXPECT_EQ(*zxdb_bucket_find_value(b, "KEY19"), std::string("record"));
    EXPECT_EQ(zxdb_index_count(&index), 20);
    zxdb_index_free(&index);
    EXPECT_EQ(index.bucket[3].keys, nullptr);
    EXPECT_EQ(zxdb_index_count(&index), 0);
}

}  // namespace

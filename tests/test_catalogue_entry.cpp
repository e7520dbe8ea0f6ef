// Catalogue entries: parsing a record, the patterns made of file names, the
// lookup rules and the model a record names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalogue_fixture.h"

namespace {

// Checks how catalogue text becomes an entry and how a file name is traced back to one. Records
// are built as text by catalogue_record and parsed into a zxdb_entry, whose fields, authors, files
// and model are then read back before zxdb_entry_free releases it. A second path turns file names
// into upper-case wildcard patterns, which the lookup test runs against the small kCatalogue
// installed by catalogue_use. Lookup needs that catalogue in place first, while parsing, patterns
// and models work without one.
TEST(CatalogueEntry, ParsesFieldsAuthorsAndFiles)
{
    // The author line is split at '@' and the letter after it stays part of the name. The empty
    // piece in "@@" takes no slot, so the third name lands in slot 2 and slot 3 is null.
    std::vector<std::string> more = {"@CIan Bell@DDavid Braben@@MM. Usic"};
    more.push_back("https://files.example.org/elite.tap|0|8|Tape image");    // scheme dropped
    more.push_back("http://files.example.org/elite.z80|0|10|Snapshot image");
    more.push_back("/pub/e/Elite.txt|0|3|Unknown kind");                     // not a kind the program uses
    more.push_back("/x/manual.pdf|0|28|Instructions");                        // documents are left out
    more.push_back("/x/manual.txt|0|28|Instructions");
    more.push_back("/x/link.html|0|0|Remote link");                           // kept: it counts in the index
    more.push_back("/x/map.png|2|31|Game map");
    more.push_back("/x/bad|0|x8|Tape image");
    // Five of the eight lines above pass the filter: both elite files, manual.txt, link.html and
    // map.png. That leaves 59 of the 64 slots for these seventy, numbers 0 to 58, which is why
    // slot 63 must hold 58.tap.
    for (int i = 0; i < 70; i++) more.push_back("/pub/many/" + std::to_string(i) + ".tap|0|8|Tape image");
    std::string record = catalogue_record("123|1984|Elite|Elite II|Acornsoft|A03,ZX-Spectrum 48K|8.5|7Arcade Game: Action|#Space#Trade", more);
    record.pop_back();   // as the loader leaves it: the last LF cut

    zxdb_entry e;
    zxdb_entry_parse(&e, record.c_str());
    ASSERT_FALSE(zxdb_entry_empty(&e));
    // The text must still equal the whole record although the fields read as separate strings, so
    // splitting may not put terminators into e.text itself.
    EXPECT_EQ(std::string(e.text), record);
    const char *fields[] = {"123", "1984", "Elite", "Elite II", "Acornsoft", "A03,ZX-Spectrum 48K", "8.5",
                            "7Arcade Game: Action", "#Space#Trade"};
    for (int i = 0; i < ZXDB_FIELDS; i++) EXPECT_STREQ(e.field[i], fields[i]) << i;
    EXPECT_STREQ(e.author[0], "CIan Bell");
    EXPECT_STREQ(e.author[1], "DDavid Braben");
    EXPECT_STREQ(e.author[2], "MM. Usic");
    EXPECT_EQ(e.author[3], nullptr);
    const char *files[] = {"/files.example.org/elite.tap|0|8|Tape image", "/files.example.org/elite.z80|0|10|Snapshot image",
                           "/x/manual.txt|0|28|Instructions", "/x/link.html|0|0|Remote link", "/x/map.png|2|31|Game map",
                           "/pub/many/0.tap|0|8|Tape image"};
    for (int i = 0; i < 6; i++) EXPECT_STREQ(e.file[i], files[i]) << i;
    // 64 lines at most: the first that pass the kind test.
    EXPECT_STREQ(e.file[63], "/pub/many/58.tap|0|8|Tape image");
    zxdb_entry_free(&e);
    EXPECT_EQ(e.text, nullptr);
    EXPECT_TRUE(zxdb_entry_empty(&e));
}

TEST(CatalogueEntry, FieldEdges)
{
    // Null and "" are different results here. A field the line is too short to reach is null, an
    // alias between two bars is "", and an empty last field gives null tags. The last row offers
    // seventeen authors and expects sixteen, so the surplus name is dropped and not written past
    // the table.
    const struct {
        const char *record;
        const char *tags;       // NULL: no tags field
        const char *alias;
        int files;
        int authors;
    } cases[] = {
        {"1|1984|T|A|P|M|R|G|#x\r", "#x", "A", 0, 0},
        {"1|1984|T|||M|||\r", NULL, "", 0, 0},               // ends with '|': no tags field
        {"1|1984|T\r", NULL, NULL, 0, 0},                     // short line: missing fields
        {"1|1984|T||||||\r\n/a.tap|0|8|Tape image\r", NULL, "", 1, 0},
        {"1|1984|T||||||\r\n@Ax@By\r\n/a.tap|0|8|Tape image\r\n/b.tap|0|8|Tape image\r", NULL, "", 2, 2},
        {"1|1984|T||||||\r\n@Ax\r", NULL, "", 0, 1},         // an author line and no files
        {"1|1984|T||||||\r\nnoise|0|8|Tape image\r\n/b.tap|0|8|Tape image\r", NULL, "", 2, 0},
        {"1|1984|T||||||\r\n@" "A1@B2@C3@D4@E5@F6@G7@H8@I9@J10@K11@L12@M13@N14@O15@P16@Q17\r", NULL, "", 0, 16},
    };
    for (const auto &c : cases) {
        zxdb_entry e;
        zxdb_entry_parse(&e, c.record);
        EXPECT_STREQ(e.field[ZXDB_F_TITLE], "T") << c.record;
        if (c.tags) EXPECT_STREQ(e.field[ZXDB_F_TAGS], c.tags) << c.record;
        else EXPECT_EQ(e.field[ZXDB_F_TAGS], nullptr) << c.record;
        if (c.alias) EXPECT_STREQ(e.field[ZXDB_F_ALIAS], c.alias) << c.record;
        else EXPECT_EQ(e.field[ZXDB_F_ALIAS], nullptr) << c.record;
        // A full table need not have a null slot after its last entry, so both loops also stop at
        // the table's size.
        int files = 0, authors = 0;
        while (files < ZXDB_FILES && e.file[files]) files++;
        while (authors < ZXDB_AUTHORS && e.author[authors]) authors++;
        EXPECT_EQ(files, c.files) << c.record;
        EXPECT_EQ(authors, c.authors) << c.record;
        zxdb_entry_free(&e);
    }
    zxdb_entry e;
    // The result of the parse goes straight into the emptiness test, so even null input has to
    // yield an entry that can be examined.
    EXPECT_TRUE(zxdb_entry_empty(zxdb_entry_parse(&e, NULL)));
    EXPECT_TRUE(zxdb_entry_empty(zxdb_entry_parse(&e, "\r\n\r\n")));
    zxdb_entry_free(&e);
}

TEST(CatalogueEntry, PatternsMadeOfFileNames)
{
    // Words are joined with '*', and a break is also made where lower case meets a capital or a
    // digit: "SomeTitle2" becomes SOME*TITLE*2. An article after a comma moves to the front. In
    // pass 1 the space, dash and space of " - " give three stars, while pass 2 drops what follows
    // the dash. A byte above 127 empties the pattern even when it stands in the folder part.
    const struct {
        const char *name;
        int pass;
        const char *pattern;
    } cases[] = {
        {"Some Title.tap", 1, "SOME*TITLE"},
        {"SomeTitle2.tzx", 1, "SOME*TITLE*2"},
        {"Some Title (1984)(Publisher)[a].tap", 1, "SOME*TITLE"},
        {"Addams Family, The.tap", 1, "THE*ADDAMS*FAMILY"},
        {"Ciudad, La.tzx", 1, "LA*CIUDAD"},
        {"Pirata, O.tap", 1, "O*PIRATA"},
        {"Some Title 128K.z80", 1, "SOME*TITLE*"},
        {"Some Title 48.sna", 1, "SOME*TITLE*"},
        {"Some Title - Part Two.tap", 1, "SOME*TITLE***PART*TWO"},
        {"Some Title - Part Two.tap", 2, "SOME*TITLE"},
        {"Title 2-1.tap", 2, "TITLE*2"},
        {"Title 2-1.tap", 1, "TITLE*2*1"},
        {"Hobbit: Part 2.tap", 1, "HOBBIT*"},
        {"Hobbit: Part 2.tap", 2, "HOBBIT"},
        {"game.tap.zip", 1, "GAME"},
        {"game.gz", 1, "GAME"},
        {"/games/sub\\Jet  Set   Willy .tap", 1, "JET*SET*WILLY"},
        {"Knight Lore Side A.tzx", 1, "KNIGHT*LORE"},
        {"Elite Tape 1.tzx", 1, "ELITE"},
        {"Mr. Do!.tap", 1, "MR.*DO!"},
        {"Some_Title.tap", 1, "SOME*TITLE"},
        {"Rock'n Roll & More.tap", 1, "ROCK'N*ROLL*&*MORE"},
        {"/J\xC3\xB6gos/Some Title.tap", 1, ""},
    };
    for (const auto &c : cases) EXPECT_STREQ(zxdb_name_pattern(c.name, c.pass), c.pattern) << c.name << " pass " << c.pass;
}

// The records are chosen to collide: 10 is a prefix of 11, 14 and 15 share a title, 16 has its
// title as alias too, and 17 to 19 differ in publisher and rating. Adding a record with a similar
// title can turn a unique match below into an ambiguous one.
const std::string kCatalogue =
    catalogue_record("4424|1986|Spectrum Rom|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("10|1984|Some Title|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("11|1984|Some Title 2|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("12|1985|Other Game II|||A05,ZX-Spectrum 128K|||") +
    catalogue_record("13|1986|The Addams Family|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("14|1986|Twin|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("15|1987|Twin|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("16|1987|Beta Quest|Beta Quest||A03,ZX-Spectrum 48K|||") +
    catalogue_record("17|1988|Rank Me|||A03,ZX-Spectrum 48K|9.5||") +
    catalogue_record("18|1988|Rank Me||Pub|A03,ZX-Spectrum 48K|3.2||") +
    catalogue_record("19|1988|Rank Me||Pub|A03,ZX-Spectrum 48K|3.25||") +
    catalogue_record("20|1989|Title 2|||A03,ZX-Spectrum 48K|||") +
    catalogue_record("21|1989|Mega Sequel|||A03,ZX-Spectrum 48K|||");

TEST_F(CatalogueTest, LookupRules)
{
    ASSERT_TRUE(catalogue_use(kCatalogue));
    // A reference reads the digits straight after the first '#', so "#4424#10" means entry 4424
    // and not entry 10, and trailing letters are ignored. A reference that names no record gives
    // no entry, just like an ambiguous title.
    const struct {
        const char *name;
        const char *id;   // "" for none
    } cases[] = {
        {"#4424", "4424"},
        {"#4424#10", "4424"},
        {"#4424x", "4424"},
        {"#70000", ""},
        {"#99999999999999999999999", ""},
        {"#", ""},
        {"#x", ""},
        {"Some Title.tap", "10"},             // not "Some Title 2"
        {"games/Some Title.tap.zip", "10"},
        {"OtherGame2.tap", "12"},             // "*2" tried as "* II"
        {"Addams Family, The.tap", "13"},
        {"Twin.tap", ""},                     // two records share the title
        {"Beta Quest.tap", "16"},             // title and alias of one record
        {"Rank Me.tap", ""},                  // three records, no best taken
        {"Mega Sequel - The Return.tap", "21"},  // the second pass cuts at " - "
        {"Title 2-1.tap", "20"},
        {"/J\xC3\xB6gos/Some Title.tap", ""}, // a byte above 127 anywhere
        {"", ""},
    };
    for (const auto &c : cases) EXPECT_EQ(lookup_id(c.name), c.id) << c.name;

    // Ranking with take_best: a publisher first, then the higher rating.
    zxdb_entry e;
    zxdb_lookup(&e, "Rank Me.tap", 1);
    ASSERT_FALSE(zxdb_entry_empty(&e));
    // Record 17 has the best rating, 9.5, but no publisher, so it loses to both others. Between
    // those, 3.25 must beat 3.2, which a comparison cut to one decimal would miss.
    EXPECT_STREQ(e.field[ZXDB_F_ID], "19");
    zxdb_entry_free(&e);
    // Every pattern except references is logged.
    EXPECT_NE(log().find("SOME*TITLE\n"), std::string::npos);
    // The newline in the search text ties it to the end of a logged line, so a longer pattern such
    // as SOME*TITLE*2 could not satisfy the check above.
    EXPECT_EQ(log().find("#4424\n"), std::string::npos);
}

TEST(CatalogueEntry, ModelOfTheMachineField)
{
    // The code before the comma is not enough by itself: "A03" without a name gives 0. Its letter
    // does not matter, as X03 still gives 48. Where two memory sizes are named the larger one
    // counts, so 16K/48K gives 48 and 48K/128K gives 128.
    const struct {
        const char *machine;
        int model;
    } cases[] = {
        {"A01,ZX-Spectrum 16K", 16},          {"A02,ZX-Spectrum 16K/48K", 48},  {"A03,ZX-Spectrum 48K", 48},
        {"A04,ZX-Spectrum 48K/128K", 128},    {"A05,ZX-Spectrum 128K", 128},    {"A07,ZX-Spectrum 128 +2", 200},
        {"A08,ZX-Spectrum 128 +3", 300},      {"A09,ZX-Spectrum 128 +2A/+3", 300}, {"A010,ZX-Spectrum 128 +2B", 210},
        {"A014,Pentagon 128", 129},           {"X03,ZX-Spectrum 48K", 48},      {"A099,Something Else", 0},
        {"A03", 0},                           {"", 0},
    };
    for (const auto &c : cases) {
        // The machine is the sixth field, so the three bars after the title leave alias and
        // publisher empty.
        std::string record = std::string("1|1984|T|||") + c.machine + "|||\r";
        zxdb_entry e;
        zxdb_entry_parse(&e, record.c_str());
        EXPECT_EQ(zxdb_entry_model(&e), c.model) << c.machine;
        zxdb_entry_free(&e);
    }
    // An entry that was never parsed has null field pointers, and the model lookup has to answer 0
    // without reading through them.
    zxdb_entry empty = {};
    EXPECT_EQ(zxdb_entry_model(&empty), 0);
}

}  // namespace

// Text utilities: ring, UTF-8, transliteration, search and replace, hashes.
#include <gtest/gtest.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <thread>

#include "host/text.h"

// The count is relative to the first call, so the slot the ring has reached when the test starts
// does not matter. A pointer from tmp_format is only borrowed: once the ring has gone round, the
// same buffer holds other text, so a caller must copy what it needs for longer.
TEST(TextRing, SlotIsReusedAfter1024Calls)
{
    char *first = tmp_format("first %d", 1);
    for (int i = 0; i < TMP_RING_SLOTS - 1; i++) tmp_format("filler %d", i);
    EXPECT_STREQ(first, "first 1");  // still valid after 1,023 further calls
    char *again = tmp_format("later");  // the 1,025th call takes the first slot
    EXPECT_EQ(again, first);
    EXPECT_STREQ(first, "later");
}

TEST(TextRing, GrowsForLongTextAndGivesScratchBuffers)
{
    std::string big(100000, 'x');
    EXPECT_EQ(std::string(tmp_format("%s!", big.c_str())), big + "!");
    // Width 7 with precision 0 prints no characters of the argument and pads with seven spaces,
    // which gives a buffer of a chosen length.
    char *spaces = tmp_format("%*.s", 7, "");
    EXPECT_STREQ(spaces, "       ");
    // The size_t cast matters: variadic arguments are not converted to match the format, so a
    // plain int under %zu would be undefined.
    EXPECT_STREQ(tmp_format("%d %s %zu %lld", -5, "ab", (size_t)7, 1ll << 40), "-5 ab 7 1099511627776");
}

TEST(TextRing, EachThreadHasItsOwnRing)
{
    char *mine = tmp_format("main thread");
    char *theirs_first = nullptr;
    // The worker makes 3,001 calls, almost three times round a ring of 1,024 slots. If the threads
    // shared one ring, the main thread's text would be overwritten.
    std::thread worker([&] {
        theirs_first = tmp_format("worker");
        for (int i = 0; i < 3000; i++) tmp_format("worker %d", i);
    });
    // The join must come before theirs_first is read, since the worker writes it through a
    // captured reference. Afterwards only the address is compared, not the worker's text.
    worker.join();
    EXPECT_STREQ(mine, "main thread");
    EXPECT_NE(theirs_first, mine);
}

TEST(TextTransliterate, Examples)
{
    // Some literals are split, as in "\x9F" "e", because a hex escape takes in every hex digit
    // that follows; unsplit, the letter e would become part of the escape.
    struct {
        const char *in, *out;
    } cases[] = {
        {"\xC3\x84rger", "eArger"},                   // Ärger
        {"Stra\xC3\x9F" "e", "Strasse"},               // Straße
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA", "Lodz"},      // Łódź
        {"\xC3\x9E\xC3\x90\xC3\xBE", "hThDht"},        // ÞÐþ: two letters in the stored order
        {"plain ASCII 123", "plain ASCII 123"},
        {"a\xC3\x97" "b\xC5\x92", "a\xC3\x97" "b\xC5\x92"},  // × and Œ have no entry
        {"\xE1\xBB\xB3\xE1\xBB\xB2", "yY"},            // U+1EF3, U+1EF2: the table's end
        {"\xE2\x82\xAC", "\xE2\x82\xAC"},              // beyond the table: copied
        {"ab\x80" "cd", "ab"},                         // invalid lead byte ends the output
        {"ab\xC0\x80" "cd", "ab"},                     // encoded NUL ends it too
        {"x\xE1\xBB", "x"},                            // cut-short tail: nothing past the end
    };
    for (auto &c : cases) EXPECT_STREQ(text_to_ascii(c.in), c.out) << c.in;
}

TEST(TextTransliterate, TableHoldsExactlyTheListedEntries)
{
    int filled = 0;
    // An entry counts as filled when its first byte is not zero. Code points without an entry hold
    // an empty string, and text_to_ascii copies those characters through unchanged.
    for (int cp = 0; cp < ASCII_TABLE_SIZE; cp++) filled += ascii_table[cp][0] != 0;
    EXPECT_EQ(filled, 208);
    EXPECT_STREQ(ascii_table[0x00C4], "eA");
    EXPECT_STREQ(ascii_table[0x00D7], "");
    EXPECT_STREQ(ascii_table[0x0139], "L");
    EXPECT_STREQ(ascii_table[0x013E], "l");
    EXPECT_STREQ(ascii_table[0x0176], "Y");
    EXPECT_STREQ(ascii_table[0x0177], "y");
    EXPECT_STREQ(ascii_table[0x0178], "Y");
    EXPECT_STREQ(ascii_table[0x017E], "z");
    EXPECT_STREQ(ascii_table[0x0152], "");
    EXPECT_STREQ(ascii_table['A'], "");
}

TEST(TextUtf8, RepairTakesBadTextAsLatin1)
{
    const char *good = "M\xC3\xBCller";
    EXPECT_EQ(text_valid_utf8(good), good);  // the same pointer
    // One bad byte makes the whole string count as Latin-1, so each byte from 0x80 up becomes two.
    // For 0xFC the top two bits give 0xC3 and the low six bits give 0xBC.
    EXPECT_STREQ(text_valid_utf8("M\xFCller"), "M\xC3\xBCller");
    EXPECT_STREQ(text_valid_utf8("a\xC0\x80"), "a\xC3\x80\xC2\x80");  // encoded NUL
    EXPECT_STREQ(text_valid_utf8("caf\xC3"), "caf\xC3\x83");           // cut short
    EXPECT_STREQ(text_valid_utf8("\xFF"), "\xC3\xBF");
}

TEST(TextUtf8, DecodeAndEncode)
{
    // Starts at a value no decode here produces, so a call that failed to write cp would show.
    uint32_t cp = 99;
    const char *s = "\xE2\x82\xAC!";
    // Three bytes carry the bits: 2 << 12, plus 2 << 6, plus 0x2C, makes 0x20AC.
    const char *next = utf8_decode_at(s, &cp);
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_EQ(next, s + 3);
    const char *bad = "\x90x";
    // A loop built on utf8_decode_at must handle this case itself, or it would stay on the bad
    // byte for ever. utf8_decode_next steps over it.
    EXPECT_EQ(utf8_decode_at(bad, &cp), bad);  // invalid lead: no advance
    EXPECT_EQ(cp, 0u);
    const char *cursor = bad;
    EXPECT_EQ(utf8_decode_next(&cursor), 0u);  // ...but the cursor moves on
    EXPECT_EQ(cursor, bad + 1);
    EXPECT_EQ(utf8_decode_next(&cursor), (uint32_t)'x');
    // The lead byte promises four bytes but only two are there. The cursor must not pass the
    // terminator, or the next call would read beyond the string.
    const char *cut = "\xF0\x9F";
    cursor = cut;
    EXPECT_EQ(utf8_decode_next(&cursor), 0u);
    EXPECT_EQ(cursor, cut + 2);  // stops at the terminator

    struct {
        uint32_t cp;
        const char *utf8;
    } enc[] = {{'A', "A"}, {0xE9, "\xC3\xA9"}, {0x20AC, "\xE2\x82\xAC"}, {0x1F600, "\xF0\x9F\x98\x80"}};
    for (auto &e : enc) EXPECT_STREQ(utf8_encode_cp(e.cp), e.utf8);
}

TEST(TextUtf8, Utf16RoundTrip)
{
    const char *text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A é € 😀
    char16_t *wide = utf8_to_wide_tmp(text);
    // U+1F600 needs a surrogate pair. Less 0x10000 it is 0xF600; the upper ten bits, 0x3D, give
    // 0xD83D and the lower ten, 0x200, give 0xDE00.
    const char16_t expect[] = {u'A', 0xE9, 0x20AC, 0xD83D, 0xDE00, 0};
    for (int i = 0; i < 6; i++) EXPECT_EQ(wide[i], expect[i]) << i;
    EXPECT_STREQ(wide_to_utf8_tmp(wide), text);
    EXPECT_EQ(utf8_to_wide_tmp(nullptr), nullptr);
    EXPECT_EQ(wide_to_utf8_tmp(nullptr), nullptr);
    // A high surrogate with no partner becomes U+FFFD, and the x after it is kept rather than
    // swallowed as the missing half.
    const char16_t lone[] = {0xD800, u'x', 0};
    EXPECT_STREQ(wide_to_utf8_tmp(lone), "\xEF\xBF\xBDx");
}

TEST(TextReplace, Table)
{
    struct {
        const char *text, *pattern, *replacement, *result;  // result NULL: refused, text unchanged
    } cases[] = {
        {"a--b", "--", "-", "a-b"},
        {"----", "--", "-", "--"},  // one pass: callers repeat it
        {"2:3:4", ":", "-", "2-3-4"},
        {"xabcxabc", "abc", "", "xx"},
        {"aaaa", "a", "", ""},
        {"hello", "zz", "y", "hello"},
        {"abc", "", "", "abc"},     // empty pattern: unchanged, no endless loop
        {"abc", "", "x", nullptr},  // still longer than the pattern
        {"abc", "b", "xy", nullptr},
        {"", "a", "b", ""},
    };
    for (auto &c : cases) {
        // The replacement is done in place, so each case needs a fresh writable copy. A
        // replacement longer than its pattern is refused, which means the text never outgrows its
        // buffer.
        char buf[32];
        strcpy(buf, c.text);
        char *r = text_replace(buf, c.pattern, c.replacement);
        if (c.result) {
            EXPECT_EQ(r, buf) << c.text << " " << c.pattern;
            EXPECT_STREQ(buf, c.result) << c.text << " " << c.pattern;
        } else {
            EXPECT_EQ(r, nullptr) << c.text << " " << c.pattern;
            EXPECT_STREQ(buf, c.text);
        }
    }
}

TEST(TextSearch, NocaseAndCompare)
{
    const char *t = "Games/Manic.TAP";
    EXPECT_EQ(text_begins_nocase(t, "games/"), t);
    EXPECT_EQ(text_begins_nocase(t, "gamesx"), nullptr);
    EXPECT_EQ(text_find_nocase(t, "manic"), t + 6);
    EXPECT_EQ(text_find_nocase(t, "zzz"), nullptr);
    // The result points at the suffix inside the text: 15 characters less the 4 of ".tap" gives
    // offset 11.
    EXPECT_EQ(text_ends_nocase(t, ".tap"), t + 11);
    EXPECT_EQ(text_ends_nocase(t, ".tzx"), nullptr);
    // The text is shorter than the suffix, so the comparison must not begin before the start of
    // the text.
    EXPECT_EQ(text_ends_nocase("ap", ".tap"), nullptr);
    // Only ASCII folds: é and É differ.
    EXPECT_EQ(text_find_nocase("\xC3\xA9", "\xC3\x89"), nullptr);

    const char *words[] = {"b", "\xC3\xA9", "ab", "a", "abc"};
    qsort(words, 5, sizeof *words, text_compare);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[1], "ab");
    EXPECT_STREQ(words[2], "abc");
    EXPECT_STREQ(words[3], "b");
    EXPECT_STREQ(words[4], "\xC3\xA9");  // unsigned bytes: after ASCII
    // Length is counted in bytes, so é takes two and ranks with "ab", ahead of the three-byte
    // "abc". Between those two equal lengths, "ab" comes first by byte value.
    qsort(words, 5, sizeof *words, text_compare_len);
    EXPECT_STREQ(words[0], "a");
    EXPECT_STREQ(words[1], "b");
    EXPECT_STREQ(words[2], "ab");
    EXPECT_STREQ(words[3], "\xC3\xA9");
    EXPECT_STREQ(words[4], "abc");
}

TEST(TextSearch, TokensAndCounts)
{
    char line[] = "a,b;;c";
    char *cursor = line;
    EXPECT_STREQ(text_token(&cursor, ",;"), "a");
    EXPECT_STREQ(text_token(&cursor, ",;"), "b");
    // Two separators in a row enclose an empty token; they are not merged. The end of the line is
    // reported by a null pointer, so callers must not stop at an empty string.
    EXPECT_STREQ(text_token(&cursor, ",;"), "");
    EXPECT_STREQ(text_token(&cursor, ",;"), "c");
    EXPECT_EQ(text_token(&cursor, ",;"), nullptr);
    EXPECT_EQ(text_token(nullptr, ","), nullptr);
    EXPECT_EQ(text_count_char("a/b/c/", '/'), 3);
}

TEST(TextArgs, OptionLookup)
{
    // An empty result means the option is present without a value, while null means it is absent.
    // The name has to end at the argument's end or at '=', so --fpsx does not count as --fps.
    struct {
        const char *arg, *option, *result;
    } cases[] = {
        {"--fps=50", "--fps", "50"}, {"--fps", "--fps", ""},   {"--fpsx", "--fps", nullptr},
        {"fps", "--fps", nullptr},   {"--FPS=7", "--fps", "7"}, {"--help", "-h", nullptr},
        {"-h", "-h", ""},            {"--zoom=", "--zoom", ""},
    };
    for (auto &c : cases) {
        char *argv[] = {(char *)"vorlunex", (char *)c.arg, nullptr};
        arg_init(2, argv);
        const char *r = arg_option(c.option);
        if (c.result) {
            ASSERT_NE(r, nullptr) << c.arg;
            EXPECT_STREQ(r, c.result) << c.arg;
        } else {
            EXPECT_EQ(r, nullptr) << c.arg;
        }
    }
    char *argv[] = {(char *)"vorlunex", (char *)"--fpsx", (char *)"--fps=1", (char *)"--fps=2", nullptr};
    arg_init(4, argv);
    EXPECT_STREQ(arg_option("--fps"), "1");  // the first that qualifies decides
    // Resets the arguments before the local argv array goes out of scope, so later lookups do not
    // depend on it.
    arg_init(0, nullptr);
}

TEST(TextHash, Fnv1a64)
{
    // With no bytes to mix in, the hash is simply FNV's 64-bit starting value.
    EXPECT_EQ(hash_fnv1a64("", 0), 0xcbf29ce484222325ull);
    EXPECT_EQ(hash_fnv1a64("a", 1), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(hash_fnv1a64("foobar", 6), 0x85944171f73967e8ull);
}

TEST(TextHash, Crc32MatchesZlibWholeAndInPieces)
{
    const char *check = "123456789";
    EXPECT_EQ(crc32_update(0, check, 9), 0xCBF43926u);
    // The result of one call is the starting value of the next. Splits 0 and 9 also cover an empty
    // first and last piece.
    for (size_t split = 0; split <= 9; split++) {
        EXPECT_EQ(crc32_update(crc32_update(0, check, split), check + split, 9 - split), 0xCBF43926u) << split;
    }
    uint8_t data[4099];
    // i * 131 alone would repeat every 256 bytes; adding i >> 7 breaks that period.
    for (size_t i = 0; i < sizeof data; i++) data[i] = (uint8_t)(i * 131 + (i >> 7));
    uint32_t zlib_crc = (uint32_t)crc32(0, data, sizeof data);
    EXPECT_EQ(crc32_update(0, data, sizeof data), zlib_crc);
    uint32_t c = 0;
    // The step runs 1, 4, 13, 6, 2 and so on, staying between 1 and 17, so pieces start at many
    // different alignments. The last piece is cut to what remains.
    for (size_t at = 0, step = 1; at < sizeof data; at += step, step = step * 3 % 17 + 1) {
        size_t n = at + step > sizeof data ? sizeof data - at : step;
        c = crc32_update(c, data + at, n);
    }
    EXPECT_EQ(c, zlib_crc);
    EXPECT_EQ(crc32_update(0x1234, data, 0), 0x1234u);
    // Null data discards the running value and returns 0, unlike a zero length, which keeps it.
    EXPECT_EQ(crc32_update(0x1234, nullptr, 5), 0u);
}

TEST(TextBytes, MemFind)
{
    const char buf[] = "abcabd\0xyz";
    // Leaves out the literal's own terminator but counts the embedded NUL, giving 10 bytes.
    size_t n = sizeof buf - 1;
    EXPECT_EQ(mem_find(buf, n, "abd", 3), buf + 3);
    EXPECT_EQ(mem_find_text(buf, n, "xyz"), buf + 7);  // past an embedded NUL
    EXPECT_EQ(mem_find(buf, n, "yzz", 3), nullptr);   // would run past the end
    // An empty pattern finds nothing here, whereas strstr would return the start of the text.
    EXPECT_EQ(mem_find(buf, n, "a", 0), nullptr);
    EXPECT_EQ(mem_find(buf, 0, "a", 1), nullptr);
    EXPECT_EQ(mem_find(nullptr, n, "a", 1), nullptr);
    EXPECT_EQ(mem_find("ab", 2, "abc", 3), nullptr);
    uint32_t words[4] = {1, 2, 3, 4};
    // The count is in 32-bit words, not bytes, and follows the value. A negative count writes
    // nothing.
    fill_u32(words, 9, 3);
    EXPECT_EQ(words[2], 9u);
    EXPECT_EQ(words[3], 4u);
    fill_u32(words, 0, -1);
    EXPECT_EQ(words[0], 9u);
}

TEST(TextBytes, Rc4KnownVectorAndCopy)
{
    const uint8_t expect[] = {0xBB, 0xF3, 0x16, 0xE8, 0xD9, 0x40, 0xAF, 0x0A, 0xD3};
    uint8_t out[9];
    rc4_crypt(out, "Plaintext", 9, "Key");
    EXPECT_EQ(memcmp(out, expect, 9), 0);
    // RC4 XORs the data with a key stream, so the same call with the same key decrypts. Without a
    // key the bytes are copied unchanged.
    rc4_crypt(out, out, 9, "Key");  // in place, back again
    EXPECT_EQ(memcmp(out, "Plaintext", 9), 0);
    rc4_crypt(out, "abcdefghi", 9, nullptr);
    EXPECT_EQ(memcmp(out, "abcdefghi", 9), 0);
}

TEST(TextBytes, MaskMorphology)
{
    // A ring with a hole, 5 x 5.
    uint8_t ring[25] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 1, 0, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0};
    uint8_t m[25];
    memcpy(m, ring, 25);
    // Cells are numbered row * 5 + column, so 12 is the hole in the middle and 0 a corner.
    // Background that reaches the edge is not a hole and stays 0.
    mask_fill_holes(m, 5, 5);
    EXPECT_EQ(m[12], 1);
    EXPECT_EQ(m[0], 0);
    memcpy(m, ring, 25);
    mask_close(m, 5, 5);
    EXPECT_EQ(m[12], 1);
    memcpy(m, ring, 25);
    // Corner 0 touches the ring only diagonally, at cell 6, so filling all 25 cells shows that all
    // eight neighbours count.
    mask_dilate(m, 5, 5);
    for (int i = 0; i < 25; i++) EXPECT_EQ(m[i], 1) << i;
    mask_erode(m, 5, 5);  // the border counts as background
    EXPECT_EQ(m[0], 0);
    EXPECT_EQ(m[6], 1);
    memcpy(m, ring, 25);
    mask_fill_holes(m, 5, 5);
    mask_boundary(m, 5, 5);  // the filled square's outline: the ring again
    EXPECT_EQ(memcmp(m, ring, 25), 0);
}

TEST(TextColour, AverageAndHsv)
{
    // Each of the lower three bytes is averaged and rounded down: FF with 00 gives 7F, and 80 with
    // FF gives BF. The top byte comes out as FF whatever the inputs hold, here 00 and 7F.
    EXPECT_EQ(rgba_average(0x00FF0080u, 0x7F0000FFu), 0xFF7F00BFu);
    struct {
        // Hue is stored in steps of two degrees so that it fits a byte: magenta at 300 degrees is
        // 150. Greys have no hue, and theirs is 0.
        uint8_t rgb[3], hsv[3];
    } cases[] = {
        {{255, 0, 0}, {0, 255, 255}},   {{0, 255, 0}, {60, 255, 255}}, {{0, 0, 255}, {120, 255, 255}},
        {{255, 0, 255}, {150, 255, 255}}, {{0, 0, 0}, {0, 0, 0}},      {{128, 128, 128}, {0, 0, 128}},
    };
    for (auto &c : cases) {
        uint8_t hsv[3], rgb[3];
        rgb_to_hsv(c.rgb, hsv);
        EXPECT_EQ(hsv[0], c.hsv[0]);
        EXPECT_EQ(hsv[1], c.hsv[1]);
        EXPECT_EQ(hsv[2], c.hsv[2]);
        hsv_to_rgb(hsv, rgb);
        // Whole-number HSV loses some precision, so the way back may be off by one.
        for (int i = 0; i < 3; i++) EXPECT_NEAR(rgb[i], c.rgb[i], 1);
    }
}

// The tape readers: a generated file per case and the records it must give.
#include <gtest/gtest.h>
#include <zlib.h>

#include "media/csw.h"
#include "media/pzx.h"
#include "media/tap.h"
#include "media/tzx.h"
#include "host/log.h"
#include "tape_fixture.h"

// Builds TZX, PZX, CSW and TAP images in memory, gives them to their readers and compares the
// pulse records left in tape_deck. Small helpers make single blocks, others wrap them in a
// container's header, and runs() turns records into text: duration, repeat count, level digit and
// kind, with x for records repeated. The deck opens with TAPE_LEAD_UNITS records of silence and
// ends in a stop, so many comparisons leave both out. Some tests also check alerts, log text or
// the edges heard on playback. ZX has to be set before loading where a block depends on the model.
class TapeFormats : public ::testing::Test {
protected:
    void SetUp() override
    {
        tape_test_reset();
        ZX = 48;
    }
    void TearDown() override { alert_hook = alert_stderr; }
};

// --- TZX ---------------------------------------------------------------------------

static bytes std_block(uint16_t pause, const bytes &data)
{
    // The pause in milliseconds comes before the data length. Both are 16-bit words, low byte
    // first, so the data has to stay below 65,536 bytes.
    bytes b = {0x10};
    put16(b, pause), put16(b, (uint32_t)data.size());
    append(b, data);
    return b;
}

static bytes tone(uint16_t length, uint16_t pulses)
{
    bytes b = {0x12};
    put16(b, length), put16(b, pulses);
    return b;
}

static bytes text_block(uint8_t id, const char *text)
{
    // The length is a single byte, so the text may have at most 255 characters.
    bytes b = {id, (uint8_t)strlen(text)};
    for (const char *c = text; *c; c++) b.push_back((uint8_t)*c);
    return b;
}

// One TZX body with the model it is read on, the reader's return value and the records it should
// leave.
struct tzx_case {
    const char *name;
    bytes blocks;
    int model;
    int result;
    const char *expected;  // runs() after the leading silence, the final stop left out
};

static std::vector<tzx_case> tzx_cases()
{
    std::vector<tzx_case> t;
    // Pilot tones come out 5 percent longer: 2168 x 1.05 is 2276.4, and the fraction is dropped.
    t.push_back({"pure tone", tone(2168, 3223), 48, 1, "2276*3223 0 l"});
    // A record repeats at most 16,383 times, so 40,000 pulses need two full records and one of
    // 7,234.
    t.push_back({"pure tone of more than 14 bits", tone(100, 40000), 48, 1,
                 "105*16383 0 l x2 | 105*7234 0 l"});
    t.push_back({"pure tone of no pulses", tone(100, 0), 48, 1, ""});
    {
        bytes b = {0x13, 3};
        // Pulses of a sequence keep their exact length, unlike a tone, and one of length 0 still
        // gets a record.
        put16(b, 667), put16(b, 735), put16(b, 0);
        t.push_back({"pulse sequence", b, 48, 1, "667*1 0 n | 735*1 0 n | 0*1 0 n"});
    }
    {
        bytes b = {0x11};
        // In order: pilot pulse, two sync pulses, the 0 and 1 bit pulses, and the number of pilot
        // pulses.
        for (uint32_t v : {1000u, 400u, 500u, 300u, 600u, 20u}) put16(b, v);
        b.push_back(3);  // bits used in the last byte
        put16(b, 2);     // pause
        put24(b, 2);
        // 0x80 gives a 1 and seven 0s. Of 0xE0 only the top three bits count, all of them 1, hence
        // one long pair, seven short and three long. The pause of 2 ms adds two records, of kind o
        // here because no block follows.
        b.push_back(0x80), b.push_back(0xE0);
        t.push_back({"turbo data", b, 48, 1,
                     "1050*20 0 l | 400*1 0 n | 500*1 0 n | 600*2 0 t | 300*2 0 t x7 | 600*2 0 t x3 | "
                     "1*3547 2 o x2"});
    }
    {
        bytes b = {0x14};
        put16(b, 200), put16(b, 400);
        // Two bits are used of the one byte 0x40, a 0 and then a 1, so the other six leave no
        // records. A tone follows, and so the pause is of kind u.
        b.push_back(2), put16(b, 1), put24(b, 1), b.push_back(0x40);
        append(b, tone(100, 1));
        t.push_back({"pure data keeps the used bits", b, 48, 1,
                     "200*2 0 t | 400*2 0 t | 1*3547 2 u | 105*1 0 l"});
    }
    {
        // Direct recording: runs of equal samples merge, the block's pause follows.
        bytes b = {0x15};
        put16(b, 79), put16(b, 2);
        // Four bits of the last byte count, so the samples are 1111 0000 0011: four high, six low
        // and two high. The low run crosses the byte boundary and is still one record.
        b.push_back(4), put24(b, 2), b.push_back(0xF0), b.push_back(0x3F);
        append(b, tone(100, 1));
        t.push_back({"direct recording", b, 48, 1,
                     "79*4 3 L | 79*6 2 L | 79*2 3 L | 1*3547 2 u x2 | 105*1 0 l"});
    }
    {
        // Generalized data: a pilot of one toggling symbol, data of two-pulse
        // symbols on 1 bit each, one of them forced high at its start.
        bytes b = {0x19};
        bytes body;
        put16(body, 0);              // pause
        put32(body, 1);              // TOTP
        body.push_back(1);           // NPP
        body.push_back(1);           // ASP
        put32(body, 3);              // TOTD
        body.push_back(2);           // NPD
        body.push_back(2);           // ASD
        body.push_back(0), put16(body, 2000);          // pilot symbol 0
        body.push_back(0), put16(body, 5);             // symbol 0 x 5
        body.push_back(0), put16(body, 300), put16(body, 300);  // data symbol 0
        body.push_back(3), put16(body, 600), put16(body, 600);  // data symbol 1: high
        // Two data symbols need one bit each, and three symbols are asked for, so only the top
        // three bits are read: symbol 0, symbol 1, symbol 0.
        body.push_back(0x40);        // bits 0 1 0
        // The body is built first because its size stands in front of it.
        put32(b, (uint32_t)body.size());
        append(b, body);
        append(b, tone(100, 1));
        t.push_back({"generalized data", b, 48, 1,
                     "0*1 0 l | 2100*5 0 l | 300*1 0 n | 300*1 3 n | 600*2 0 n | 300*1 0 n | 300*1 1 n | "
                     "105*1 0 l"});
    }
    {
        bytes b = {0x20};
        // A pause of 0 gives a stop, then 50,000 units of 1 ms, so a tape started again has 50
        // seconds before the next block.
        put16(b, 0);
        append(b, tone(100, 1));
        t.push_back({"pause 0 stops and waits", b, 48, 1, "1*3547 2 o | 1*3547 2 u x50000 | 105*1 0 l"});
    }
    {
        bytes b = {0x24};
        put16(b, 3);
        append(b, tone(100, 1));
        b.push_back(0x25);
        t.push_back({"loop of 3", b, 48, 1, "105*1 0 l x3"});
    }
    {
        bytes b = {0x24};
        // A count of 0 must not skip the body, nor wrap round to a huge number of passes.
        put16(b, 0);
        append(b, tone(100, 1));
        b.push_back(0x25);
        b.push_back(0x25);  // unmatched
        append(b, tone(200, 1));
        t.push_back({"loop of 0 plays once, unmatched end ignored", b, 48, 1, "105*1 0 l | 210*1 0 l"});
    }
    {
        bytes b = {0x2A};
        put32(b, 0);
        append(b, tone(100, 1));
        t.push_back({"48K stop on a 48K", b, 48, 1, "1*3547 2 o | 1*3547 2 u x50000 | 105*1 0 l"});
        // Only the stop record depends on the model. The 50 seconds of silence remain on a 128K.
        t.push_back({"48K stop on a 128K", b, 128, 1, "1*3547 2 u x50000 | 105*1 0 l"});
    }
    {
        bytes b = {0x2B};
        put32(b, 1);
        // The level is set by a record of no length, so the block takes no tape time.
        b.push_back(1);
        append(b, tone(100, 2));
        t.push_back({"signal level", b, 48, 1, "0*1 3 n | 105*2 0 l"});
    }
    {
        bytes side = text_block(0x30, "Side B");
        bytes late = tone(100, 1);
        // The tone is block 0 and these four texts are blocks 1 to 4, which makes the side text
        // block 5. There it brings 50 seconds of silence for turning the tape over, while at the
        // very start it brings none.
        for (int i = 0; i < 4; i++) append(late, text_block(0x30, "info"));
        append(late, side);
        append(late, tone(100, 1));
        t.push_back({"text naming a side as block 5", late, 48, 1, "105*1 0 l | 1*3547 2 u x50000 | 105*1 0 l"});
        bytes early = side;
        append(early, tone(100, 1));
        t.push_back({"text naming a side as block 0", early, 48, 1, "105*1 0 l"});
    }
    {
        bytes b = std_block(1000, bytes{0xFF, 0x80, 0x01, 0x02});
        // Of four data bytes 0xFF and 0x80 remain: nine 1 bits, then seven 0 bits. The pause still
        // follows in full.
        b.resize(b.size() - 2);  // the file ends inside the block
        t.push_back({"standard block cut short", b, 48, 1,
                     "2276*3223 0 l | 667*1 0 n | 735*1 0 n | 1710*2 0 t x9 | 855*2 0 t x7 | 1*3547 2 o x1000"});
    }
    // The expected text is empty, not null, so the deck is compared here too: nothing may stand
    // between the lead silence and the final stop.
    t.push_back({"unknown block", bytes{0x4B, 0, 0, 0, 0}, 48, 0, ""});
    return t;
}

TEST_F(TapeFormats, TzxBlocksGiveTheirRecords)
{
    for (const tzx_case &c : tzx_cases()) {
        SCOPED_TRACE(c.name);
        // Set before the load, since the 48K stop is decided while the file is read.
        ZX = c.model;
        bytes file = tzx_file(c.blocks);
        EXPECT_EQ(tape_load_tzx(file.data(), file.size()), c.result);
        if (!c.expected) continue;
        EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), c.expected);
        EXPECT_EQ(tape_deck.pulses[tape_deck.count - 1].kind, 'o');
    }
}

TEST_F(TapeFormats, TzxProgramHeaderHasNoPauseAndALaterOneALongSilence)
{
    // Flag, 17 header bytes and parity make the 19 bytes of a standard header block.
    bytes hb = {0};
    append(hb, header_payload(0, "prog", 10, 10, 10));
    hb.push_back(0);  // parity
    bytes first = std_block(1000, hb);
    append(first, std_block(700, bytes{0xFF, 1, 2}));
    bytes file = tzx_file(first);
    ASSERT_EQ(tape_load_tzx(file.data(), file.size()), 1);
    // Header: pilot, syncs, 19 x 8 bits; then at once the data block's pilot.
    EXPECT_EQ(tape_deck.pulses[100 + 3 + 152].kind, 'l');
    EXPECT_EQ(tape_repeat(tape_deck.pulses[100 + 3 + 152]), 3223u);
    EXPECT_EQ(tape_deck.stops, 1);

    // A second program header far into the file waits 50 seconds before it.
    bytes blocks = first;
    append(blocks, std_block(1000, bytes(4000, 0xFF)));
    append(blocks, std_block(1000, hb));
    file = tzx_file(blocks);
    ASSERT_EQ(tape_load_tzx(file.data(), file.size()), 1);
    std::string all = runs(0);
    // The 51,000 units are the 1,000 ms pause of the block before and the 50 seconds added in
    // front of the header. The pilot of 8,063 pulses shows that a header comes next.
    EXPECT_NE(all.find("1*3547 2 u x51000 | 2276*8063 0 l"), std::string::npos) << all.substr(0, 200);
}

TEST_F(TapeFormats, TzxOfTenBytesIsAnEmptyTape)
{
    bytes file = tzx_file({});
    ASSERT_EQ(tape_load_tzx(file.data(), file.size()), 1);
    // The signature and version alone are a valid file that leaves just the lead silence and the
    // final stop.
    EXPECT_EQ(tape_deck.count, TAPE_LEAD_UNITS + 1);
    bytes notzx = {'Z', 'X', 'T', 'a', 'p', 'e', '?', 0x1A, 1, 20};
    EXPECT_EQ(tape_load_tzx(notzx.data(), notzx.size()), 0);
}

TEST_F(TapeFormats, TzxMessageAndOddSymbolWidthAlert)
{
    // The percent sign in the message must reach the alert as it is, so the text may not be used
    // as a format string.
    bytes b = {0x31, 5, 4, 'H', 'i', '%', 's'};
    bytes g = {0x19};
    bytes body;
    put16(body, 0), put32(body, 0), body.push_back(0), body.push_back(0);
    // Four symbols need two bits each, so 0xC0 selects symbol 3. Such a width is reported, but the
    // load still succeeds.
    put32(body, 1), body.push_back(1), body.push_back(4);  // ASD 4: 2-bit symbols
    for (int s = 0; s < 4; s++) body.push_back(0), put16(body, 100 * (s + 1));
    body.push_back(0xC0);
    put32(g, (uint32_t)body.size());
    append(g, body);
    append(b, g);
    bytes file = tzx_file(b);
    ASSERT_EQ(tape_load_tzx(file.data(), file.size()), 1);
    EXPECT_EQ(alerts_seen, "Warning: Hi%s\nWarning: Report this tape: TZX block $19 not fully supported.\n");
}

// Runs of equal pulses merge into few records, so a short block can
// ask for billions of pulses without filling the array: past a bound far above
// any real tape the load is refused, below it the block plays.
TEST_F(TapeFormats, TzxRunawayGeneralizedPilotIsRefused)
{
    // Each run repeats a symbol of two equal pulses 65,535 times, which makes 131,070 pulses from
    // three bytes. A hundred runs come to about 13 million pulses and still load, 1,100 runs to
    // about 144 million and are refused.
    struct { uint32_t runs; int loads; } cases[] = {{100, 1}, {1100, 0}};
    for (auto &c : cases) {
        bytes body;
        put16(body, 0), put32(body, c.runs), body.push_back(2), body.push_back(1);
        put32(body, 0), body.push_back(0), body.push_back(0);
        body.push_back(0), put16(body, 1000), put16(body, 1000);   // symbol 0: two equal pulses
        for (uint32_t i = 0; i < c.runs; i++) body.push_back(0), put16(body, 65535);
        bytes g = {0x19};
        put32(g, (uint32_t)body.size());
        append(g, body);
        bytes file = tzx_file(g);
        // Cleared for each case, so that the second is judged by its own alert alone.
        alerts_seen.clear();
        EXPECT_EQ(tape_load_tzx(file.data(), file.size()), c.loads) << c.runs;
        EXPECT_EQ(alerts_seen, c.loads ? "" : "Warning: The tape is too long to load.\n") << c.runs;
    }
}

// --- TZX flow: jumps, call sequences, returns -------------------------------------------

// A pulse-sequence block of one pulse: the records show which blocks played.
static bytes mark(uint16_t length)
{
    bytes b = {0x13, 1};
    put16(b, length);
    return b;
}

static bytes jump(int16_t by)
{
    bytes b = {0x23};
    // The distance is signed and counted from the jump block itself: 1 is the next block, 0 the
    // same one, and negative values go back. The cast keeps the two's complement bits.
    put16(b, (uint16_t)by);
    return b;
}

static bytes calls(std::initializer_list<int16_t> to)
{
    bytes b = {0x26};
    // The number of calls comes first, then one signed distance for each, all counted from the
    // call block and not from the call before.
    put16(b, (uint32_t)to.size());
    for (int16_t t : to) put16(b, (uint16_t)t);
    return b;
}

// A return block is its identifier alone, with no body.
static const bytes ret = {0x27};

// Joins the blocks in order, so a block's place in the list is the number that jumps and calls
// count from.
static bytes blocks_of(std::initializer_list<bytes> list)
{
    bytes b;
    for (const bytes &x : list) append(b, x);
    return b;
}

// The lengths of the single pulses played, in order.
static std::string marks_played(void)
{
    std::string s;
    // Only records of kind n are read, the kind given to pulses of a sequence. Silence and stops
    // drop out, and the lengths appear unscaled, just as mark() was given them.
    for (int i = TAPE_LEAD_UNITS; i < tape_deck.count; i++)
        if (tape_deck.pulses[i].kind == 'n') s += (s.empty() ? "" : " ") + std::to_string(tape_duration(tape_deck.pulses[i]));
    return s;
}

TEST_F(TapeFormats, TzxJumpsAndCallSequencesAreFollowed)
{
    bytes loop3 = {0x24, 3, 0};
    // The third case traced: the jump in block 1 goes to block 4, which plays 3. Block 5 goes back
    // to block 2, which plays 2, and block 3 jumps to block 6, past the end. In the fifth case the
    // calls in block 1 reach blocks 4 and 6, then reading goes on at block 2, and block 3 jumps to
    // 8.
    struct {
        const char *name;
        bytes blocks;
        const char *played;
    } cases[] = {
        {"a jump over one block", blocks_of({mark(1), jump(2), mark(2), mark(3)}), "1 3"},
        {"jump 1 is the next block", blocks_of({mark(1), jump(1), mark(2)}), "1 2"},
        {"forward, back, then past the end",
         blocks_of({mark(1), jump(3), mark(2), jump(3), mark(3), jump(-3)}), "1 3 2"},
        {"a jump before the first block ends the tape", blocks_of({mark(1), jump(-5), mark(2)}), "1"},
        {"two calls, then on after the call block",
         blocks_of({mark(1), calls({3, 5}), mark(2), jump(5), mark(4), ret, mark(6), ret, mark(8)}), "1 4 6 2 8"},
        {"a call to no block is passed over", blocks_of({calls({40, 2}), mark(1), mark(2), ret}), "2 1 2"},
        {"a return outside a call is read over", blocks_of({mark(1), ret, mark(2)}), "1 2"},
        {"a call inside a called sequence is read over",
         blocks_of({calls({2}), jump(4), calls({-1}), mark(5), ret, mark(9)}), "5 9"},
        {"a loop inside a called sequence",
         blocks_of({calls({2}), jump(5), loop3, mark(7), bytes{0x25}, ret, mark(9)}), "7 7 7 9"},
        {"a call block of no calls is read over", blocks_of({calls({}), mark(1)}), "1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = tzx_file(c.blocks);
        EXPECT_EQ(tape_load_tzx(file.data(), file.size()), 1);
        EXPECT_EQ(marks_played(), c.played);
        // Odd targets and stray returns are passed over silently, without a warning box.
        EXPECT_EQ(alerts_seen, "");
    }
}

static size_t count_of(const std::string &text, const std::string &what)
{
    size_t n = 0;
    // The search goes on one character after each hit, so overlapping matches count too.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

// Files whose reading would run away: each read within the work budget,
// refused as too long or played, each block's line logged once and at most
// one box for the messages.
TEST_F(TapeFormats, TzxReadingIsBoundedWhateverTheTapeAsks)
{
    const char *too_long = "Warning: The tape is too long to load.\n";
    struct {
        const char *name;
        bytes blocks;
        int result;
        const char *alerts;
        const char *logged_once;  // a text the console holds exactly once
    } cases[] = {
        {"a message in a loop of 65,535 passes", tzx_loop(65535, bytes{0x31, 5, 2, 'h', 'i'}), 1, "Warning: hi\n",
         "[Message      ]"},
        {"a text in a loop of 65,535 passes", tzx_loop(65535, text_block(0x30, "info")), 1, "", "[Text         ]"},
        {"a 1 KB block in a loop of 65,535 passes", tzx_loop(65535, std_block(0, bytes(1024, 0xAA))), 0, too_long,
         "[Standard     ]"},
        {"symbols of no pulses in a loop", tzx_loop(65535, tzx_generalized(2, 1, 0, 40000)), 0, too_long,
         "[generalizedData]"},
        {"a symbol table of 256 x 255 pulses in a loop", tzx_loop(65535, tzx_generalized(256, 255, 1000, 1)), 1, "",
         "d[255]"},
        {"two jumps to each other", blocks_of({jump(1), jump(-1)}), 0, too_long, "[jumpTo       ] block 000"},
        {"a jump to itself", blocks_of({mark(5), jump(0)}), 0, too_long, "[jumpTo       ]"},
        {"a call of itself in a loop", tzx_loop(65535, blocks_of({calls({0, 0, 0}), ret})), 1, "", "[callSeq      ]"},
    };
    // The log goes to console_seen while the cases run, and the hooks are taken out again after
    // the loop so that later tests do not write there.
    log_set_hooks(console_capture_puts, console_capture_printf);
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = tzx_file(c.blocks);
        alerts_seen.clear();
        console_seen.clear();
        EXPECT_EQ(tape_load_tzx(file.data(), file.size()), c.result);
        EXPECT_EQ(alerts_seen, c.alerts);
        EXPECT_EQ(count_of(console_seen, c.logged_once), 1u) << console_seen.substr(0, 400);
        // Looping and jumping read the same blocks many times. With one line for each block these
        // short files stay at four lines or fewer, whatever the number of passes.
        EXPECT_LE(count_of(console_seen, " bytes ["), 4u) << "every block once";
    }
    log_set_hooks(nullptr, nullptr);
}

// --- PZX ---------------------------------------------------------------------------

static bytes pzx_block(const char *tag, const bytes &data)
{
    // The tag is four characters without a terminating NUL, followed by a 32-bit size that does
    // not count the tag or itself.
    bytes b(tag, tag + 4);
    put32(b, (uint32_t)data.size());
    append(b, data);
    return b;
}

static bytes pzx_file(const bytes &blocks, uint8_t major = 1)
{
    // A PZX file opens with this block, whose first two bytes are the major and minor version. The
    // major one is a parameter so that a test can ask for a version the reader refuses.
    bytes b = pzx_block("PZXT", bytes{major, 0, 'T', 0});
    append(b, blocks);
    return b;
}

TEST_F(TapeFormats, PzxBlocksGiveTheirRecords)
{
    struct pzx_case {
        const char *name;
        bytes blocks;
        int model;
        const char *expected;
    };
    std::vector<pzx_case> cases;
    {
        bytes p;
        put16(p, 0x8000 | 3), put16(p, 2168);          // 3 x 2,168
        put16(p, 667);                                 // once
        // A word with its top bit set is a count, and a second such word begins a long duration:
        // 0x000F1234 is 987,700, or 1,037,085 after the 5 percent. A record holds at most 262,143,
        // so three full ones and a rest of 250,656 are needed.
        put16(p, 0x8001), put16(p, 0x800F), put16(p, 0x1234);  // once, a 31-bit duration
        cases.push_back({"pulses", pzx_block("PULS", p), 48,
                         "2276*3 0 l | 700*1 0 l | 262143*3 1 l | 250656*1 0 l"});
    }
    {
        bytes d;
        // The low 31 bits are the number of data bits and the top bit is the starting level, which
        // appears as a leading record of no length. The 945 is the tail pulse after the last bit.
        put32(d, 12 | 0x80000000u), put16(d, 945);
        d.push_back(2), d.push_back(2);
        put16(d, 855), put16(d, 855), put16(d, 1710), put16(d, 1710);
        d.push_back(0x80), d.push_back(0x5F);  // 1, seven 0s, then 0101
        cases.push_back({"data of 12 bits", pzx_block("DATA", d), 48,
                         "0*1 3 L | 1710*1 2 L | 1710*1 3 L | 855*1 2 L | 855*1 3 L | 855*1 2 L | 855*1 3 L | "
                         "855*1 2 L | 855*1 3 L | 855*1 2 L | 855*1 3 L | 855*1 2 L | 855*1 3 L | 855*1 2 L | 855*1 3 L | "
                         "855*1 2 L | 855*1 3 L | 855*1 2 L | 855*1 3 L | 1710*1 2 L | 1710*1 3 L | 855*1 2 L | "
                         "855*1 3 L | 1710*1 2 L | 1710*1 3 L | 945*1 2 L"});
    }
    {
        bytes d;
        put32(d, 1), put16(d, 0);
        d.push_back(3), d.push_back(0);
        // The middle pulse changes the level and at once changes it back, so the pulses on either
        // side sound as one of 855 + 855 = 1710.
        put16(d, 855), put16(d, 0), put16(d, 855);
        d.push_back(0);
        cases.push_back({"a pulse of no length joins its neighbours", pzx_block("DATA", d), 48,
                         "1710*1 3 L | 0*1 2 L"});
    }
    {
        bytes a, b;
        put32(a, 3500000);
        // At 3.5 million T-states a second this is 1,000 ms, and the top bit makes the pause high.
        // The pulses after it first need a record of no length to bring the level down.
        put32(b, 3500000 | 0x80000000u);
        bytes both = pzx_block("PAUS", a);
        append(both, pzx_block("PAUS", b));
        append(both, pzx_block("PULS", bytes{100, 0}));
        cases.push_back({"pauses", both, 48, "1*3547 2 u x1000 | 1*3547 3 u x1000 | 0*1 2 L | 105*1 0 l"});
    }
    {
        // The word 1 limits the stop to a 48K, and 0 applies to any model. On a 128K the limited
        // one leaves no record at all.
        bytes s = pzx_block("STOP", bytes{1, 0});
        append(s, pzx_block("PULS", bytes{100, 0}));
        cases.push_back({"stop on the 48K only, on a 48K", s, 48, "1*3547 2 o | 105*1 0 l"});
        cases.push_back({"stop on the 48K only, on a 128K", s, 128, "105*1 0 l"});
        bytes always = pzx_block("STOP", bytes{0, 0});
        append(always, pzx_block("PULS", bytes{100, 0}));
        cases.push_back({"stop always", always, 128, "1*3547 2 o | 105*1 0 l"});
    }
    {
        bytes cut = pzx_block("PULS", bytes{100, 0, 200, 0});
        // Byte 4 is the low byte of the size, right after the tag. The reader has to stop at the
        // end of the file and still play both pulses.
        cut[4] = 200;  // the block claims more than the file holds
        cases.push_back({"block past the end", cut, 48, "105*1 0 l | 210*1 0 l"});
    }
    for (const pzx_case &c : cases) {
        SCOPED_TRACE(c.name);
        ZX = c.model;
        bytes file = pzx_file(c.blocks);
        ASSERT_EQ(tape_load_pzx(file.data(), file.size()), 1);
        EXPECT_EQ(tape_deck.custom_timing, 1);
        EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), c.expected);
    }
}

// Each PULS block starts low and each DATA block at its own initial level,
// whatever the block before left: every pulse of the file is one interval
// between edges.
TEST_F(TapeFormats, PzxBlocksStartAtTheirOwnLevel)
{
    auto pause = [](uint32_t t, int high) {
        bytes d;
        put32(d, t | (high ? 0x80000000u : 0));
        return pzx_block("PAUS", d);
    };
    auto pulses = [](std::vector<std::pair<uint16_t, uint16_t>> entries) {  // count, length
        bytes d;
        for (auto [count, length] : entries) {
            // A single pulse is written without its count, which also covers that shorter form of
            // the entry.
            if (count > 1) put16(d, 0x8000 | count);
            put16(d, length);
        }
        return pzx_block("PULS", d);
    };
    auto data = [](uint32_t bits, int high, uint16_t tail) {
        bytes d;
        put32(d, bits | (high ? 0x80000000u : 0)), put16(d, tail);
        d.push_back(2), d.push_back(2);
        put16(d, 400), put16(d, 400), put16(d, 800), put16(d, 800);
        // Only as many of the top bits are used as the caller asks for. A 1 is two pulses of 800
        // and a 0 two of 400.
        d.push_back(0xA0);  // 1, 0, 1, 0
        return pzx_block("DATA", d);
    };
    struct level_case {
        const char *name;
        bytes blocks;
        std::vector<uint64_t> intervals;  // between the edges, from the first
    };
    std::vector<level_case> cases;
    {
        bytes b = pause(35000, 0);
        // The data starts high after a low pause, so the first edge falls exactly where the data
        // begins and the pause is not among the intervals.
        append(b, data(4, 1, 300));
        cases.push_back({"data starting high after a low pause", b, {800, 800, 400, 400, 800, 800, 400, 400, 300}});
    }
    {
        bytes b = pause(35000, 1);
        append(b, pulses({{3, 1000}, {1, 500}}));
        append(b, data(4, 0, 300));
        cases.push_back({"pulses after a high pause", b,
                         {35469, 1050, 1050, 1050, 525, 800, 800, 400, 400, 800, 800, 400, 400, 300}});
    }
    {
        bytes b = pause(35000, 0);
        // The first of these pulses is low like the pause before it and makes no edge between
        // them. The list therefore starts with the second pulse, 1050.
        append(b, pulses({{2, 1000}}));
        append(b, data(3, 0, 0));
        append(b, pulses({{2, 1000}}));
        append(b, data(3, 0, 0));
        cases.push_back({"pulses after data that ends high", b,
                         {1050, 800, 800, 400, 400, 800, 800, 1050, 1050, 800, 800, 400, 400, 800}});
    }
    for (const level_case &c : cases) {
        SCOPED_TRACE(c.name);
        bytes file = pzx_file(c.blocks);
        ASSERT_EQ(tape_load_pzx(file.data(), file.size()), 1);
        std::vector<edge_at> edges = play_edges(2000000);
        std::vector<uint64_t> got;
        // The first edge has no interval before it. Comparing stops at the expected number, so
        // edges after the listed ones do not matter.
        for (size_t i = 1; i < edges.size() && got.size() < c.intervals.size(); i++)
            got.push_back(edges[i].t - edges[i - 1].t);
        EXPECT_EQ(got, c.intervals);
    }
}

TEST_F(TapeFormats, PzxVersionAboveOneIsRefused)
{
    bytes file = pzx_file(pzx_block("PULS", bytes{100, 0}), 2);
    EXPECT_EQ(tape_load_pzx(file.data(), file.size()), 0);
    EXPECT_EQ(alerts_seen, "Warning: invalid pzx version found (2,0)\n");
    EXPECT_FALSE(tape_inserted());
    // The tag differs in its last letter, so the file is refused before any version is read.
    bytes other = {'P', 'Z', 'X', 'X', 0, 0, 0, 0};
    EXPECT_EQ(tape_load_pzx(other.data(), other.size()), 0);
}

// --- CSW ---------------------------------------------------------------------------

static bytes csw1(uint16_t rate, uint8_t compression, uint8_t flags, const bytes &rle)
{
    const char *sig = "Compressed Square Wave\x1A";
    // The signature is 22 characters and the byte 0x1A, 23 in all. The version that follows
    // therefore stands at offset 23, and the whole header is 32 bytes.
    bytes b(sig, sig + 23);
    b.push_back(1), b.push_back(1);
    put16(b, rate);
    b.push_back(compression), b.push_back(flags);
    b.push_back(0), b.push_back(0), b.push_back(0);
    append(b, rle);
    return b;
}

static bytes csw2(uint32_t rate, uint8_t compression, uint8_t flags, const bytes &data)
{
    const char *sig = "Compressed Square Wave\x1A";
    bytes b(sig, sig + 23);
    b.push_back(2), b.push_back(0);
    put32(b, rate), put32(b, 0);
    b.push_back(compression), b.push_back(flags), b.push_back(0);
    // The fields so far take 36 bytes. The rest is filled with zeros to the fixed header size of
    // 52, where the data begins.
    b.resize(52, 0);
    append(b, data);
    return b;
}

static bytes deflated(const bytes &in)
{
    // compressBound gives the largest size the result can have. compress then stores the real one
    // in n, and the buffer is cut to it.
    uLongf n = compressBound((uLong)in.size());
    bytes out(n);
    compress(out.data(), &n, in.data(), (uLong)in.size());
    out.resize(n);
    return out;
}

TEST_F(TapeFormats, CswRunsBecomeRecords)
{
    // A byte of 0 announces a 32-bit count, low byte first: 0x4E20 is 20,000. It exceeds the
    // repeat limit, so it is split into 16,383 + 3,617 records of the same level.
    bytes rle = {10, 20, 0, 0x20, 0x4E, 0, 0, 5};  // 10, 20, 20,000, 5 samples
    const char *expected = "79*10 3 L | 79*20 2 L | 79*16383 3 L | 79*3617 3 L | 79*5 2 L";
    ASSERT_EQ(tape_load_csw(csw1(44100, 1, 1, rle).data(), csw1(44100, 1, 1, rle).size()), 1);
    EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), expected);
    bytes v2 = csw2(44100, 2, 1, deflated(rle));
    ASSERT_EQ(tape_load_csw(v2.data(), v2.size()), 1);
    EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), expected);
    // Polarity 0 begins low; a count cut short by the end of the file is dropped.
    bytes low = csw1(22050, 1, 0, bytes{3, 0, 1, 2});
    ASSERT_EQ(tape_load_csw(low.data(), low.size()), 1);
    EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), "158*3 2 L");
    // A very low rate gives samples longer than the duration field.
    bytes slow = csw1(10, 1, 0, bytes{2});
    ASSERT_EQ(tape_load_csw(slow.data(), slow.size()), 1);
    EXPECT_EQ(runs(TAPE_LEAD_UNITS, tape_deck.count - 1), "262143*1 1 L | 86247*1 2 L | 262143*1 1 L | 86247*1 2 L");
    EXPECT_EQ(alerts_seen, "");
}

TEST_F(TapeFormats, CswRefusalsKeepThePreviousTape)
{
    bytes tap = code_tap(3);
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    int count = tape_deck.count;
    // Each file fails for its own reason. The last has neither a signature nor a full header and
    // is turned down without a message.
    struct refusal {
        bytes file;
        const char *message;
    } cases[] = {
        {csw1(44100, 3, 0, bytes{1}), "Warning: error: unsupported .csw compression method (3)\n"},
        {csw1(0, 1, 0, bytes{1}), "Warning: error: csw sample rate is 0\n"},
        {csw2(44100, 2, 0, bytes{1, 2, 3, 4}), "Warning: error: cant decompress csw2 file\n"},
        {[] {
             bytes b = csw1(44100, 1, 0, bytes{1});
             // Offset 23 holds the major version, right behind the signature.
             b[23] = 3;
             return b;
         }(),
         "Warning: error: unknown .csw version\n"},
        {bytes(31, 'C'), ""},
    };
    for (const refusal &c : cases) {
        alerts_seen.clear();
        EXPECT_EQ(tape_load_csw(c.file.data(), c.file.size()), 0) << c.message;
        EXPECT_EQ(alerts_seen, c.message);
        // The record count of the TAP loaded first shows that a refused file has not replaced it.
        EXPECT_EQ(tape_deck.count, count);
    }
}

TEST_F(TapeFormats, CswZrleOutputIsBounded)
{
    // 300 MB of zero-length long counts inflate from a small stream.
    z_stream z;
    memset(&z, 0, sizeof z);
    ASSERT_EQ(deflateInit(&z, Z_BEST_SPEED), Z_OK);
    bytes zeros(1 << 20, 0), out;
    uint8_t buf[1 << 16];
    for (int i = 0; i < 300; i++) {
        z.next_in = zeros.data();
        z.avail_in = (uInt)zeros.size();
        // A full output buffer may mean that more is waiting, so deflate is called again until it
        // leaves some room.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            // Only the last megabyte finishes the stream. The pieces before it are added without a
            // flush, so all 300 form one stream.
            deflate(&z, i == 299 ? Z_FINISH : Z_NO_FLUSH);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    bytes file = csw2(44100, 2, 0, out);
    // The file itself is small, so the limit has to act on the inflated size.
    EXPECT_EQ(tape_load_csw(file.data(), file.size()), 0);
    EXPECT_EQ(alerts_seen, "Warning: error: csw2 data too large\n");
}

// --- TAP ---------------------------------------------------------------------------

TEST_F(TapeFormats, TapBlocksAndTheirEnd)
{
    // A block of fewer than 3 bytes ends the reading.
    bytes tap = tap_block(0, header_payload(3, "a", 1, 0, 0));
    // The length word says 2, less than the smallest block accepted, so the good block after it
    // must not be read either.
    bytes two = {2, 0, 0xFF, 0xFF};
    append(tap, two);
    append(tap, tap_block(0xFF, bytes{1, 2, 3}));
    ASSERT_EQ(tape_load_tap(tap.data(), tap.size()), 1);
    // The lead of 100, one pilot and two sync records, 8 records for each of 19 bytes, 1,000 of
    // pause and the final stop.
    int one_block = 100 + 3 + 19 * 8 + 1000 + 1;
    EXPECT_EQ(tape_deck.count, one_block);
    // A block cut short by the end of the file plays the bytes it holds.
    bytes cut = code_tap(100);
    cut.resize(cut.size() - 60);
    ASSERT_EQ(tape_load_tap(cut.data(), cut.size()), 1);
    // The file is 125 bytes long and 65 after the cut. Without the 21 of the header block and the
    // 2 of the length word, 42 bytes remain, which play as 336 bit records.
    int held = (int)cut.size() - 21 - 2;
    EXPECT_EQ(tape_deck.count, one_block + 3 + held * 8 + 1000);
    // A first block that is not 19 bytes long is not a TAP.
    bytes headerless = tap_block(0xFF, bytes{1, 2, 3});
    EXPECT_EQ(tape_load_tap(headerless.data(), headerless.size()), 0);
}

// Hostile state streams and settings texts under ASan and UBSan: cut,
// bit-flipped and forged inputs, each in a heap block of exactly its size.
// Accepted streams must leave a machine that runs.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/settings.h"
#include "host/settings_vars.h"
#include "machine/disasm.h"
#include "host/alert.h"
#include "machine/hooks.h"
#include "machine/machine.h"
#include "machine/state.h"
#include "machine/ula.h"
#include "rom_guard.h"
#include "hostile_rng.h"

namespace {

// Shared by the state, settings and disassembler tests, so the inputs of each depend on the draws
// made before it in the same run.
uint32_t rng_state = 0x2545F491u;
uint32_t rng() { return xorshift32(&rng_state); }

int quiet(const char *, const char *) { return 1; }

int import_exact(const std::vector<uint8_t> &bytes)
{
    uint8_t *block = (uint8_t *)malloc(bytes.size() ? bytes.size() : 1);
    if (!bytes.empty()) memcpy(block, bytes.data(), bytes.size());
    int model = import_state_data(block, bytes.size(), 0);
    // Freed before the caller runs a frame: a machine that still pointed into the stream would be
    // caught at its next read.
    free(block);
    return model;
}

std::vector<uint8_t> exported(int code)
{
    machine_set_model(code, 0);
    // Three frames first, so that the stream holds a machine that has run and not one just
    // switched on.
    for (int i = 0; i < 3; i++) machine_frame(-1, 1);
    size_t size = 0;
    uint8_t *data = export_state_data(&size);
    std::vector<uint8_t> v(data, data + size);
    free(data);
    return v;
}

TEST(HostileState, CutFlippedAndForgedStreams)
{
    alert_hook = quiet;
    // Both are set before the first export, so the streams are written and read back with these
    // options on; the end of the test sets them to 2 and 0.
    ZX_ULAPLUS = 1;
    ZX_TURBOSOUND = 1;
    int accepted = 0, refused = 0;
    for (int code : {48, 128, 300, 129}) {
        if (!machine_model_available(code)) continue;
        std::vector<uint8_t> good = exported(code);
        // The forged streams below copy the first 52 bytes, so a good stream must be longer than
        // that.
        ASSERT_GT(good.size(), 52u);
        std::vector<std::vector<uint8_t>> corpus;
        // The cuts gather around 52, where the port list begins, to end the stream just before it,
        // at its start and inside its first entry. Lengths that the stream does not reach are left
        // out.
        for (size_t cut : {0ul, 3ul, 4ul, 7ul, 43ul, 51ul, 52ul, 53ul, 54ul, 55ul, 200ul, 1000ul})
            if (cut < good.size()) corpus.emplace_back(good.begin(), good.begin() + (long)cut);
        for (int i = 0; i < 24; i++) {
            size_t cut = rng() % good.size();
            corpus.emplace_back(good.begin(), good.begin() + (long)cut);
        }
        for (int i = 0; i < 60; i++) {
            std::vector<uint8_t> v = good;
            // Flips in the header and the port list, where the structure is.
            int flips = 1 + (int)(rng() % 4);
            for (int f = 0; f < flips; f++) v[rng() % 1200] ^= (uint8_t)(1u << (rng() % 8));
            corpus.push_back(v);
        }
        for (int i = 0; i < 20; i++) {
            // A forged port list: random ports and values, then the end word.
            std::vector<uint8_t> v(good.begin(), good.begin() + 52);
            // From 0 to 299 entries of four bytes, so the list takes up to 1196 bytes.
            int pairs = (int)(rng() % 300);
            for (int p = 0; p < pairs; p++)
                for (int b = 0; b < 4; b++) v.push_back((uint8_t)rng());
            v.push_back(0), v.push_back(0);
            for (int b = 0; b < 20; b++) {
                // Two blocks in three state 0x4000 = 16384 bytes, the others any 16-bit length;
                // the high byte is written first, 40 then 00.
                unsigned n = rng() % 3 ? 0x4000 : rng() & 0xFFFF;
                v.push_back((uint8_t)(n >> 8)), v.push_back((uint8_t)n);
                // Once the stream reaches 400000 bytes, blocks still get their length but no data,
                // so the end of a large stream states more than it holds.
                for (unsigned k = 0; k < n && v.size() < 400000; k++) v.push_back((uint8_t)rng());
            }
            corpus.push_back(v);
        }
        for (const auto &v : corpus) {
            if (import_exact(v)) {
                accepted++;
                machine_frame(-1, 1);
                // Checked after a frame has run, not just after the import: the step must still be
                // one that exists and the interrupt mode 0, 1 or 2.
                ASSERT_LT(machine_cpu.step, Z80_STEP_COUNT);
                ASSERT_LE(machine_cpu.im, 2);
            } else {
                refused++;
            }
        }
    }
    // Both counts must move: without accepted streams the frames above would not have run, and
    // without refused ones the checks of the reader would not have been reached.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(refused, 0);
    alert_hook = alert_stderr;
    ZX_TURBOSOUND = 0;
    ZX_ULAPLUS = 2;
}

TEST(HostileState, SlotsAfterHostileImports)
{
    alert_hook = quiet;
    ROM_GUARD_BOOTS(128);
    std::vector<uint8_t> good = exported(128);
    ASSERT_TRUE(machine_slot_save(10));
    good[7] ^= 1;
    // The result does not matter here: whether the damaged stream is taken or refused, the slot
    // saved before it must still load.
    import_exact(good);
    ASSERT_TRUE(machine_slot_load(10));
    machine_frame(-1, 1);
    alert_hook = alert_stderr;
}

// Names, separators and values at the edges: 2147483648 and -2147483649 lie one outside a 32-bit
// int, and the lone 0xFF is not valid UTF-8.
const char *const kPieces[] = {"ZX", "zx_rf", "ZX_MEDIA", "ZX_SHADER", "ZX_TITLE", "ZX_FOLDER", "ZX_GAMEPAD[4][15]",
                               "ZX_JOYSTICKS[0]", "ZX_PALETTE", "=", "==", "\n", "\r\n", " ", "\t", "-", "+",
                               "2147483648", "-2147483649", "99999999999999999999999", "129", "33", "@", "@-3",
                               "#12", "\xC3\xA9", "\xFF"};

TEST(HostileSettings, RandomTexts)
{
    for (int i = 0; i < 3000; i++) {
        std::string text;
        int n = (int)(rng() % 40);
        for (int k = 0; k < n; k++) {
            uint32_t r = rng();
            // One draw decides both the kind of piece and which one: 22 gives a zero byte, 26 a
            // run of 100 to 299 equal letters, 28 the piece at index 28 % 27 = 1.
            if (r % 11 == 0) {
                text.push_back('\0');
            } else if (r % 13 == 0) {
                text.append(100 + rng() % 200, (char)('A' + rng() % 26));
            } else {
                text.append(kPieces[r % (sizeof kPieces / sizeof kPieces[0])]);
            }
        }
        char *block = (char *)malloc(text.size() ? text.size() : 1);
        // No terminator is added, so the parser has to stop by the length alone.
        memcpy(block, text.data(), text.size());
        settings_parse(block, text.size());
        free(block);
        // Whatever was read, the table-indexing values stay usable.
        ASSERT_GE(ZX_PALETTE, 0);
        // The settings are not put back between rounds, so these ranges must hold after any
        // sequence of texts, not just after one.
        ASSERT_LE(ZX_PALETTE, 33);
        ASSERT_GE(ZX_AY, 0);
        ASSERT_LE(ZX_AY, 2);
        for (int d = 0; d < SETTINGS_DEVICES; d++) {
            ASSERT_GE(ZX_JOYSTICKS[d], 0);
            // The part above the low eight bits must stay below 12: 0x0B05 passes with 11, 0x0C00
            // would fail.
            ASSERT_LT(ZX_JOYSTICKS[d] >> 8, 12);
            // The cast turns a negative value into a very large one, so one comparison checks both
            // ends of 0 to 255.
            for (int s = 0; s < SETTINGS_PAD_SLOTS; s++) ASSERT_LE((unsigned)ZX_GAMEPAD[d][s], 255u);
        }
        ASSERT_TRUE(ZX == 16 || ZX == 48 || ZX == 128 || ZX == 200 || ZX == 210 || ZX == 300) << ZX;
        size_t size = 0;
        char *again = settings_format(&size);
        ASSERT_TRUE(again);
        free(again);
    }
    settings_defaults();
    machine_pentagon = 0;
}

// Ignores the address, so reading the same place twice gives different bytes.
int peek_random(void *) { return (int)(rng() & 0xFF); }
void sink(int, void *) {}

TEST(HostileDisasm, RandomBytes)
{
    for (int i = 0; i < 20000; i++) {
        // Starts two bytes before the end of the address space, so longer instructions cross it.
        // The returned address must not wrap: after four bytes it is 0x10002, and the difference
        // is 4.
        uint32_t n = z80_disasm_cb(0xFFFE, peek_random, sink, NULL) - 0xFFFE;
        ASSERT_GE(n, 1u);
        ASSERT_LE(n, 4u);
    }
}

} // namespace

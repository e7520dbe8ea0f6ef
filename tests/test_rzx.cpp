// Input recordings: frames that end by their recorded fetches, IN values
// (repeated, used up), refused and damaged files, external snapshots, the
// ends of playback (eject, a state slot, a new recording), run-ahead, and our
// own recordings replayed and read by the FUSE utilities.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/frame.h"
#include "host/alert.h"
#include "host/file.h"
#include "machine/headless.h"
#include "machine/hooks.h"
#include "machine/ports.h"
#include "machine/state.h"
#include "machine/ula.h"
#include "media/loader.h"
#include "media/rzx.h"
#include "media/snapshot.h"
#include "media/tape.h"
#include "archive_fixtures.h"
#include "machine_fixture.h"
#include "rzx_fixture.h"
#include "snapshot_fixture.h"

namespace {

std::string alerts;
int capture_alert(const char *caption, const char *text)
{
    alerts += std::string(caption) + ": " + text + "\n";
    return 1;
}

const uint16_t STORE = 0xA000;   // where the program stores what it reads
const uint8_t MARKER = 0xEE;     // what its interrupt routine stores

// A 48K (or other model) running: 0x8000 IN A,(0xFE); LD (HL),A; INC HL;
// JR 0x8000 (4 fetches, 1 read per round), and under IM 2 (I = 0x90, the
// table full of 0x91) the interrupt routine at 0x9191: LD (HL),MARKER;
// INC HL; EI; RET (4 fetches). HL starts at STORE. As a .z80 file.
bytes program_snapshot(int model)
{
    use_model(model);
    memset(machine_ram, 0, sizeof machine_ram);
    const uint8_t main_loop[] = {0xDB, 0xFE, 0x77, 0x23, 0x18, 0xFA};
    const uint8_t isr[] = {0x36, MARKER, 0x23, 0xFB, 0xC9};
    for (size_t i = 0; i < sizeof main_loop; i++) poke((uint16_t)(0x8000 + i), main_loop[i]);
    for (int i = 0; i <= 0x100; i++) poke((uint16_t)(0x9000 + i), 0x91);
    for (size_t i = 0; i < sizeof isr; i++) poke((uint16_t)(0x9191 + i), isr[i]);
    z80_state *c = &machine_cpu;
    c->pc = 0x8000, c->hl = STORE, c->sp = 0xFF00;
    c->ir = 0x9000, c->im = 2, c->iff1 = c->iff2 = 1;
    return snapshot_running_z80();
}

// The values 1, 2, ... 200, 1, ... (never the marker), n of them from the k-th.
bytes values(size_t from, size_t n)
{
    bytes b;
    for (size_t i = from; i < from + n; i++) b.push_back((uint8_t)(i % 200 + 1));
    return b;
}

bytes join(std::initializer_list<bytes> parts)
{
    bytes b;
    for (const bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

// Plays a recording to its end (frames at most); returns what is stored from STORE on.
bytes play(const bytes &file, size_t length, int frames = 100)
{
    EXPECT_EQ(rzx_play_buffer(file.data(), file.size()), 1) << alerts;
    for (int i = 0; i < frames && machine_rzx_playing; i++) machine_frame(-1, 1);
    EXPECT_EQ(machine_rzx_playing, 0) << "still playing";
    bytes b;
    for (size_t i = 0; i < length; i++) b.push_back(peek((uint16_t)(STORE + i)));
    return b;
}

struct Recording : ::testing::Test {
    synthetic_roms roms;
    std::string dir, old_cwd;
    void SetUp() override
    {
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd) ? cwd : ".";
        dir = fresh_folder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        ASSERT_EQ(chdir(dir.c_str()), 0);
        alerts.clear();
        alert_hook = capture_alert;
        tape_install_hooks();
        media_install_hooks();
        ZX_AUTOLOAD = 1;
    }
    void TearDown() override
    {
        rzx_stop();
        if (rzx_recording()) rzx_record_stop(NULL);
        alert_hook = alert_stderr;
        if (chdir(old_cwd.c_str())) {}
    }
};

}  // namespace

// Frames of 1,000, 1,003 and 997 fetches, then a last one of 1,000: each
// interrupt comes at the boundary after its frame's fetches, so the markers
// fall where those counts put them, between the values in the order read.
TEST_F(Recording, FramesEndWhenTheirFetchesAreDone)
{
    for (int model : {48, 128}) {
        SCOPED_TRACE(model);
        bytes snap = program_snapshot(model);
        // Frame 1: 250 rounds; the 1,000th fetch is a JR, the interrupt follows it.
        // Frame 2: the routine (4), 249 rounds (996), then IN, LD, INC: 250 values,
        //          the interrupt after the INC.
        // Frame 3: the routine (4), the JR (1), 248 rounds (992).
        // Frame 4, the last: the routine, 249 rounds; no interrupt after it.
        std::vector<rzx_test_frame> frames = {
            {1000, values(0, 250)}, {1003, values(250, 250)}, {997, values(500, 248)}, {1000, values(748, 249)}};
        bytes file = rzx_file({rzx_creator_block("Tester", 1, 0), rzx_snapshot_block(snap, "z80", true),
                               rzx_input_block(frames, true)});
        bytes m = {MARKER};
        bytes expected = join({values(0, 250), m, values(250, 250), m, values(500, 248), m, values(748, 249), {0}});
        EXPECT_EQ(play(file, expected.size()), expected);
        EXPECT_EQ(rzx_frame_no, 4);
        EXPECT_EQ(rzx_overruns, 0);
        EXPECT_EQ(machine_cpu.hl, STORE + expected.size() - 1);
    }
}

// What a frame reads: its own values, the previous frame's again (IN count
// 65,535, and 0 the same way), 250 for each read beyond them (counted).
TEST_F(Recording, InValuesOfAFrame)
{
    bytes snap = program_snapshot(48);
    bytes m = {MARKER};
    // 40 fetches: 10 rounds; then the routine (4) and 9 rounds, the last frame.
    struct {
        const char *label;
        std::vector<rzx_test_frame> frames;
        bytes stored;
        int overruns;
    } cases[] = {
        {"own values", {{40, values(0, 10)}, {40, values(10, 9)}}, join({values(0, 10), m, values(10, 9)}), 0},
        {"65,535 repeats the previous values", {{40, values(0, 10)}, {40, {}, 65535}},
         join({values(0, 10), m, values(0, 9)}), 0},
        {"0 repeats them too", {{40, values(0, 10)}, {40, {}, 0}}, join({values(0, 10), m, values(0, 9)}), 0},
        {"reads beyond the values give 250", {{40, values(0, 4)}, {40, values(4, 12)}},
         join({values(0, 4), bytes(6, 250), m, values(4, 9)}), 6},
    };
    for (auto &c : cases) {
        for (bool compressed : {false, true}) {
            SCOPED_TRACE(std::string(c.label) + (compressed ? " (compressed)" : ""));
            alerts.clear();
            bytes file = rzx_file({rzx_snapshot_block(snap, "Z80", compressed), rzx_input_block(c.frames, compressed)});
            EXPECT_EQ(play(file, c.stored.size() + 1), join({c.stored, {0}}));
            EXPECT_EQ(rzx_overruns, c.overruns);
            EXPECT_EQ(rzx_frame_no, 2);
            EXPECT_EQ(alerts, "") << "the normal end is quiet";
        }
    }
}

// Files that do not start: each is refused with "Unable to start playback"
// and leaves the machine as it was; no read goes past the file (the hostile
// corpus runs these under the sanitizers).
TEST_F(Recording, FilesThatDoNotStart)
{
    bytes snap = program_snapshot(48);
    std::vector<rzx_test_frame> frames = {{40, values(0, 10)}};
    bytes input = rzx_input_block(frames, false), creator = rzx_creator_block("Tester", 1, 0);
    bytes short_block = {0x10, 4, 0, 0, 0};
    bytes past_end = input;
    past_end[1] += 1;
    bytes short_creator = rzx_block(0x10, bytes(20, 'x'));
    bytes snapshot_cut = rzx_snapshot_block(snap, "z80", false, (uint32_t)snap.size() + 1);
    bytes snapshot_huge = rzx_snapshot_block(snap, "z80", false, (16u << 20) + 1);
    bytes packed = rzx_snapshot_block(snap, "z80", true);
    bytes inflate_cut(packed.begin(), packed.end() - 8);
    inflate_cut[1] = (uint8_t)inflate_cut.size(), inflate_cut[2] = (uint8_t)(inflate_cut.size() >> 8);
    write_bytes(dir + "snap.z80", snap);
    mkdir((dir + "sub").c_str(), 0755);
    write_bytes(dir + "sub/snap.z80", snap);
    bytes nested = rzx_file({rzx_snapshot_block(snap, "z80", false), input});
    struct {
        const char *label;
        bytes file;
        bool untouched = true;  // refused before anything was loaded
    } cases[] = {
        {"no input block", rzx_file({creator, rzx_snapshot_block(snap, "z80", true)}), false},
        {"an input block without frames", rzx_file({rzx_snapshot_block(snap, "z80", true), rzx_input_block({}, false)}), false},
        {"a block shorter than its header", rzx_file({short_block, input})},
        {"a block running past the end", rzx_file({rzx_snapshot_block(snap, "z80", true), past_end})},
        {"a creator block under 29 bytes", rzx_file({short_creator, input})},
        {"a snapshot longer than its block", rzx_file({snapshot_cut, input})},
        {"a snapshot over 16 MiB", rzx_file({snapshot_huge, input})},
        {"a snapshot that inflates past its block", rzx_file({inflate_cut, input})},
        {"a snapshot the loader refuses", rzx_file({rzx_snapshot_block(bytes(10, 7), "z80", false), input}), false},
        {"an extension that is no plain word", rzx_file({rzx_snapshot_block(snap, "z/8", false), input})},
        {"a recording as the snapshot", rzx_file({rzx_snapshot_block(nested, "rzx", false), input}), false},
        {"an external name with a folder", rzx_file({rzx_external_block("sub/snap.z80"), input})},
        {"an external name going up", rzx_file({rzx_external_block(".."), input})},
        {"an external absolute path", rzx_file({rzx_external_block(dir + "snap.z80"), input})},
        {"an external file that is missing", rzx_file({rzx_external_block("gone.z80"), input})},
        {"the header alone, cut", bytes({'R', 'Z', 'X', '!', 0, 13, 0})},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        program_snapshot(48);
        uint64_t before = machine_state_hash();
        alerts.clear();
        EXPECT_EQ(rzx_play_buffer(c.file.data(), c.file.size()), 0);
        EXPECT_NE(alerts.find("Unable to start playback"), std::string::npos) << alerts;
        EXPECT_EQ(machine_rzx_playing, 0);
        if (c.untouched) {
            EXPECT_EQ(machine_state_hash(), before);
        }
        // Through the loader it is no snapshot either.
        EXPECT_EQ(media_load_data(c.file.data(), c.file.size(), 0), 0);
    }
    // A plain external name in the current folder is taken.
    alerts.clear();
    bytes external = rzx_file({rzx_external_block("snap.z80"), input});
    bytes stored = play(external, 11);
    EXPECT_EQ(stored, join({values(0, 10), {0}})) << alerts;
    EXPECT_EQ(rzx_summary.snapshot, 2);
    EXPECT_STREQ(rzx_summary.name, "snap.z80");
}

// A frame that cannot be read ends playback with "rzx playback err: %d"
// after the frames before it played.
TEST_F(Recording, DamagedFramesEndPlayback)
{
    bytes snap = program_snapshot(48);
    std::vector<rzx_test_frame> frames = {{40, values(0, 10)}, {40, values(10, 9)}};
    bytes more_frames = rzx_input_block(frames, false, 3);
    std::vector<rzx_test_frame> many;
    for (size_t i = 0; i < 40; i++) many.push_back({40, values(i * 13, 10)});
    bytes packed = rzx_input_block(many, true);
    bytes packed_cut(packed.begin(), packed.begin() + (long)packed.size() / 2);
    packed_cut[1] = (uint8_t)packed_cut.size(), packed_cut[2] = (uint8_t)(packed_cut.size() >> 8);
    bytes values_cut = rzx_input_block(frames, false);
    values_cut.resize(values_cut.size() - 3);
    values_cut[1] = (uint8_t)values_cut.size();
    struct {
        const char *label;
        bytes block;
        int played;
    } cases[] = {
        {"more frames stated than the block holds", more_frames, 2},
        {"compressed frames cut short", packed_cut, -1},
        {"IN values cut short", values_cut, 1},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.label);
        alerts.clear();
        bytes file = rzx_file({rzx_snapshot_block(snap, "z80", true), c.block});
        ASSERT_EQ(rzx_play_buffer(file.data(), file.size()), 1) << alerts;
        for (int i = 0; i < 50 && machine_rzx_playing; i++) machine_frame(-1, 1);
        EXPECT_EQ(machine_rzx_playing, 0);
        if (c.played >= 0) {
            EXPECT_EQ(rzx_frame_no, c.played);
        } else {
            EXPECT_TRUE(rzx_frame_no >= 1 && rzx_frame_no < 40) << rzx_frame_no;
        }
        EXPECT_NE(alerts.find("rzx playback err: -2"), std::string::npos) << alerts;
    }
}

// Playback ends with a new recording (under the repeat rule the loader
// starts the same one three times), an eject, a state slot loaded; hidden
// run-ahead frames never run while it plays.
TEST_F(Recording, WhatEndsPlayback)
{
    bytes snap = program_snapshot(48);
    std::vector<rzx_test_frame> frames(6, {40, values(0, 10)});
    bytes file = rzx_file({rzx_snapshot_block(snap, "z80", true), rzx_input_block(frames, true)});
    EXPECT_EQ(media_load_data_retry(file.data(), file.size(), 0), MEDIA_STATE);
    EXPECT_EQ(machine_rzx_playing, 1);
    // Run-ahead 2 would run three frames a pass; one recorded frame each.
    for (int pass = 1; pass <= 3; pass++) {
        app_emulate(2, 1);
        EXPECT_EQ(rzx_frame_no, pass);
    }
    media_eject(0);
    EXPECT_EQ(machine_rzx_playing, 0);
    EXPECT_EQ(rzx_frame_no, 0);

    machine_slot_save(3);
    ASSERT_EQ(rzx_play_buffer(file.data(), file.size()), 1);
    machine_frame(-1, 1);
    machine_slot_load(3);
    EXPECT_EQ(machine_rzx_playing, 0);
    EXPECT_EQ(rzx_frame_no, 0);
}

namespace {

// Records frames of the program with a different key held in each; the R
// register at every frame boundary the recorder saw goes into r_seen.
std::vector<int> r_seen;
void observe_boundary(uint32_t fetches)
{
    r_seen.push_back(machine_cpu.ir & 0x7F);
    rzx_frame(fetches);
}

}  // namespace

// Our own recording replays to the same state on each model; the FUSE
// utilities read it (creator, one snapshot, the frames), and each frame's
// instruction count is the change of R over it less 1 for the interrupt
// acknowledge (mod 128); after libspectrum's rewrites it still replays.
TEST_F(Recording, OwnRecordingReplaysAndReadsElsewhere)
{
    bool tools = run_tool({"rzxtool", "--version"}) == 0 && run_tool({"rzxdump", "--help"}) >= 0;
    for (int model : {48, 128, 300}) {
        SCOPED_TRACE(model);
        bytes snap = program_snapshot(model);
        ASSERT_TRUE(snapshot_load_z80(snap.data(), snap.size()));
        for (int i = 0; i < 3; i++) machine_frame(-1, 1);
        std::string path = dir + "own" + std::to_string(model) + ".rzx";
        ASSERT_TRUE(rzx_record_start(path.c_str()));
        machine_rzx_frame = observe_boundary;
        r_seen.clear();
        for (int i = 0; i < 20; i++) {
            machine_keyboard_clear();
            const machine_key_cell &k = machine_key_cells[i % 40];
            machine_keyboard[k.row][k.half] &= ~k.mask;
            machine_frame(-1, 1);
        }
        uint64_t recorded = machine_state_hash();
        int r_end = machine_cpu.ir & 0x7F;
        int written = 0;
        ASSERT_TRUE(rzx_record_stop(&written)) << alerts;
        EXPECT_EQ(written, 20);
        machine_keyboard_clear();

        bytes file = file_bytes(path);
        program_snapshot(48);   // somewhere else entirely
        EXPECT_EQ(play(file, 0, 40), bytes());
        EXPECT_EQ(machine_model_code(), model);
        EXPECT_EQ(rzx_frame_no, 20);
        EXPECT_EQ(rzx_overruns, 0);
        EXPECT_EQ(machine_state_hash(), recorded);

        if (!tools) continue;
        std::string plain = dir + "plain.rzx";
        ASSERT_EQ(run_tool({"rzxtool", "-u", path, plain}), 0);
        bytes listed = run_tool_piped({"rzxdump", plain});
        std::string dump(listed.begin(), listed.end());
        EXPECT_NE(dump.find("Creator: `rzxtool'"), std::string::npos) << "rzxtool writes its own creator";
        bytes original = run_tool_piped({"rzxdump", path});
        std::string own(original.begin(), original.end());
        EXPECT_NE(own.find("Creator: `Vorlunex'"), std::string::npos) << own;
        EXPECT_NE(own.find("Creator canonical version: 1.16"), std::string::npos) << own;
        EXPECT_NE(own.find("Snapshot extension: `z80'"), std::string::npos) << own;
        EXPECT_NE(own.find("Frame count: 20"), std::string::npos) << own;
        std::vector<int> counts;
        for (size_t at = 0; (at = dump.find("Instruction count: ", at)) != std::string::npos; at++)
            counts.push_back(atoi(dump.c_str() + at + 19));
        ASSERT_EQ(counts.size(), 20u);
        ASSERT_EQ(r_seen.size(), 20u);     // the start, then the 19 frame ends
        r_seen.push_back(r_end);
        for (size_t k = 0; k < counts.size(); k++) {
            int acknowledge = k + 1 < counts.size() ? 1 : 0;   // the last frame ends without one
            EXPECT_EQ(counts[k] & 0x7F, (r_seen[k + 1] - r_seen[k] - acknowledge) & 0x7F) << "frame " << k;
        }
        bytes replayed = file_bytes(plain);
        program_snapshot(48);
        play(replayed, 0, 40);
        EXPECT_EQ(machine_state_hash(), recorded) << "after rzxtool -u";
    }
}

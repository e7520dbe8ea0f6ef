// Files that a reader knows by their signature (or name) and then refuses,
// each with the one warning its refusal gives, and what such a refusal
// must leave as it was: the model, the machine's state, the tape in the deck
// at its position (its records, the flash-load view) and ZX_MEDIA. Shared
// by the loader tests and their sanitizer build.
#pragma once
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "archive_fixtures.h"
#include "host/settings_vars.h"
#include "machine/headless.h"
#include "machine/machine.h"
#include "media/loader.h"
#include "media/tape.h"
#include "rzx_fixture.h"
#include "tape_fixture.h"

struct refused_file {
    std::string name;
    bytes data;
    std::string warning;  // the whole text of the one "Warning" box
};

// A .z80 version 3 file of a 48K stopped at 0x8000: one raw page (8, the
// bank at 0x4000) of bytes 0x3C.
static inline bytes refusal_z80_48k(void)
{
    bytes z80(32 + 54, 0);
    z80[30] = 54, z80[32] = 0x00, z80[33] = 0x80;
    z80.insert(z80.end(), {0xFF, 0xFF, 8});
    z80.resize(z80.size() + 16384, 0x3C);
    return z80;
}

static inline std::vector<refused_file> refused_files(void)
{
    std::vector<refused_file> files;
    auto not_loadable = [](const std::string &name) { return name + " is not a file this program can load."; };

    // A TZX whose second block has an id no reader knows.
    bytes header = tap_block(0, header_payload(0, "game", 10, 0, 10));
    bytes blocks = {0x10, 0xE8, 0x03};
    append(blocks, header);
    append(blocks, bytes{0x4B, 1, 2, 3, 4});
    files.push_back({"unknown 128.tzx", tzx_file(blocks), not_loadable("unknown 128.tzx")});

    // A TZX that asks for more work than any tape: a direct recording of
    // 1,024 bytes played 65,535 times.
    bytes recording = {0x15, 79, 0, 0, 0, 8};
    put24(recording, 1024);
    recording.resize(recording.size() + 1024, 0);
    files.push_back({"loop 128.tzx", tzx_file(tzx_loop(65535, recording)), "The tape is too long to load."});

    // A PZX of version 2.
    bytes pzx = {'P', 'Z', 'X', 'T', 8, 0, 0, 0, 2, 0, 'v', '2', ' ', 't', 'a', 'p'};
    files.push_back({"v2 128.pzx", pzx, "invalid pzx version found (2,0)"});

    // A CSW of a compression method no reader has.
    bytes csw = {'C', 'o', 'm', 'p', 'r', 'e', 's', 's', 'e', 'd', ' ', 'S', 'q', 'u', 'a', 'r',
                 'e', ' ', 'W', 'a', 'v', 'e', 0x1A, 1, 1, 0x44, 0xAC, 3, 0, 0, 0, 0};
    csw.resize(csw.size() + 64, 0x10);
    files.push_back({"packed 128.csw", csw, "error: unsupported .csw compression method (3)"});

    // A TAP of more records than the deck holds.
    bytes tap_long = tap_block(0, header_payload(0, "long", 4, 10, 4));
    for (int i = 0; i < 48; i++) append(tap_long, tap_block(0xFF, bytes(65533, 0x5A)));
    files.push_back({"long 128.tap", tap_long, "The tape is too long to load."});

    // An SZX of a 128K whose compressed RAM page does not unpack.
    bytes szx = {'Z', 'X', 'S', 'T', 1, 4, 2, 0, 'R', 'A', 'M', 'P'};
    put32(szx, 3 + 40);
    szx.insert(szx.end(), {1, 0, 5});
    szx.resize(szx.size() + 40, 0xA5);
    files.push_back({"damaged.szx", szx, not_loadable("damaged.szx")});

    // Recordings: a snapshot that is no snapshot, a tape as the snapshot,
    // and a good snapshot before a first frame cut off.
    std::vector<rzx_test_frame> frames = {{100, {0xBF}}, {100, {0xBF}}};
    bytes creator = rzx_creator_block("Test", 1, 0);
    files.push_back({"garbage.rzx",
                     rzx_file({creator, rzx_snapshot_block(bytes(300, 0x77), "z80", true),
                               rzx_input_block(frames, false)}),
                     "Unable to start playback"});
    files.push_back({"tape inside.rzx",
                     rzx_file({creator, rzx_snapshot_block(tap_block(0, header_payload(3, "t", 1, 0, 0)), "tap", false),
                               rzx_input_block(frames, false)}),
                     "Unable to start playback"});
    files.push_back({"cut.rzx",
                     rzx_file({creator, rzx_snapshot_block(refusal_z80_48k(), "z80", true),
                               rzx_block(0x80, {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}),  // two frames stated, none there
                     "Unable to start playback"});

    // AY music whose last text lies past the end of the file.
    bytes ay = ay_file({ay_test_song()});
    ay.resize(ay.size() - 5);
    files.push_back({"cut.ay", ay, not_loadable("cut.ay")});

    // Pokes without their closing Y line.
    const char pok[] = "NLives\nZ 8 30000 0 0\n";
    files.push_back({"cheats.pok", bytes(pok, pok + sizeof pok - 1), not_loadable("cheats.pok")});

    // Disk images: a TR-DOS image whose catalogue names more files than it
    // holds, a +3 image while the build has no +3 drive.
    files.push_back({"bad 128.scl", bytes{'S', 'I', 'N', 'C', 'L', 'A', 'I', 'R', 200, 0, 0, 0},
                     "bad 128.scl is not a TR-DOS disk image that can be read."});
    bytes dsk(256 * 20, 0);
    memcpy(dsk.data(), "MV - CPCEMU Disk-File\r\nDisk-Info\r\n", 34);
    files.push_back({"game.dsk", dsk, "+3 disk images cannot be loaded yet: this build has no +3 disk drive."});
    return files;
}

// What a refused file must leave as it was.
struct machine_view {
    int model;
    uint64_t hash;
    tape_deck_state deck;
    std::vector<tape_pulse> records;
    uint64_t tape_clock;
    int tape_playing;
    std::string media;
};

static inline machine_view machine_view_now(void)
{
    machine_view v;
    v.model = machine_model_code();
    v.hash = machine_state_hash();
    v.deck = tape_deck;
    v.records.assign(tape_deck.pulses, tape_deck.pulses + tape_deck.count);
    v.tape_clock = machine_tape_clock;
    v.tape_playing = machine_tape_playing;
    v.media = ZX_MEDIA ? ZX_MEDIA : "";
    return v;
}

static inline void expect_same_machine(const machine_view &before, const machine_view &after)
{
    EXPECT_EQ(after.model, before.model);
    EXPECT_EQ(after.hash, before.hash);
    EXPECT_EQ(after.media, before.media);
    EXPECT_EQ(after.tape_clock, before.tape_clock);
    EXPECT_EQ(after.tape_playing, before.tape_playing);
    const tape_deck_state &a = after.deck, &b = before.deck;
    EXPECT_EQ(a.pulses, b.pulses);
    EXPECT_EQ(a.count, b.count);
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.pulse_time, b.pulse_time);
    EXPECT_EQ(a.pulse_count, b.pulse_count);
    EXPECT_EQ(a.playing, b.playing);
    EXPECT_EQ(a.ear, b.ear);
    EXPECT_EQ(a.stops, b.stops);
    EXPECT_EQ(a.first_type, b.first_type);
    EXPECT_EQ(a.tap_begin, b.tap_begin);
    EXPECT_EQ(a.tap_cursor, b.tap_cursor);
    EXPECT_EQ(a.tap_end, b.tap_end);
    EXPECT_EQ(a.current.word, b.current.word);
    EXPECT_EQ(memcmp(a.progress, b.progress, sizeof a.progress), 0);
    EXPECT_TRUE(after.records.size() == before.records.size() &&
                !memcmp(after.records.data(), before.records.data(), after.records.size() * sizeof(tape_pulse)))
        << "the tape's records changed";
}

// Starts a program from a tape on the 48K and lets it run for two seconds:
// the ROM's loader (the tape playing in real time, or its first two blocks
// flash-loaded), then a BASIC line that runs for ever, with a code header
// and its block still to come. The tape's path becomes ZX_MEDIA.
static inline void refusal_start_program(const std::string &path)
{
    bytes line = {0x00, 0x0A, 10, 0, 0xEC, '1', '0', 0x0E, 0, 0, 10, 0, 0, 0x0D};  // 10 GO TO 10
    bytes tap = tap_block(0, header_payload(0, "forever", (uint16_t)line.size(), 10, (uint16_t)line.size()));
    append(tap, tap_block(0xFF, line));
    append(tap, code_tap(2000));
    write_bytes(path, tap);
    ASSERT_TRUE(machine_set_model(48, 0));
    ASSERT_EQ(media_open(path.c_str(), 0), MEDIA_TAPE);
    settings_set_string(&ZX_MEDIA, path.c_str());
    for (int i = 0; i < 100; i++) machine_frame(-1, 1);
    if (tape_flash_mode()) {
        ASSERT_GT(tape_deck.tap_cursor, tape_deck.tap_begin) << "the program has loaded";
        ASSERT_LT(tape_deck.tap_cursor, tape_deck.tap_end);
    } else {
        ASSERT_TRUE(tape_deck.index > TAPE_LEAD_UNITS || tape_deck.pulse_count > 0) << "the tape plays";
        ASSERT_TRUE(tape_deck.playing);
    }
}

// Every refused file, opened while that program runs and handed straight to
// media_insert: each gives exactly its one warning and changes nothing.
static inline void refusal_open_all(const std::string &dir)
{
    alert_fn old_hook = alert_hook;
    alert_hook = alert_capture;
    for (const refused_file &f : refused_files()) {
        SCOPED_TRACE(f.name);
        std::string path = dir + f.name;
        write_bytes(path, f.data);
        machine_view before = machine_view_now();
        alerts_seen.clear();
        EXPECT_EQ(media_open(path.c_str(), 0), 0);
        EXPECT_EQ(alerts_seen, "Warning: " + f.warning + "\n");
        EXPECT_TRUE(media_refusal_explained()) << "no second message follows";
        EXPECT_EQ(media_store.name, nullptr);
        expect_same_machine(before, machine_view_now());
        alerts_seen.clear();
        EXPECT_EQ(media_insert(f.name.c_str(), f.data.data(), f.data.size(), 1), 0);
        EXPECT_EQ(alerts_seen, "Warning: " + f.warning + "\n");
        expect_same_machine(before, machine_view_now());
    }
    alert_hook = old_hook;
}

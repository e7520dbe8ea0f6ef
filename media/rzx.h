// Input recordings (RZX): a player that replays a recording from memory and a
// writer that records the running machine.
//
// An RZX file holds a starting snapshot and, frame by frame, the number of
// opcode fetches the CPU made and the values its I/O reads returned. The
// player loads the snapshot through the media loader, then feeds the values
// to the CPU in place of the devices; the machine ends each frame when the
// recorded fetches are done and raises the interrupt there (machine/hooks.h),
// so the run repeats instruction by instruction whatever the timing of the
// machine that made it.
//
// Every length and offset of the file is checked before use: a file that
// does not open, holds no input block or carries a snapshot the loader
// refuses is refused with "Unable to start playback"; a frame that cannot be
// read ends playback with "rzx playback err: %d". The normal end of the
// recording ends playback quietly.
#pragma once
#include <stddef.h>
#include <stdint.h>

// Results (negative); rzx_result_name gives their names.
enum {
    RZX_OK = 0,
    RZX_NOTFOUND = -1,
    RZX_INVALID = -2,
    RZX_FINISHED = -3,
    RZX_UNSUPPORTED = -4,
    RZX_NOMEMORY = -5,
    RZX_SYNCLOST = -6,
};
const char *rzx_result_name(int result);

enum {
    RZX_IN_CAPACITY = 65535,                // IN values one frame can hold
    RZX_SNAPSHOT_MAX = 16 << 20,            // largest snapshot a file may carry
};

// The events the player reports to rzx_on_event.
enum { RZX_EVENT_CREATOR = 1, RZX_EVENT_SNAPSHOT = 2, RZX_EVENT_INPUT = 3 };

// The creator block: the writer's own, and the one read from a file.
typedef struct rzx_creator_record {
    char id[20];            // NUL-padded; a file's is kept to 19 characters
    uint16_t major, minor;
    const uint8_t *custom;  // custom data (inside the player's copy of the file)
    uint32_t custom_length;
} rzx_creator_record;
extern const rzx_creator_record rzx_creator;   // "Vorlunex" 1.16

// A snapshot block, as handed to event 2.
typedef struct rzx_snapshot_event {
    const char *name;       // "rzxtemp.EXT", or the external file's name
    const uint8_t *data;    // the snapshot's bytes (NULL for an external file)
    size_t length;
    uint32_t flags;         // bit 0 external, bit 1 compressed
} rzx_snapshot_event;

// An input block, as handed to event 3.
typedef struct rzx_input_event {
    uint32_t frames;
    uint32_t tstates;       // T-states at the start
    uint32_t flags;         // bit 0 protected, bit 4 compressed
} rzx_input_event;

// What rzx_play_buffer found in the file it opened last.
typedef struct rzx_file_summary {
    uint64_t frames;        // frames of all input blocks
    int snapshot;           // the first snapshot block: 0 none, 1 embedded, 2 external
    char extension[5];      // embedded: its extension in lower case
    char name[256];         // external: its file name
} rzx_file_summary;
extern rzx_file_summary rzx_summary;

// Counters beside the player: frames replayed, the fetches of the last frame
// as counted and as the file gave them, the last IN value replayed, and the
// reads a frame made beyond its recorded values (each answered 250).
extern int rzx_frame_no;
extern uint64_t rzx_last_icounter;
extern uint16_t rzx_icount;
extern uint8_t rzx_last_in;
extern int rzx_overruns;

// Starts playing the recording in data (the player keeps its own copy):
// 1 when playback started, 0 when the data is no RZX file or was refused
// (a "Warning" said why). A running playback ends first.
int rzx_play_buffer(const uint8_t *data, size_t size);
// 1 when rzx_play_buffer would start playing the data: its blocks all fit,
// it holds frames, the snapshots before the first of them are ones the
// loader loads as a machine state (a snapshot inside a recording, an
// external one by its name, for a model this build has), and that frame
// reads. Nothing is loaded; a recording that plays is not disturbed.
int rzx_check(const uint8_t *data, size_t size);
// Ends playback and frees the player's buffers (idle: nothing).
void rzx_finish(void);
// rzx_finish, then the counters zeroed (eject, NMI, WIPE, a state slot).
void rzx_stop(void);
// The player's answer to an I/O read: the frame's next value, or 250.
uint8_t rzx_next_in(void);
// The machine's frame boundary while playing: fetches as counted.
void rzx_frame(uint32_t fetches);
// The system's event callback: loads snapshots, notes blocks.
int rzx_on_event(int event, const void *argument);

// Recording. rzx_record_start arms the writer: recording starts at the next
// frame boundary with a snapshot of the machine. rzx_record_stop ends it and
// writes the file (through a temporary file): creator block, the snapshot as
// a compressed .z80, and one compressed input block; *frames gets the frames
// written. 1 on success; 0 when nothing was recorded or the file could not be
// written (a "Warning" says why).
int rzx_record_start(const char *path);
int rzx_record_stop(int *frames);
// 1 from rzx_record_start until rzx_record_stop.
int rzx_recording(void);

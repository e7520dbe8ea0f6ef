// State slots (in-memory copies of the running machine) and the ".sav" state
// stream that carries the machine from one program run to the next.
//
// A slot holds the machine's own records (CPU, pins, paging as page
// identities, RAM, latches, ULA and port state) and, besides them, every
// block that a module registered with state_register: each module adds its
// own plain records (sound chips, tape deck, disk controllers) once at
// start-up, and saving and loading a slot copies them with memcpy. A slot
// never carries ROM contents. It records the model and the Pentagon flag:
// loading a slot of another machine installs that machine's ROMs first (any
// patches of the ROMs it was saved with are applied again as the main loop
// does); a slot of the running machine keeps the ROMs installed at that moment.
#pragma once
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "host/bitmap.h"
#include "machine/machine.h"
#include "machine/ports.h"
#include "machine/z80.h"

enum { MACHINE_SLOTS = 11, STATE_BLOCKS_MAX = 48 };

typedef struct machine_slot {
    int model;                      // ZX; 0 = empty slot
    int pentagon;                   // machine_pentagon
    z80_state cpu;
    uint64_t pins;
    int int_countdown;
    int rom_patches;
    int frame_tstates;
    int clock_hz;
    uint16_t contended_banks;
    uint8_t read_id[4], write_id[4];  // page identities, see state.cpp
    int float_bus;
    int flash_phase;
    uint8_t border, fe, issue2, ear_in, int_request, mouse_active;
    uint8_t port_1ffd, port_7ffd;
    TPixel palette[64];
    int keyboard[5][5];
    int key_queue;
    uint8_t joy_ports[3];
    uint64_t tstates;
    uint64_t lightgun_time;
    int ay_regs[2][16];
    uint8_t ay_latch[2];
    int ay_chip;
    ulaplus_state ulaplus;
    // ULA timing within the frame.
    int frame_t;
    uint32_t border_phase;
    uint8_t ula_fetch[4];
    // Tape clock and the loader detector.
    uint64_t tape_clock;
    int tape_playing;
    int loader_reads, loader_fe_rate, loader_busy_frames, loader_idle_frames, loader_window_reads;
    uint64_t loader_window_start;
    // Registered blocks, back to back in registration order (allocated once,
    // at the first save after the registry grew). Every slot owns its own.
    uint8_t *blocks;
    size_t blocks_size;             // bytes allocated
    size_t blocks_used;             // bytes the blocks took at the save
    uint8_t ram[MACHINE_RAM_SIZE];
} machine_slot;

extern machine_slot machine_slots[MACHINE_SLOTS];

// Adds a block of a module's state to every slot (name for diagnostics;
// after_load, when not NULL, runs after a slot restored the block). The same
// data pointer registered twice is kept once. Returns 1, 0 when the registry
// is full or the arguments are empty.
int state_register(const char *name, void *data, size_t size, void (*after_load)(void));
// The same with a step that runs before a slot takes the block (a module
// that fills the block from its live state; NULL for none).
int state_register_hooks(const char *name, void *data, size_t size, void (*before_save)(void),
                         void (*after_load)(void));

// Copies the machine into slot index (0-10); NULL for another index or when
// the block storage cannot be allocated.
machine_slot *machine_slot_save(int index);
// Restores the machine from slot index; NULL (nothing changed) for an index
// outside 0-10 or an empty slot.
machine_slot *machine_slot_load(int index);
// Copies slot from into slot to (registered blocks included, into the
// target's own storage); 1, or 0 for an index outside 0-10 or when the
// storage cannot be allocated (the target is then left as it was).
int machine_slot_copy(int to, int from);
// Empties every slot.
void machine_slots_clear(void);

// The ".sav" stream. Export runs the machine on to the next instruction
// boundary first (at most a few hundred T-states), so the stream's decoder
// step and pin word resume exactly. Returns the model, 0 on failure.
int export_state(FILE *file);
// The stream in a new heap block (*size set); NULL when out of memory.
uint8_t *export_state_data(size_t *size);
// Written to a temporary file beside path and renamed over it; the model or 0
// (after a warning naming the file and the reason).
int export_state_file(const char *path);

// Reads a stream: the whole of it is checked (magic, model, IM, decoder
// step, WAIT in the pin word, port pairs, block lengths, truncation) before
// anything changes; a refused stream leaves the machine untouched, shows
// ".sav import errors" and logs the reason. reset_flags go to machine_configure.
// Returns the model, 0 when refused.
int import_state_data(const uint8_t *data, size_t size, int reset_flags);
int import_state(FILE *file, int reset_flags);

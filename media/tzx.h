// TZX tapes: every block becomes pulse records in one pass. Loops are
// unrolled and jumps and call sequences followed while reading; selections
// are read over. Long silences (50 s) go where a tape is likely to wait for
// the user: before a later program, at a stop, at a text naming another side
// or level.
//
// The work of reading one tape is bounded: every block visited (loops,
// jumps and calls visit blocks again) and every generalized-data symbol,
// pulse and table entry is a step, and a tape that needs more steps than
// any real tape is refused as too long to load. Each block's console line
// is printed once, at its first visit; the texts of message blocks are
// shown together in one box once the tape has been read.
#pragma once
#include <stddef.h>
#include <stdint.h>

// 1 when it read the tape (an empty one too), 0 without the TZX signature,
// at a block id it does not know, or for a tape too long to load. A block
// cut short by the end of the file plays what it holds and ends the tape.
int tape_load_tzx(const uint8_t *data, size_t size);

// Steps one tape may take: a real tape needs a few million at most; this
// many take about a quarter of a second.
#define TAPE_TZX_BUDGET ((uint64_t)1 << 25)

// The steps the last tape_load_tzx took (for tests and benchmarks).
uint64_t tape_tzx_work(void);
// A smaller budget, for the sanitizer and fuzzing runs, where runaway files
// are many and slow; 0 restores TAPE_TZX_BUDGET.
void tape_tzx_set_budget(uint64_t steps);

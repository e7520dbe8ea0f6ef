// Characters typed or pasted into the ROM's editor, queued and fed at the
// pace the ROM takes them.
//
// The ROM reads the keyboard once per frame, in its interrupt (that also
// counts FRAMES, 23672), and keeps a key it has seen in one of two sets for
// five scans after it is let go; while a set holds a key, pressing it again
// is a repeat, not a new key. A new key is decoded into LAST-K (23560) with
// bit 5 of FLAGS (23611) set, and the editor clears that bit when it reads
// the key. So each character here is:
//   - pressed once the editor waits for a key (typing mode), has read the
//     previous one (FLAGS bit 5 clear) and has seen every key up for at
//     least one scan, five scans when the character's key is the previous
//     one's (doubled letters, "l" then "=");
//   - held until the ROM took it: LAST-K is set to 0, which no key decodes
//     to, when the keys go down, and the key was taken once it holds
//     anything else;
//   - let go after at most 25 scans (the ROM's repeat starts after 35) or 50
//     passes without a scan, so a ROM that never takes it cannot stall the
//     queue.
// The 48K, 128K, +2, +2A/+3 and Pentagon ROMs all read keys this way (the
// 128K editors through the 48K ROM's keyboard routine and system variables).
//
// Characters wait in a queue of KEYFEED_CAPACITY; a queue the ROM has not
// read from for half a second (a program or game runs) is dropped.
#pragma once
#include <stdint.h>

enum {
    KEYFEED_CAPACITY = 512,
    KEYFEED_REPEAT_GAP = 5,     // scans with the key up before it is pressed again
    KEYFEED_HOLD_SCANS = 25,    // scans a key is held at most
    KEYFEED_HOLD_PASSES = 50,   // passes a key is held at most when no scan runs
    KEYFEED_IDLE_PASSES = 25,   // passes without typing mode after which the queue is dropped
};

// Queues a character (a code point, typed with the keys of machine/keymap.h;
// 8, a backspace, is DELETE). 0 when the queue is full or it has no keys
// (nothing is queued then).
int keyfeed_push(uint32_t c);
// Characters waiting (the one being held not counted).
int keyfeed_queued(void);
// 1 while characters wait, a character is held, or its keys went up less
// than the gap it needs: the keyboard belongs to the queue.
int keyfeed_busy(void);
// 1 when a character queued now would be pressed in this pass's step (the
// queue is empty and the ROM is ready for the next key): pasted text is fed
// through it one character at a time.
int keyfeed_ready(int typing_mode);
// 1 while typing mode held in one of the last KEYFEED_IDLE_PASSES passes:
// typed characters are queued only then.
int keyfeed_accepting(void);
// Empties the queue and forgets the held character (all keys up).
void keyfeed_clear(void);

// One pass, before the frame runs and after the matrix was cleared:
// typing_mode is 1 while the ROM waits for a key. Presses the held
// character's keys, or the next character's when its turn has come; 1 when
// it pressed keys.
int keyfeed_step(int typing_mode);

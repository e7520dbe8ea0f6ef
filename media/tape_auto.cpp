// Automatic play and stop of the tape deck.
#include "media/tape_auto.h"

#include "host/log.h"
#include "machine/hooks.h"
#include "machine/ports.h"
#include "machine/z80.h"
#include "media/tape.h"

int tape_autoplay_on = 0;
int tape_autostop_on = 0;
int tape_autoplay_calls = 0;

static int tape_started(void)
{
    if (tape_flash_mode()) return tape_deck.tap_cursor > tape_deck.tap_begin;
    return tape_deck.count != 0;
}

void tape_autoplay(void)
{
    // Writes to tape_deck.playing from elsewhere reach the machine's clock here.
    machine_tape_playing = (int)tape_deck.playing;
    if (tape_inserted()) {
        if (loader_busy_frames == 0) {
            // nothing polls
        } else if (tape_deck.playing && tape_started()) {
            // already playing
        } else if (tape_autoplay_on) {
            log_printf("auto-play tape (%u Hz, %u reads)\n", (unsigned)loader_fe_rate, (unsigned)loader_reads);
            tape_play(1);
        } else if (machine_cpu.pc <= 0x3FFF && tape_deck.index == 0) {
            log_puts("auto-play tape (rom)");
            tape_play(1);
        }
        // Idle windows are left to add up for the stop rule's check.
        loader_busy_frames = 0;
    }
    if (++tape_autoplay_calls % 50 == 0) {
        if (loader_idle_frames && tape_deck.playing && tape_started() && tape_autostop_on) {
            log_printf("auto-stop tape (%u Hz, %u reads)\n", (unsigned)loader_fe_rate, (unsigned)loader_reads);
            tape_stop();
        }
        loader_busy_frames = loader_idle_frames = 0;
    }
}

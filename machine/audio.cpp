// The audio step. The beeper and the AY mix come with the sound chips; until
// then a T-state makes no sound.
#include "machine/audio.h"

void machine_audio_step(void) {}

void machine_audio_run(int tstates)
{
    for (int i = 0; i < tstates; i++) machine_audio_step();
}

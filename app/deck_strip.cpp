// The strip of saved states, the tape counter and the tape bar (see deck_strip.h).
#include "app/deck_strip.h"

void deck_strip_update(void) {}
void deck_tape_update(void) {}

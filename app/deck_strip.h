// The deck's displays of time: the strip of saved states in the right panel,
// the tape counter and the tape bar along the bottom edge.
#pragma once

// The strip, drawn from the ui cursor (placed by the right panel).
void deck_strip_update(void);
// The tape counter and the tape bar; every frame, whatever the panels' level.
void deck_tape_update(void);

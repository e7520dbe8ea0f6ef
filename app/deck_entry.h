// The deck's left column for the catalogue entry of the loaded media: the
// entry's fields as short labels whose tooltips show the values (id with a
// link to the title's page, title, alias, year, publisher, genre, score,
// credits, tags, model, the media list) and toggles for the title's extra
// files (inlay, loading screen, AY tunes, bonus MP3 tracks, cheats, maps,
// instructions). Drawn from the ui cursor, which the deck puts at the
// column's anchor (xL, yL); nothing while no entry is loaded.
#pragma once

void deck_entry_column(float xL, float yL);

// The "- Select media -" menu of a catalogue entry (the LIST command): one
// row per loadable file (a zipped snapshot, tape, ROM or disk image),
// grouped by extension, each posting ZXDB with the file's reference.
#pragma once

// Fills the menu for the entry the reference ("#id") names; closes the menu
// when the entry has no loadable file. Returns the number of file rows.
int zxdb_list_menu(const char *reference);

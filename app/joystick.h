// The joystick menu and the gamepad-binding editor. Each input device
// (0 the keyboard, 1-4 the gamepads) drives its own set of joystick
// interfaces (ZX_JOYSTICKS) and has its own row of 16 button bindings
// (ZX_GAMEPAD); the menu picks the interfaces of one device, the editor
// remaps one device's buttons to keys. Both are menus of the toolkit, built
// and run by command words:
//
//   JOY   "=n" sets the device's interfaces to n, "^n" flips the bits of n
//         (another first character changes nothing), then rebuilds the menu;
//         with or without an argument the Kempston mouse goes off while the
//         keyboard drives a joystick
//   RJOY  rebuilds the menu (posted by the main loop when pads come or go)
//   JOY0  builds the menu, then posts JOY1
//   JOY1  re-posts itself while a menu is open (the mascot stays up)
//   PAD0  opens the editor for joy_device, keeping a backup of its row
//   PAD1  the editor's step, once per pass (it re-posts itself)
//   PAD2  Cancel: the row as it was when the editor was opened
//   PAD3  Preset: the preset row; the editor reopens, the backup kept
//   BUT0 .. BUT?  selects cell 0 .. 15 (and clears its binding)
#pragma once

// The device the menu shows and the editor opens for (0 keyboard, n gamepad
// n). The main loop sets it to the number of connected pads when that
// changes; the menu's device selector is bound to it.
extern int joy_device;

// Runs one of the words above; 0 for any other word.
int joystick_command(int word, const char *arg);

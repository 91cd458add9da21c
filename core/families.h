#pragma once
// Instrument families of the mixer and the General MIDI name tables: constant
// data, safe to read from any thread.

#include <array>
#include <string>

namespace tolvo {

// Index = family index used by the family volumes and the control surface.
extern const std::array<const char*, 8> FAMILY_NAMES;

// General MIDI program number (0-127) -> family index. Channel index 9 is
// always family 0 (drums); the caller applies that override.
extern const std::array<int, 128> FAMILY_TABLE;

// The melody slider (family 7) scales channel index 3 on top of that
// channel's own family.
constexpr int MELODY_FAMILY_INDEX = 7;
constexpr int MELODY_CHANNEL = 3;

extern const std::array<const char*, 128> GM_PROGRAM_NAMES;

// Indexed directly by the program number received on channel index 9; there
// is deliberately no translation of sparse GS kit numbers.
extern const std::array<const char*, 34> GM_DRUMSET_NAMES;

// FAMILY_TABLE entry for 0-127, -1 for anything else.
int map_program_to_family(int program);

// GM_PROGRAM_NAMES entry for 0-127, "Onbekend" for anything else.
std::string gm_name_for_pc(int program);

}  // namespace tolvo

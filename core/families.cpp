/*
 * Holds the mixer's instrument family names, the program-to-family table, the General MIDI program
 * and drum-kit name tables, and two bounds-checked lookups. The family table is computed from
 * program ranges by a constexpr builder rather than written out by hand. map_program_to_family and
 * gm_name_for_pc return a fixed value for any number outside 0-127 instead of indexing past the
 * arrays.
 */
#include "core/families.h"

namespace tolvo {

namespace {

// Values 0-6 line up with the first seven FAMILY_NAMES entries. Index 7, the melody slider, has no
// enumerator because no program maps to it.
enum Family { drums = 0, bass, guitar, keys, strings, winds, fx };

// Builds a table of ints rather than Family values so that its type matches the exported
// FAMILY_TABLE.
constexpr std::array<int, 128> build_family_table() {
    std::array<int, 128> table{};
    for (int program = 0; program < 128; ++program) {
        // Every program no range below claims stays keys: 0-23, 80-95 and 104-119. For example,
        // program 90 stays keys (3), program 100 falls in 96-103 and becomes fx (6), and program
        // 127 becomes fx through the test for 120 and above.
        int family = keys;  // pianos, chromatic percussion, organs, synth leads and pads, ethnic, percussive
        if (program >= 24 && program <= 31)
            family = guitar;
        else if (program >= 32 && program <= 39)
            family = bass;
        else if (program >= 40 && program <= 55)
            family = strings;
        else if (program >= 56 && program <= 79)
            family = winds;
        else if ((program >= 96 && program <= 103) || program >= 120)
            family = fx;
        table[static_cast<std::size_t>(program)] = family;
    }
    return table;
}

}  // namespace

// The labels are in family-index order, and the number in each label is the index plus one.
const std::array<const char*, 8> FAMILY_NAMES = {
    "1 Drums CH10", "2 Bass", "3 Guitar", "4 Keys", "5 Strings", "6 Winds", "7 FX", "8 Melody CH4",
};

// Filled by the builder. It never holds drums (0), because no branch assigns it, so drums can only
// come from the caller's channel override.
const std::array<int, 128> FAMILY_TABLE = build_family_table();

// Indexed by the 0-based program number, so program 0 is the first entry. The range comments mark
// groups of eight.
const std::array<const char*, 128> GM_PROGRAM_NAMES = {
    // 0-7
    "Acoustic Grand Piano",
    "Bright Acoustic Piano",
    "Electric Grand Piano",
    "Honky-tonk Piano",
    "Electric Piano 1",
    "Electric Piano 2",
    "Harpsichord",
    "Clavinet",
    // 8-15
    "Celesta",
    "Glockenspiel",
    "Music Box",
    "Vibraphone",
    "Marimba",
    "Xylophone",
    "Tubular Bells",
    "Dulcimer",
    // 16-23
    "Drawbar Organ",
    "Percussive Organ",
    "Rock Organ",
    "Church Organ",
    "Reed Organ",
    "Accordion",
    "Harmonica",
    "Tango Accordion",
    // 24-31
    "Acoustic Guitar (nylon)",
    "Acoustic Guitar (steel)",
    "Electric Guitar (jazz)",
    "Electric Guitar (clean)",
    "Electric Guitar (muted)",
    "Overdriven Guitar",
    "Distortion Guitar",
    "Guitar Harmonics",
    // 32-39
    "Acoustic Bass",
    "Electric Bass (finger)",
    "Electric Bass (pick)",
    "Fretless Bass",
    "Slap Bass 1",
    "Slap Bass 2",
    "Synth Bass 1",
    "Synth Bass 2",
    // 40-47
    "Violin",
    "Viola",
    "Cello",
    "Contrabass",
    "Tremolo Strings",
    "Pizzicato Strings",
    "Orchestral Harp",
    "Timpani",
    // 48-55
    "String Ensemble 1",
    "String Ensemble 2",
    "SynthStrings 1",
    "SynthStrings 2",
    "Choir Aahs",
    "Voice Oohs",
    "Synth Voice",
    "Orchestra Hit",
    // 56-63
    "Trumpet",
    "Trombone",
    "Tuba",
    "Muted Trumpet",
    "French Horn",
    "Brass Section",
    "SynthBrass 1",
    "SynthBrass 2",
    // 64-71
    "Soprano Sax",
    "Alto Sax",
    "Tenor Sax",
    "Baritone Sax",
    "Oboe",
    "English Horn",
    "Bassoon",
    "Clarinet",
    // 72-79
    "Piccolo",
    "Flute",
    "Recorder",
    "Pan Flute",
    "Blown Bottle",
    "Shakuhachi",
    "Whistle",
    "Ocarina",
    // 80-87
    "Lead 1 (square)",
    "Lead 2 (sawtooth)",
    "Lead 3 (calliope)",
    "Lead 4 (chiff)",
    "Lead 5 (charang)",
    "Lead 6 (voice)",
    "Lead 7 (fifths)",
    "Lead 8 (bass+lead)",
    // 88-95
    "Pad 1 (new age)",
    "Pad 2 (warm)",
    "Pad 3 (polysynth)",
    "Pad 4 (choir)",
    "Pad 5 (bowed)",
    "Pad 6 (metallic)",
    "Pad 7 (halo)",
    "Pad 8 (sweep)",
    // 96-103
    "FX 1 (rain)",
    "FX 2 (soundtrack)",
    "FX 3 (crystal)",
    "FX 4 (atmosphere)",
    "FX 5 (brightness)",
    "FX 6 (goblins)",
    "FX 7 (echoes)",
    "FX 8 (sci-fi)",
    // 104-111
    "Sitar",
    "Banjo",
    "Shamisen",
    "Koto",
    "Kalimba",
    "Bag pipe",
    "Fiddle",
    "Shanai",
    // 112-119
    "Tinkle Bell",
    "Agogo",
    "Steel Drums",
    "Woodblock",
    "Taiko Drum",
    "Melodic Tom",
    "Synth Drum",
    "Reverse Cymbal",
    // 120-127
    "Guitar Fret Noise",
    "Breath Noise",
    "Seashore",
    "Bird Tweet",
    "Telephone Ring",
    "Helicopter",
    "Applause",
    "Gunshot",
};

// There are 34 names, so only program numbers 0-33 have an entry. Lookup is by raw position, with
// no gaps left for unused kit numbers.
const std::array<const char*, 34> GM_DRUMSET_NAMES = {
    "Standard Kit",
    "Room Kit",
    "Power Kit",
    "Electronic Kit",
    "TR-808 Kit",
    "Jazz Kit",
    "Brush Kit",
    "Orchestra Kit",
    "Sound FX Kit",
    "Standard Kit V2",
    "Room Kit V2",
    "Power Kit V2",
    "Electronic Kit V2",
    "Analog Kit",
    "Jazz Kit V2",
    "Brush Kit V2",
    "Orchestra Kit V2",
    "SFX Kit V2",
    "GS Standard 1",
    "GS Standard 2",
    "GS Room",
    "GS Power",
    "GS Electronic",
    "GS TR-808",
    "GS Jazz",
    "GS Brush",
    "GS Orchestra",
    "GS SFX",
    "GS CM-64/CM-32P Kit",
    "GS MT-32 Kit",
    "GS TR-909",
    "GS Dance",
    "GS CR-78",
    "GS Drum Machine",
};

// Checks bounds before indexing. A negative number or 128 and above gives -1; anything else gives
// its family, so 33 gives bass (1).
int map_program_to_family(int program) {
    if (program < 0 || program >= static_cast<int>(FAMILY_TABLE.size())) return -1;
    return FAMILY_TABLE[static_cast<std::size_t>(program)];
}

// Uses the same bounds as above. Out-of-range numbers get the fixed fallback name rather than an
// empty string.
std::string gm_name_for_pc(int program) {
    if (program < 0 || program >= static_cast<int>(GM_PROGRAM_NAMES.size())) return "Onbekend";
    return GM_PROGRAM_NAMES[static_cast<std::size_t>(program)];
}

}  // namespace tolvo

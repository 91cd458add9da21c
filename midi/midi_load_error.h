#pragma once
// The one error type of the MIDI file loader and the song-length estimator.
// Its text is what the player shows the performer and what tolvo-check
// prints, so every throw site words it for a person, not a debugger.

#include <stdexcept>
#include <string>

namespace tolvo {

class MidiLoadError : public std::runtime_error {
public:
    explicit MidiLoadError(const std::string& what) : std::runtime_error(what) {}
};

}  // namespace tolvo

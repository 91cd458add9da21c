#pragma once
// Helpers shared by the synthesizer tests: temporary folders, the real
// SoundFont, simple audio measurements.

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace tolvo::test {

inline const char* const TIMGM6MB = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// A fresh folder under $TMPDIR, removed by the caller's test run cleanup.
std::string make_temp_dir(const std::string& tag);

inline std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// RMS of interleaved stereo 16-bit samples between two times (seconds).
inline double rms_s16(const std::vector<std::int16_t>& stereo, int rate, double from_s, double to_s) {
    const std::size_t a = static_cast<std::size_t>(from_s * rate) * 2;
    const std::size_t b = std::min(stereo.size(), static_cast<std::size_t>(to_s * rate) * 2);
    if (b <= a) return 0.0;
    double sum = 0;
    for (std::size_t i = a; i < b; ++i) sum += double(stereo[i]) * stereo[i];
    return std::sqrt(sum / double(b - a));
}

// Fundamental frequency of the left channel by autocorrelation, searched
// between `lo_hz` and `hi_hz`.
inline double pitch_hz(const std::vector<std::int16_t>& stereo, int rate, double from_s, double to_s, double lo_hz,
                       double hi_hz) {
    std::vector<double> x;
    for (std::size_t i = static_cast<std::size_t>(from_s * rate); i < static_cast<std::size_t>(to_s * rate); ++i)
        if (2 * i < stereo.size()) x.push_back(stereo[2 * i]);
    const int min_lag = static_cast<int>(rate / hi_hz), max_lag = static_cast<int>(rate / lo_hz);
    std::vector<double> score(max_lag + 2, 0.0);
    for (int lag = min_lag; lag <= max_lag + 1; ++lag) {
        double s = 0;
        for (std::size_t i = 0; i + lag < x.size(); ++i) s += x[i] * x[i + lag];
        score[lag] = s / double(x.size() - lag);
    }
    int best = min_lag;
    for (int lag = min_lag; lag <= max_lag; ++lag)
        if (score[lag] > score[best]) best = lag;
    // Parabolic interpolation around the peak for sub-sample precision.
    double shift = 0;
    if (best > min_lag && best < max_lag) {
        const double a = score[best - 1], b = score[best], c = score[best + 1];
        const double d = a - 2 * b + c;
        if (d != 0) shift = 0.5 * (a - c) / d;
    }
    return rate / (best + shift);
}

// Start (seconds) of the first 10 ms window louder than `threshold`, or -1.
inline double onset_s(const std::vector<std::int16_t>& stereo, int rate, double threshold) {
    const double step = 0.01;
    for (double t = 0; (t + step) * rate * 2 <= stereo.size(); t += step)
        if (rms_s16(stereo, rate, t, t + step) > threshold) return t;
    return -1;
}

inline double midi_note_hz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

}  // namespace tolvo::test

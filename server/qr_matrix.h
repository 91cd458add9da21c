#pragma once
// A QR code as a square of dark and light modules, so a tablet can join the
// lyrics page by pointing its camera at the window. Encoding is libqrencode's;
// the quiet zone around the symbol is left to whoever draws it.
//
// Thread: any; no shared state.

#include <optional>
#include <string>
#include <vector>

namespace tolvo {

struct QrMatrix {
    // A scanner wants at least this many light modules on every side.
    static constexpr int QUIET_ZONE = 4;

    int version = 0;  // 1..40
    int size = 0;     // modules per side: 17 + 4 × version
    std::vector<bool> dark;  // row by row, size × size

    bool is_dark(int x, int y) const { return dark[static_cast<std::size_t>(y) * size + x]; }
};

// The symbol for `text` at the smallest version that holds it, with medium
// error correction (about 15 % of the symbol may be smudged or glared).
// Nothing when the text does not fit a QR code or the encoder fails.
std::optional<QrMatrix> qr_matrix(const std::string& text);

}  // namespace tolvo

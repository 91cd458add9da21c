#include "server/qr_matrix.h"

#include <qrencode.h>

#include <memory>

namespace tolvo {

std::optional<QrMatrix> qr_matrix(const std::string& text) {
    // Case-sensitive: the remote-control token must come back as typed.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1), &QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;

    QrMatrix matrix;
    matrix.version = code->version;
    matrix.size = code->width;
    const std::size_t count = static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width);
    matrix.dark.resize(count);
    // Bit 0 of each byte is the module's colour; the other bits only tell
    // which part of the symbol it belongs to.
    for (std::size_t i = 0; i < count; ++i) matrix.dark[i] = (code->data[i] & 1) != 0;
    return matrix;
}

}  // namespace tolvo

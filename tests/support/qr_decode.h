#pragma once
// Reads QR codes back with a real decoder (zbar's zbarimg), so a test checks
// what a tablet's camera would read rather than what the encoder meant.

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <cstdio>
#include <optional>
#include <string>

namespace tolvo::test {

// Why no decoder can run here, or "" when one can.
inline std::string qr_decoder_missing() {
    return QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()
               ? "zbarimg is not installed (zbar-tools; scripts/install-deps.sh --test installs it)"
               : "";
}

// Every symbol zbarimg finds in the image file, one per line; nothing when it
// finds none.
inline std::optional<std::string> decode_qr_file(const QString& path) {
    const std::string command = "zbarimg --quiet --raw --nodbus -Sdisable -Sqrcode.enable '" + path.toStdString() + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return std::nullopt;
    std::string out;
    char buffer[512];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0) return std::nullopt;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace tolvo::test

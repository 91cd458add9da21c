// The page's join addresses and their QR code, read back by a real decoder.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>
#include <fstream>
#include <string>
#include <vector>

#include "server/join_address.h"
#include "server/qr_matrix.h"
#include "support/qr_decode.h"

namespace tolvo {
namespace {

TEST(JoinAddress, PlainAddressCarriesNoToken) {
    EXPECT_EQ(viewer_address("192.168.1.20", 8765), "http://192.168.1.20:8765/");
    EXPECT_EQ(viewer_address("10.0.0.5", 80), "http://10.0.0.5:80/");
}

TEST(JoinAddress, TokenComesBackExactlyAsConfigured) {
    // The page reads the token with URLSearchParams, which turns '+' into a
    // space and splits at '&' and '#': all of those must arrive unchanged.
    const std::vector<std::string> tokens = {"stage", "a b", "x+y", "k&cmd=stop", "#1", "ünï/ç?=%", "~._-AZaz09"};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        const std::string address = remote_control_address("192.168.1.20", 8765, token);
        ASSERT_EQ(address.rfind("http://192.168.1.20:8765/?token=", 0), 0u) << address;
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        ASSERT_TRUE(url.isValid()) << address;
        const QUrlQuery query(url);
        EXPECT_EQ(query.queryItems().size(), 1) << address;
        EXPECT_EQ(query.queryItemValue(QStringLiteral("token"), QUrl::FullyDecoded).toStdString(), token);
        EXPECT_TRUE(url.fragment().isEmpty());
    }
}

// Three 7×7 finder squares (dark ring, light ring, dark 3×3 core) in the
// corners are what every scanner looks for first.
bool has_finder_at(const QrMatrix& m, int left, int top) {
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 7; ++x) {
            const int ring = std::min({x, y, 6 - x, 6 - y});
            const bool want_dark = ring != 1;
            if (m.is_dark(left + x, top + y) != want_dark) return false;
        }
    }
    return true;
}

TEST(QrMatrix, IsAWellFormedSymbol) {
    for (const std::string& text : {std::string("http://10.0.0.5:8765/"),
                                   remote_control_address("192.168.100.200", 8765, std::string(40, 't'))}) {
        SCOPED_TRACE(text);
        const std::optional<QrMatrix> m = qr_matrix(text);
        ASSERT_TRUE(m);
        ASSERT_GE(m->version, 1);
        EXPECT_EQ(m->size, 17 + 4 * m->version);
        ASSERT_EQ(m->dark.size(), static_cast<std::size_t>(m->size * m->size));
        EXPECT_TRUE(has_finder_at(*m, 0, 0));
        EXPECT_TRUE(has_finder_at(*m, m->size - 7, 0));
        EXPECT_TRUE(has_finder_at(*m, 0, m->size - 7));
        EXPECT_FALSE(has_finder_at(*m, m->size - 7, m->size - 7));
    }
    // A page address stays a small, coarse symbol: easy to scan off a
    // laptop screen across a stage.
    EXPECT_LE(qr_matrix(viewer_address("192.168.100.200", 8765))->version, 3);
}

TEST(QrMatrix, TooLongForAnySymbolGivesNothing) {
    EXPECT_FALSE(qr_matrix(std::string(3000, 'x')));
    EXPECT_TRUE(qr_matrix(std::string(2000, 'x')));
}

// The matrix as a plain bitmap with the quiet zone around it, `scale` pixels
// per module.
void write_pbm(const QrMatrix& m, int scale, const std::string& path) {
    const int side = (m.size + 2 * QrMatrix::QUIET_ZONE) * scale;
    std::ofstream out(path);
    out << "P1\n" << side << ' ' << side << '\n';
    for (int py = 0; py < side; ++py) {
        for (int px = 0; px < side; ++px) {
            const int x = px / scale - QrMatrix::QUIET_ZONE;
            const int y = py / scale - QrMatrix::QUIET_ZONE;
            const bool dark = x >= 0 && y >= 0 && x < m.size && y < m.size && m.is_dark(x, y);
            out << (dark ? '1' : '0');
        }
        out << '\n';
    }
}

TEST(QrMatrix, DecodesBackToTheAddress) {
    if (const std::string why = test::qr_decoder_missing(); !why.empty()) GTEST_SKIP() << why;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::vector<std::string> texts = {viewer_address("192.168.1.20", 8765),
                                            remote_control_address("192.168.1.20", 8765, "Stage Key+1&2"),
                                            viewer_address("tolvo-laptop.local", 8765)};
    int i = 0;
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const std::optional<QrMatrix> m = qr_matrix(text);
        ASSERT_TRUE(m);
        const QString path = dir.filePath(QStringLiteral("code%1.pbm").arg(i++));
        write_pbm(*m, 4, path.toStdString());
        EXPECT_EQ(test::decode_qr_file(path), text);
    }
}

}  // namespace
}  // namespace tolvo

#include "core/xml_store.h"

#include <QFile>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <limits>
#include <stdexcept>

namespace tolvo {

void write_xml_atomically(const QString& path, const std::function<void(QXmlStreamWriter&)>& body) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());

    // The declaration is written by hand: the writer's own spells the encoding
    // in capitals, and the files have always said "utf-8".
    file.write("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    QXmlStreamWriter writer(&file);
    writer.setAutoFormatting(false);
    body(writer);
    // An uncommitted QSaveFile removes its temporary file when it goes away.
    if (writer.hasError())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
    if (!file.commit())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " +
                                 file.errorString().toStdString());
}

bool finish_document(QXmlStreamReader& reader, QString& error) {
    while (!reader.atEnd()) reader.readNext();
    if (!reader.hasError()) return true;
    error = QStringLiteral("%1 (line %2, column %3)")
                .arg(reader.errorString())
                .arg(reader.lineNumber())
                .arg(reader.columnNumber());
    return false;
}

QString keep_damaged_file_aside(const QString& path) {
    // A numbered name rather than replacing an older copy: that older copy may
    // be the one the user still has to rescue.
    for (int n = 0; n < 1000; ++n) {
        const QString target = path + (n == 0 ? QStringLiteral(".bad") : QStringLiteral(".bad.%1").arg(n));
        if (QFile::exists(target)) continue;
        return QFile::rename(path, target) ? target : QString();
    }
    return {};
}

std::optional<long long> parse_decimal_integer(QStringView text) {
    text = text.trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool negative = false;
    if (text.front() == u'+' || text.front() == u'-') {
        negative = text.front() == u'-';
        text = text.mid(1);
        if (text.isEmpty()) return std::nullopt;
    }
    // Accumulate towards the negative side so that the smallest long long
    // still fits.
    constexpr long long lowest = std::numeric_limits<long long>::min();
    long long value = 0;
    for (QChar c : text) {
        if (c < u'0' || c > u'9') return std::nullopt;
        const int digit = c.unicode() - u'0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

QString xml_safe_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const char16_t u = c.unicode();
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            out.append(c);
            out.append(text[++i]);
        } else if (c.isSurrogate()) {
            continue;
        } else if (u == 0x9 || u == 0xA || u == 0xD || (u >= 0x20 && u != 0xFFFE && u != 0xFFFF)) {
            out.append(c);
        }
    }
    return out;
}

}  // namespace tolvo

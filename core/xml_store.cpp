#include "core/xml_store.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cstdio>
#include <limits>
#include <mutex>
#include <set>
#include <stdexcept>

namespace tolvo {

namespace {

std::mutex g_failures_mutex;
WriteFailureListener g_listener;  // empty: stderr
std::set<QString> g_failing;      // paths whose last write failed

// Once per run of failures of a path, and once when it ends: a performer who
// edits on against a full disk hears of it once, not at every edit.
void note_outcome(const QString& path, const QString& error) {
    WriteFailureListener listener;
    {
        std::lock_guard<std::mutex> lock(g_failures_mutex);
        const bool was_failing = g_failing.count(path) != 0;
        if (error.isEmpty() == !was_failing) return;
        if (error.isEmpty())
            g_failing.erase(path);
        else
            g_failing.insert(path);
        listener = g_listener;
    }
    if (listener) {
        listener(path, error);
    } else if (error.isEmpty()) {
        std::fprintf(stderr, "tolvo: %s is saved again\n", QFile::encodeName(path).constData());
    } else {
        std::fprintf(stderr,
                     "tolvo: could not save %s: %s\n"
                     "tolvo: the change is kept while the program runs and saved with the next one\n",
                     QFile::encodeName(path).constData(), error.toLocal8Bit().constData());
    }
}

[[noreturn]] void fail(const QString& path, const QString& error) {
    note_outcome(path, error.isEmpty() ? QStringLiteral("unknown error") : error);
    throw std::runtime_error("cannot write " + path.toStdString() + ": " + error.toStdString());
}

}  // namespace

void set_write_failure_listener(WriteFailureListener listener) {
    std::lock_guard<std::mutex> lock(g_failures_mutex);
    g_listener = std::move(listener);
}

void write_xml_atomically(const QString& path, const std::function<void(QXmlStreamWriter&)>& body) {
    // The whole document is built in memory first, so that a body that
    // throws halfway never opens the file at all, and the write below is one
    // call whose result says whether every byte reached the disk.
    QByteArray document("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
    {
        // The declaration is written by hand: the writer's own spells the
        // encoding in capitals, and the files have always said "utf-8".
        QBuffer buffer(&document);
        buffer.open(QIODevice::WriteOnly | QIODevice::Append);
        QXmlStreamWriter writer(&buffer);
        writer.setAutoFormatting(false);
        body(writer);
        if (writer.hasError()) fail(path, QStringLiteral("the document could not be built"));
    }

    QSaveFile file(path);
    // Unbuffered: Qt 6.4's commit() reports success after a buffered write
    // that the disk refused (a full disk left a 0-byte file behind). Written
    // straight through, the refusal comes back from write() itself.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) fail(path, file.errorString());
    const qint64 written = file.write(document);
    if (written != document.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString error = file.errorString();
        file.cancelWriting();
        fail(path, error);
    }
    if (!file.commit()) fail(path, file.errorString());
    note_outcome(path, QString());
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

bool drop_empty_file(const QString& path) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != 0) return false;
    return QFile::remove(path);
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

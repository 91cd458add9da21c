#pragma once
// Shared pieces of the core tests: a private data folder per test and small
// file helpers. Every test that can log points TOLVO_DATA_DIR at its own
// temporary folder, so no test ever touches the user's ~/.config/Tolvo.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

namespace tolvo::test {

class ScopedDataDir {
public:
    ScopedDataDir()
        : previous_(qgetenv("TOLVO_DATA_DIR")), had_previous_(qEnvironmentVariableIsSet("TOLVO_DATA_DIR")) {
        EXPECT_TRUE(dir_.isValid());
        qputenv("TOLVO_DATA_DIR", QFile::encodeName(dir_.path()));
    }
    ~ScopedDataDir() {
        if (had_previous_)
            qputenv("TOLVO_DATA_DIR", previous_);
        else
            qunsetenv("TOLVO_DATA_DIR");
    }
    ScopedDataDir(const ScopedDataDir&) = delete;
    ScopedDataDir& operator=(const ScopedDataDir&) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }

private:
    QTemporaryDir dir_;
    QByteArray previous_;
    bool had_previous_;
};

inline void write_file(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}

inline QByteArray read_file(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Names in `dir` other than the ones a test expects; a leftover temporary
// file of an atomic write shows up here.
inline QStringList files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

}  // namespace tolvo::test

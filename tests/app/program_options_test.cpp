// Every program answers --help and --version as a command-line tool should:
// usage on standard output, status 0, and nothing loaded or written. Each
// option a program lists has its place in that program's manual page.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace {

struct Program {
    const char* name;
    const char* exe;
};

const Program PROGRAMS[] = {
    {"Tolvo", TOLVO_EXE},
    {"tolvo-play", TOLVO_PLAY_EXE},
    {"tolvo-check", TOLVO_CHECK_EXE},
    {"tolvo-check-setlists", TOLVO_CHECK_SETLISTS_EXE},
};

struct Answer {
    int status = -1;
    QString out;
    QString err;
    QStringList files_left;  // anything the run wrote under its home or data folder
};

QStringList files_under(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) found << it.next();
    return found;
}

// The program runs with a home, state and data folder of its own; a window
// that opened by mistake is ended by the time-out.
Answer ask(const Program& program, const QString& option) {
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath(QStringLiteral("state")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("TOLVO_DATA_DIR"), home.filePath(QStringLiteral("data")));
    p.setProcessEnvironment(env);
    p.start(QString::fromUtf8(program.exe), {option});
    Answer a;
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished();
        a.err = QStringLiteral("did not end within 20 s");
        return a;
    }
    a.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    a.out = QString::fromUtf8(p.readAllStandardOutput());
    a.err += QString::fromUtf8(p.readAllStandardError());
    a.files_left = files_under(home.path());
    return a;
}

QString manual_page(const char* name) {
    QFile f(QStringLiteral(TOLVO_MAN_DIR "/%1.1").arg(QLatin1String(name)));
    if (!f.open(QIODevice::ReadOnly)) return {};
    // roff writes a dash as "\-"; the options read as typed without it.
    return QString::fromUtf8(f.readAll()).remove(u'\\');
}

TEST(ProgramOptions, HelpIsUsageOnStandardOutput) {
    for (const Program& program : PROGRAMS) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(std::string(program.name) + " " + option);
            const Answer a = ask(program, QString::fromLatin1(option));
            EXPECT_EQ(a.status, 0) << a.err.toStdString();
            EXPECT_TRUE(a.out.startsWith(QStringLiteral("usage: %1").arg(QLatin1String(program.name))))
                << a.out.toStdString();
            EXPECT_TRUE(a.out.contains(QStringLiteral("--version"))) << a.out.toStdString();
            EXPECT_EQ(a.err, QString()) << "nothing to complain about";
            EXPECT_EQ(a.files_left, QStringList()) << "nothing loaded, nothing written";
        }
    }
}

TEST(ProgramOptions, VersionIsOneLine) {
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const Answer a = ask(program, QStringLiteral("--version"));
        EXPECT_EQ(a.status, 0) << a.err.toStdString();
        EXPECT_EQ(a.out, QStringLiteral("%1 0.9.7\n").arg(QLatin1String(program.name)));
        EXPECT_EQ(a.files_left, QStringList());
    }
}

TEST(ProgramOptions, ManualPagesCoverEveryOption) {
    const QRegularExpression option(QStringLiteral("--[a-z][a-z-]*"));
    for (const Program& program : PROGRAMS) {
        SCOPED_TRACE(program.name);
        const QString page = manual_page(program.name);
        ASSERT_FALSE(page.isEmpty()) << "no manual page";
        EXPECT_TRUE(page.contains(QStringLiteral(".SH OPTIONS")));
        const QString help = ask(program, QStringLiteral("--help")).out;
        QStringList listed;
        for (const QRegularExpressionMatch& m : option.globalMatch(help)) listed << m.captured();
        EXPECT_FALSE(listed.isEmpty());
        for (const QString& o : listed)
            EXPECT_TRUE(page.contains(QRegularExpression(QRegularExpression::escape(o) + QStringLiteral("(?![a-z-])"))))
                << o.toStdString() << " is missing from the manual page";
    }
    // Every page is installed.
    QFile cmake(QStringLiteral(TOLVO_PACKAGING_CMAKE));
    ASSERT_TRUE(cmake.open(QIODevice::ReadOnly));
    const QString rules = QString::fromUtf8(cmake.readAll());
    const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("foreach\\(page ([^)]*)\\)")).match(rules);
    ASSERT_TRUE(pages.hasMatch());
    for (const Program& program : PROGRAMS)
        EXPECT_TRUE(pages.captured(1).split(u' ').contains(QLatin1String(program.name))) << program.name;
}

// The README a newcomer opens first: what Tolvo is, then the two commands;
// root named where it is needed, without taking sudo for granted; sound,
// files and removal covered.
TEST(Readme, TitleParagraphThenTheTwoCommands) {
    QFile f(QStringLiteral(TOLVO_README));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QStringList lines = text.split(u'\n');
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines[0], QStringLiteral("# Tolvo"));
    // One paragraph, then the first code block holds exactly the two commands.
    int at = 1;
    while (at < lines.size() && lines[at].trimmed().isEmpty()) ++at;
    const int paragraph = at;
    while (at < lines.size() && !lines[at].trimmed().isEmpty()) ++at;
    EXPECT_GT(at, paragraph) << "no paragraph after the title";
    EXPECT_FALSE(lines[paragraph].startsWith(QStringLiteral("```")));
    const int fence = static_cast<int>(lines.indexOf(QStringLiteral("```sh")));
    ASSERT_GT(fence, paragraph);
    EXPECT_EQ(lines.mid(fence, 4),
              (QStringList{QStringLiteral("```sh"), QStringLiteral("scripts/run.sh"), QStringLiteral("scripts/test.sh"),
                           QStringLiteral("```")}));
    for (int i = paragraph; i < fence; ++i) EXPECT_FALSE(lines[i].startsWith(u'#')) << "a heading before the commands";

    for (const QString& line : lines)
        EXPECT_FALSE(line.trimmed().startsWith(QStringLiteral("sudo "))) << "a command that assumes sudo: "
                                                                          << line.toStdString();
    for (const char* heading : {"## Sound", "## Uninstall", "## Where settings and logs live"})
        EXPECT_TRUE(lines.contains(QLatin1String(heading))) << heading;
    for (const char* fact : {"JACK", "PipeWire", "~/.config/Tolvo/", "~/.local/state/Tolvo/tolvo.log", "as root",
                             "TOLVO_AUDIO_DRIVER", "apt remove tolvo"})
        EXPECT_TRUE(text.contains(QLatin1String(fact))) << fact;
}

}  // namespace

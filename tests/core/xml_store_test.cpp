/*
 * Checks the helpers that XML-backed files build on. These are strict decimal parsing, stripping
 * characters XML cannot carry, replacing a file in one step with write_xml_atomically, moving
 * damaged files aside under numbered names, and the listener that hears write failures. The
 * full-disk and read-only cases run on a PrivateMount and skip when one cannot be made. fill_up
 * leaves a .filler file that has to be removed to free space again. Failure reporting spans
 * consecutive calls, so tests that break writes finish with a successful write.
 */
#include "core/xml_store.h"

#include <gtest/gtest.h>

#include <QXmlStreamWriter>
#include <stdexcept>
#include <utility>
#include <vector>

#include "tests/core/core_test_support.h"
#include "tests/support/private_mount.h"

namespace tolvo {
namespace {

using test::files_in;
using test::PrivateMount;
using test::read_file;
using test::ScopedDataDir;
using test::write_file;

TEST(ParseDecimalInteger, Table) {
    // Accepts surrounding whitespace, one sign and ASCII digits only. Values outside long long
    // give nullopt rather than wrapping: 9223372036854775807 is the largest long long, so one more
    // is rejected.
    const std::pair<const char*, std::optional<long long>> cases[] = {
        {"0", 0},
        {"42", 42},
        {"  -7 \n", -7},
        {"+5", 5},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", std::numeric_limits<long long>::min()},
        {"9223372036854775808", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"1.0", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
        {"1 2", std::nullopt},
        {"٣", std::nullopt},  // only ASCII digits
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(parse_decimal_integer(QString::fromUtf8(text)), expected) << '"' << text << '"';
}

TEST(XmlSafeText, DropsOnlyWhatXmlCannotCarry) {
    EXPECT_EQ(xml_safe_text(QStringLiteral("a\tb\nc\rd")), QStringLiteral("a\tb\nc\rd"));
    // Control characters below 0x20 other than tab, newline and carriage return are removed.
    EXPECT_EQ(xml_safe_text(QString::fromUtf8("x\x01\x08\x1fy")), QStringLiteral("xy"));
    EXPECT_EQ(xml_safe_text(QString::fromUtf8("ë😀")), QString::fromUtf8("ë😀"));
    QString lone;
    // A lone high surrogate and U+FFFE are not XML characters, so only z is left.
    lone.append(QChar(0xD800)).append(u'z').append(QChar(0xFFFE));
    EXPECT_EQ(xml_safe_text(lone), QStringLiteral("z"));
}

TEST(WriteXmlAtomically, FailureHalfwayKeepsTheOldFileAndLeavesNoTemporary) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("data.xml"));
    write_file(path, "<old/>");
    // The body throws after starting an element. The exception must pass through, and the old
    // content stays in place.
    EXPECT_THROW(write_xml_atomically(path,
                                      [](QXmlStreamWriter& w) {
                                          w.writeStartElement(QStringLiteral("new"));
                                          throw std::runtime_error("disk gone");
                                      }),
                 std::runtime_error);
    EXPECT_EQ(read_file(path), "<old/>");
    EXPECT_EQ(files_in(dir.path()), QStringList{QStringLiteral("data.xml")});
}

TEST(WriteXmlAtomically, ReadOnlyFolderIsAnError) {
    ScopedDataDir dir;
    const QString sub = dir.file(QStringLiteral("ro"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/data.xml");
    write_file(path, "<old/>");
    ASSERT_TRUE(QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    QFile probe(sub + QStringLiteral("/probe"));
    // If a file can still be created here, permissions are not enforced, so the folder is made
    // writable again and the test is skipped.
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions are not enforced for this user (root)";
    }
    EXPECT_THROW(
        write_xml_atomically(path, [](QXmlStreamWriter& w) { w.writeEmptyElement(QStringLiteral("n")); }),
        std::runtime_error);
    EXPECT_EQ(read_file(path), "<old/>");
    // Restores write permission so the temporary folder can be removed afterwards.
    QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(KeepDamagedFileAside, NumbersLaterCopiesAndReportsFailure) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("f.xml"));
    write_file(path, "1");
    // Each call moves the file to the first free name, .bad and then .bad.1.
    EXPECT_EQ(keep_damaged_file_aside(path), path + QStringLiteral(".bad"));
    write_file(path, "2");
    EXPECT_EQ(keep_damaged_file_aside(path), path + QStringLiteral(".bad.1"));
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), "1");
    EXPECT_EQ(read_file(path + QStringLiteral(".bad.1")), "2");
    // A missing file gives an empty string instead of a path.
    EXPECT_EQ(keep_damaged_file_aside(dir.file(QStringLiteral("missing.xml"))), QString());
}

// A body of a few hundred bytes, the size of a small settings file: small
// enough that a buffered write "succeeds" and only the flush meets the full
// disk.
void short_body(QXmlStreamWriter& w) {
    w.writeStartElement(QStringLiteral("settings"));
    // Twelve short elements keep the document small enough that only the final flush meets the
    // full disk.
    for (int i = 0; i < 12; ++i) w.writeTextElement(QStringLiteral("value"), QStringLiteral("new-%1").arg(i));
    w.writeEndElement();
}

const QByteArray OLD_FILE = "<?xml version=\"1.0\"?><settings><value>old</value></settings>";

// Drops the .filler file left by fill_up, so the listing shows only the files under test.
QStringList files_but_filler(const QString& dir) {
    QStringList names = files_in(dir);
    names.removeAll(QStringLiteral(".filler"));
    return names;
}

TEST(WriteXmlAtomically, FullDiskKeepsTheOldFileWhole) {
    std::string why_not;
    auto mount = PrivateMount::make(PrivateMount::Kind::FullTmpfs, why_not);
    if (!mount) GTEST_SKIP() << "no full tmpfs: " << why_not;
    const QString path = mount->file(QStringLiteral("settings.xml"));
    write_file(path, OLD_FILE);
    mount->fill_up();

    // With the disk full, the write must throw rather than report success.
    EXPECT_THROW(write_xml_atomically(path, short_body), std::runtime_error);
    EXPECT_EQ(read_file(path), OLD_FILE) << "a failed write must never empty the file";
    EXPECT_EQ(files_but_filler(mount->path()), QStringList{QStringLiteral("settings.xml")});

    // Room again: the same write goes through.
    ASSERT_TRUE(QFile::remove(mount->file(QStringLiteral(".filler"))));
    write_xml_atomically(path, short_body);
    EXPECT_TRUE(read_file(path).contains("new-11"));
}

TEST(WriteXmlAtomically, ReadOnlyMountKeepsTheOldFile) {
    ScopedDataDir source;
    write_file(source.file(QStringLiteral("setlists.xml")), OLD_FILE);
    std::string why_not;
    auto mount = PrivateMount::make(PrivateMount::Kind::ReadOnlyBind, why_not, source.path());
    if (!mount) GTEST_SKIP() << "no read-only mount: " << why_not;
    const QString path = mount->file(QStringLiteral("setlists.xml"));
    ASSERT_EQ(read_file(path), OLD_FILE);

    try {
        write_xml_atomically(path, short_body);
        ADD_FAILURE() << "a write on a read-only folder reported success";
    } catch (const std::runtime_error& e) {
        // The error text must name the file that could not be written.
        EXPECT_NE(std::string(e.what()).find("setlists.xml"), std::string::npos) << e.what();
    }
    EXPECT_EQ(read_file(path), OLD_FILE);
    EXPECT_EQ(files_in(mount->path()), QStringList{QStringLiteral("setlists.xml")});
}

// The performer is told once per run of failures, not at every edit, and
// again when the file is written once more.
TEST(WriteFailureListener, HearsOncePerRunOfFailures) {
    std::string why_not;
    auto mount = PrivateMount::make(PrivateMount::Kind::FullTmpfs, why_not);
    if (!mount) GTEST_SKIP() << "no full tmpfs: " << why_not;
    const QString path = mount->file(QStringLiteral("settings.xml"));
    write_file(path, OLD_FILE);
    mount->fill_up();

    std::vector<std::pair<QString, QString>> heard;
    // The listener receives the path and an error text on failure; a later success calls it with
    // an empty error.
    set_write_failure_listener([&heard](const QString& p, const QString& e) { heard.emplace_back(p, e); });
    // Three failing edits in a row produce a single call.
    for (int edit = 0; edit < 3; ++edit) EXPECT_THROW(write_xml_atomically(path, short_body), std::runtime_error);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].first, path);
    EXPECT_TRUE(heard[0].second.contains(QStringLiteral("space"))) << heard[0].second.toStdString();

    ASSERT_TRUE(QFile::remove(mount->file(QStringLiteral(".filler"))));
    write_xml_atomically(path, short_body);
    // Two successes produce one more call, with an empty error, since only the first success ends
    // the run.
    write_xml_atomically(path, short_body);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[1], std::make_pair(path, QString()));
    // Clears the listener so that later tests report to stderr.
    set_write_failure_listener(nullptr);
}

TEST(WriteFailureListener, WithoutOneTheFailureGoesToStderrOnce) {
    std::string why_not;
    auto mount = PrivateMount::make(PrivateMount::Kind::FullTmpfs, why_not);
    if (!mount) GTEST_SKIP() << "no full tmpfs: " << why_not;
    const QString path = mount->file(QStringLiteral("settings.xml"));
    mount->fill_up();

    ::testing::internal::CaptureStderr();
    EXPECT_THROW(write_xml_atomically(path, short_body), std::runtime_error);
    EXPECT_THROW(write_xml_atomically(path, short_body), std::runtime_error);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("could not save " + path.toStdString()), std::string::npos) << err;
    EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    // find and rfind return the same position only when the message appears exactly once across
    // both failures.
    EXPECT_EQ(err.find("could not save"), err.rfind("could not save")) << "told once: " << err;
    ASSERT_TRUE(QFile::remove(mount->file(QStringLiteral(".filler"))));
    write_xml_atomically(path, short_body);  // ends the run for later tests
}

}  // namespace
}  // namespace tolvo

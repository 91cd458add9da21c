#include "core/xml_store.h"

#include <gtest/gtest.h>

#include <QXmlStreamWriter>
#include <stdexcept>

#include "tests/core/core_test_support.h"

namespace tolvo {
namespace {

using test::files_in;
using test::read_file;
using test::ScopedDataDir;
using test::write_file;

TEST(ParseDecimalInteger, Table) {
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
    EXPECT_EQ(xml_safe_text(QString::fromUtf8("x\x01\x08\x1fy")), QStringLiteral("xy"));
    EXPECT_EQ(xml_safe_text(QString::fromUtf8("ë😀")), QString::fromUtf8("ë😀"));
    QString lone;
    lone.append(QChar(0xD800)).append(u'z').append(QChar(0xFFFE));
    EXPECT_EQ(xml_safe_text(lone), QStringLiteral("z"));
}

TEST(WriteXmlAtomically, FailureHalfwayKeepsTheOldFileAndLeavesNoTemporary) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("data.xml"));
    write_file(path, "<old/>");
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
    if (probe.open(QIODevice::WriteOnly)) {
        probe.remove();
        QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        GTEST_SKIP() << "permissions are not enforced for this user (root)";
    }
    EXPECT_THROW(
        write_xml_atomically(path, [](QXmlStreamWriter& w) { w.writeEmptyElement(QStringLiteral("n")); }),
        std::runtime_error);
    EXPECT_EQ(read_file(path), "<old/>");
    QFile::setPermissions(sub, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST(KeepDamagedFileAside, NumbersLaterCopiesAndReportsFailure) {
    ScopedDataDir dir;
    const QString path = dir.file(QStringLiteral("f.xml"));
    write_file(path, "1");
    EXPECT_EQ(keep_damaged_file_aside(path), path + QStringLiteral(".bad"));
    write_file(path, "2");
    EXPECT_EQ(keep_damaged_file_aside(path), path + QStringLiteral(".bad.1"));
    EXPECT_EQ(read_file(path + QStringLiteral(".bad")), "1");
    EXPECT_EQ(read_file(path + QStringLiteral(".bad.1")), "2");
    EXPECT_EQ(keep_damaged_file_aside(dir.file(QStringLiteral("missing.xml"))), QString());
}

}  // namespace
}  // namespace tolvo

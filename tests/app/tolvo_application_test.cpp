#include "app/tolvo_application.h"

#include <gtest/gtest.h>

#include <QFileOpenEvent>

namespace tolvo {
namespace {

TEST(TolvoApplication, FileOpenEventBecomesFileOpened) {
    int argc = 1;
    char arg0[] = "tolvo_application_test";
    char* argv[] = {arg0, nullptr};
    TolvoApplication app(argc, argv);

    QStringList opened;
    QObject::connect(&app, &TolvoApplication::fileOpened, [&opened](const QString& path) { opened << path; });

    QFileOpenEvent open_event(QStringLiteral("/music/Song ë.mid"));
    EXPECT_TRUE(QCoreApplication::sendEvent(&app, &open_event));
    EXPECT_EQ(opened, QStringList{QStringLiteral("/music/Song ë.mid")});

    // Anything else is the base class's business, which handles no event of
    // type None.
    QEvent other(QEvent::None);
    EXPECT_FALSE(QCoreApplication::sendEvent(&app, &other));
    EXPECT_EQ(opened.size(), 1);
}

}  // namespace
}  // namespace tolvo

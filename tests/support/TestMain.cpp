#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Settings that fall back to the user's folder must not touch the real one.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvido"));
    // The type faces a program folder carries (its "fonts"), taken from where Debian installs them: the
    // printouts measure and draw with them also where the system has none (Windows tests under Wine).
    const QDir fonts(QStringLiteral(TARVIDO_TEST_FONTS));
    for (const QString &f : fonts.entryList({QStringLiteral("DejaVuSans*.ttf")}, QDir::Files))
        QFontDatabase::addApplicationFont(fonts.filePath(f));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

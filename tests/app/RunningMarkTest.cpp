#include "app/Platform.h"

#include <gtest/gtest.h>

namespace {

// The setup program finds a running Tarvido by this name, made from the folder it installs into as
// Windows writes it ("C:\Tarvido", any case, no closing separator): both sides must make the same one.
TEST(RunningMark, NameIsTheFolderInLowerCaseWithForwardSlashes)
{
    const struct
    {
        const char *folder;
        const char *name;
    } cases[] = {
        {"C:\\Tarvido", "Tarvido c:/tarvido"},
        {"C:/Tarvido/", "Tarvido c:/tarvido"},
        {"c:\\Programmi del Comune\\Tarvido È Nostro\\", "Tarvido c:/programmi del comune/tarvido è nostro"},
        {"D:\\", "Tarvido d:/"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Platform::RunningMark::name(QString::fromUtf8(c.folder)).toStdString(), c.name) << c.folder;
}

} // namespace

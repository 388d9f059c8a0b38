/*
 * Runs the command-line tool without a display: it switches to the offscreen platform before the
 * application object exists, builds text streams on standard output and error, and hands the
 * remaining arguments to runCli, whose result is the exit code.
 */
#include "app/Platform.h"
#include "cli/Cli.h"

#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char **argv)
{
    // Printouts render with the GUI module's fonts; no display is needed.
    Platform::useOffscreenPlatform();
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments();
    // The first argument is the program itself, so runCli only ever sees what the user typed after
    // it.
    args.removeFirst();
    const auto outDevice = Platform::standardStream(Platform::StandardStream::Output);
    const auto errDevice = Platform::standardStream(Platform::StandardStream::Error);
    QTextStream out(outDevice.get());
    QTextStream err(errDevice.get());
    return runCli(args, QCoreApplication::applicationDirPath(), out, err);
}

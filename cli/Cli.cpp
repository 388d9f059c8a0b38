#include "cli/Cli.h"

#include "cli/Commands.h"
#include "cli/ConsoleUi.h"
#include "report/ReportFonts.h"

#include <QDir>

// Runs one administration command from the arguments and returns the exit status, using Command's
// codes 0, 1 and 2. It takes an optional leading --root, picks the command named by the next
// argument, and runs it with a ConsoleUi as the program's ui.
int runCli(const QStringList &argsIn, const QString &defaultRoot, QTextStream &out, QTextStream &err)
{
    QStringList args = argsIn;
    QString root = defaultRoot;
    // --root is recognized only as the first argument: "--root /x info" gives root "/x" and leaves
    // ["info"].
    if (!args.isEmpty() && args.first() == QLatin1String("--root")) {
        if (args.size() < 2) {
            err << "uso: tarvido-cli [--root CARTELLA] COMANDO ..." << Qt::endl;
            return 2;
        }
        root = args.at(1);
        args.remove(0, 2);
    }
    // Made absolute against the current directory and ended with '/', as CliContext::root expects.
    root = QDir(root).absolutePath() + QLatin1Char('/');
    // The printouts' type faces: those of the program folder worked on, and the tool's own.
    ReportFonts::registerProgramFonts(root);
    ReportFonts::registerProgramFonts(defaultRoot);
    const auto commands = allCommands();
    auto usage = [&](QTextStream &to) {
        to << "uso: tarvido-cli [--root CARTELLA] COMANDO ...\ncomandi:" << Qt::endl;
        for (const auto &c : commands)
            to << "  " << c->name() << ' ' << c->usage() << Qt::endl;
    };
    if (args.isEmpty()) {
        usage(err);
        return 2;
    }
    // Asked for, the usage is the answer: on the standard output, and no failure.
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        usage(out);
        return 0;
    }
    const QString name = args.takeFirst();
    for (const auto &c : commands) {
        if (c->name() == name) {
            ConsoleUi console(err);
            Ui *previous = &ui();
            // Messages and questions from the command's code go to err while it runs, and the
            // previous ui is put back before returning.
            setUi(&console);
            CliContext context{root, out, err};
            int rc = 1;
            try {
                rc = c->execute(args, context);
            } catch (const std::exception &e) {
                err << QString::fromUtf8(e.what()) << Qt::endl;
                rc = 1;
            }
            setUi(previous);
            out.flush();
            err.flush();
            return rc;
        }
    }
    err << "comando sconosciuto: " << name << Qt::endl;
    return 2;
}

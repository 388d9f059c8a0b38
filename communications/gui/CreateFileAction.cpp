/*
 * Creates a communication's transmission file from the communication window and then shows the
 * file in its folder. run() keeps the window busy and unclosable through a RunGuard for the whole
 * call, reports progress on the window's bar through a BarProgress, and passes the written path to
 * folderOpener(). openFolder() shows the file when transmissionFileHere returns a path; otherwise
 * it creates the transmissions folder and opens it. folderOpener() holds one replaceable function
 * that both paths read, showFileInFolder by default.
 */
#include "communications/gui/CreateFileAction.h"
#include "communications/gui/BarProgress.h"

#include "base/Ui.h"
#include "communications/TransmissionFile.h"
#include "communications/TransmissionLocalFile.h"
#include "communications/gui/TdlgDenunce.h"
#include "data/Tdm.h"
#include "data/queries/CommunicationQueries.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProcess>
#include <QProgressBar>
#include <QUrl>

namespace {

// While the file is written the loop lets the window process its events: nothing else of the window
// may run meanwhile, and it may not close under the running creation.
class RunGuard final : public QObject
{
public:
    // The window is made busy before the filter is installed, so its commands are already disabled
    // when the run first processes events. The destructor undoes both steps in reverse order, so
    // the window is released however the run ends, including when it throws.
    explicit RunGuard(TdlgDenunce &window) : m_window(window)
    {
        m_window.setBusy(true);
        m_window.installEventFilter(this);
    }
    ~RunGuard() override
    {
        m_window.removeEventFilter(this);
        m_window.setBusy(false);
    }

protected:
    // Swallows the window's close requests and its Escape presses, either of which would close the
    // dialog. Other events, and events of other objects, pass on unchanged.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_window) {
            if (event->type() == QEvent::Close) {
                // The event is marked ignored as well as consumed, so the close is refused rather
                // than only left unhandled.
                event->ignore();
                return true;
            }
            if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
                return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    TdlgDenunce &m_window;
};

// When the desktop cannot open the folder, a message names it with native separators.
void openFolderOnly(const QString &folder)
{
    if (!ui().openUrl(QUrl::fromLocalFile(folder)))
        ui().showMessage(QStringLiteral("Impossibile aprire la cartella \"%1\".").arg(QDir::toNativeSeparators(folder)));
}

} // namespace

namespace CreateFileAction {

void showFileInFolder(const QString &path)
{
    // The folder is worked out before the Windows branch, so the fallback has it both on other
    // systems and when Explorer fails to start.
    const QString folder = QFileInfo(path).absolutePath();
#ifdef Q_OS_WIN
    // "/select," takes the rest of the command line as the file's path, quoted as Explorer reads it.
    QProcess explorer;
    explorer.setProgram(QStringLiteral("explorer.exe"));
    explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(QDir::toNativeSeparators(path)));
    // Only when Explorer fails to start does the folder open without the file selected.
    if (explorer.startDetached())
        return;
#endif
    openFolderOnly(folder);
}

void openFolder(Database &db, const Communication &communication)
{
    const QString path = transmissionFileHere(db, communication);
    if (!path.isEmpty()) {
        folderOpener()(path);
        return;
    }
    const QString folder = CommunicationQueries::transmissionsFolder(db);
    // mkpath makes sure the folder exists before it is opened, even when no file was ever created.
    QDir().mkpath(folder);
    openFolderOnly(folder);
}

std::function<void(const QString &path)> &folderOpener()
{
    // A function-local static, so there is one opener for the whole program. Callers read it at
    // call time, so a replacement takes effect on the next call.
    static std::function<void(const QString &)> opener = showFileInFolder;
    return opener;
}

void run(TdlgDenunce &window)
{
    // guard is declared before progress, so progress is destroyed first and the window is
    // re-enabled last.
    RunGuard guard(window);
    BarProgress progress(window.progressBar());
    CreateTransmissionFile(*dm, window.communication(), window.currentRequestKey(), ui(), &progress,
                           [](const QString &path) { folderOpener()(path); });
}

} // namespace CreateFileAction

/*
 * Carries the service menu actions: the update dialog, the support mail, the user guide, the
 * regulation text and the memo dialog. The guide and the memo dialog are kept windows. keptWindow
 * looks for them among the direct children of the caller's top-level window and creates them there
 * only once, so later calls reuse the same instance.
 */
#include "maintenance/gui/ServiceActions.h"

#include "base/ProgramState.h"
#include "base/Settings.h"
#include "data/Tdm.h"
#include "maintenance/Regulation.h"
#include "maintenance/SupportMail.h"
#include "maintenance/UserGuide.h"
#include "maintenance/gui/TdlgMemo.h"
#include "maintenance/gui/TdlgUpdateBox.h"
#include "maintenance/gui/TfrmGuida.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QWidget>

namespace {

QString appPath()
{
    // Falls back to the executable's folder, with a trailing slash added so that file names can be
    // appended directly.
    return dm ? dm->AppPath : QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

// The long-lived windows hang on the main window: made at their first use, kept until the end.
template <typename W, typename... Args>
W *keptWindow(QWidget *parent, Args &&...args)
{
    QWidget *owner = parent ? parent->window() : nullptr;
    if (owner) {
        if (W *w = owner->findChild<W *>(QString(), Qt::FindDirectChildrenOnly))
            return w;
    }
    // Constructor arguments count only when the window is created; a window already found keeps
    // its own. Without an owner nothing is looked up, so each call makes a new window.
    return new W(std::forward<Args>(args)..., owner);
}

} // namespace

namespace ServiceActions {

void aggiornamento(QWidget *parent)
{
    TdlgUpdateBox dlg(parent);
    dlg.exec();
}

void scrivici(QWidget *)
{
    SupportMail::send(DatiEnte, Settings::supportAddress(appPath()));
}

void guida(QWidget *parent)
{
    guidaAt(parent, QString());
}

void guidaAt(QWidget *parent, const QString &section)
{
    const QString index = UserGuide::indexFile(appPath());
    if (!QFileInfo(index).isFile()) {
        Tdm::ShowMsg(QStringLiteral("La guida all'uso non è presente: manca il file \"%1\" nella cartella del programma:\r%2")
                         .arg(QStringLiteral("guida/index.html"), QDir::toNativeSeparators(QDir::cleanPath(appPath()))));
        return;
    }
    TfrmGuida *w = keptWindow<TfrmGuida>(parent, index);
    // Over a modal dialog a plain window would take no keys at all.
    const Qt::WindowModality modality = QApplication::activeModalWidget() && QApplication::activeModalWidget() != w ? Qt::ApplicationModal
                                                                                                                    : Qt::NonModal;
    // Qt ignores a modality change on a visible window, so the window is hidden first and shown
    // again below.
    if (w->windowModality() != modality) {
        w->hide();
        w->setWindowModality(modality);
    }
    w->showSection(section);
    w->show();
    w->raise();
    w->activateWindow();
}

void normativa(QWidget *)
{
    Regulation::open(appPath());
}

void storico(QWidget *parent)
{
    keptWindow<TdlgMemo>(parent)->exec();
}

} // namespace ServiceActions

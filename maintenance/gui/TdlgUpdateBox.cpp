/*
 * Runs the update check dialog. bVerificaClick configures the Updater with the version, the
 * configured info file URL and a public key, then starts it. The Updater answers through signals,
 * and each handler restores the busy cursor and reports the outcome. When the files are ready,
 * handOver queues the setup program to run at exit, accepts the dialog and closes the main window.
 * Leaving the dialog any other way cancels the Updater.
 */
#include "maintenance/gui/TdlgUpdateBox.h"

#include "base/ProgramState.h"
#include "base/Ui.h"
#include "data/Tdm.h"
#include "maintenance/RunOnExit.h"
#include "maintenance/UpdateSignature.h"
#include "maintenance/Updater.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
QString appPath()
{
    return dm ? dm->AppPath : QCoreApplication::applicationDirPath() + QLatin1Char('/');
}
} // namespace

// The Updater is a child of the dialog and lives as long as it does.
TdlgUpdateBox::TdlgUpdateBox(QWidget *parent) : QDialog(parent), m_aup1(new Updater(this))
{
    setObjectName(QStringLiteral("dlgUpdateBox"));
    setWindowTitle(QStringLiteral("Aggiornamento via Internet"));
    setModal(true);
    m_aup1->setObjectName(QStringLiteral("aup1"));

    Label1 = new QLabel(QStringLiteral("Il programma proverà a contattare il Server Ilvant degli aggiornamenti per vedere "
                                       "se esiste una versione più aggiornata del software."),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setWordWrap(true);
    Label1->setMinimumWidth(380);

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);

    bVerifica = new QPushButton(QStringLiteral("Avvia Verifica"), this);
    bVerifica->setObjectName(QStringLiteral("bVerifica"));
    bVerifica->setDefault(true);
    buscita = new QPushButton(QStringLiteral("Uscita"), this);
    buscita->setObjectName(QStringLiteral("buscita"));

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bVerifica);
    buttons->addWidget(buscita);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 12);
    layout->setSpacing(14);
    layout->addWidget(Label1);
    layout->addWidget(ProgressBar1);
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(bVerifica, &QPushButton::clicked, this, &TdlgUpdateBox::bVerificaClick);
    connect(buscita, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_aup1, &Updater::beginUpgrade, this, &TdlgUpdateBox::aup1BeginUpgrade);
    connect(m_aup1, &Updater::noUpdateAvailable, this, &TdlgUpdateBox::aup1NoUpdateAvailable);
    connect(m_aup1, &Updater::noInfoFile, this, &TdlgUpdateBox::aup1NoInfoFile);
    connect(m_aup1, &Updater::hostUnreachable, this, &TdlgUpdateBox::aup1HostUnreachable);
    connect(m_aup1, &Updater::aborted, this, &TdlgUpdateBox::aup1Aborted);
    connect(m_aup1, &Updater::fileStart, this, &TdlgUpdateBox::aup1FileStart);
    // Only the current file's percentage is shown; the second value is dropped.
    connect(m_aup1, &Updater::progress, this, [this](int current, int) { aup1Progress(current); });
    connect(m_aup1, &Updater::filesReady, this, &TdlgUpdateBox::handOver);
    // The question was answered No: the check ends quietly.
    connect(m_aup1, &Updater::upgradeDeclined, this, &TdlgUpdateBox::restoreCursor);
}

TdlgUpdateBox::~TdlgUpdateBox()
{
    // Cancels again and restores the cursor on destruction, for a dialog destroyed without passing
    // through done.
    m_aup1->cancel();
    restoreCursor();
}

void TdlgUpdateBox::bVerificaClick()
{
    // A check or download is running: a second one is not started.
    if (m_aup1->isRunning())
        return;
    const QUrl url = Updater::configuredInfoFileUrl(appPath());
    // An empty URL means no update server is configured: the user is told, and nothing starts.
    if (url.isEmpty()) {
        Tdm::ShowMsg(Updater::notConfiguredMessage());
        return;
    }
    m_aup1->setVersionNumber(QString::fromLatin1(ProgramVersion));
    m_aup1->setInfoFileUrl(url); // no user name or password: the server asks for none
    m_aup1->setPublicKey(UpdateSignature::keyFor(appPath()));
    // m_busy records that this dialog set the busy state, so restoreCursor undoes it exactly once.
    ui().setBusy(true);
    m_busy = true;
    m_aup1->start();
}

// accept and reject both end here. After handOver the downloaded files are left alone; otherwise a
// running check is cancelled.
void TdlgUpdateBox::done(int result)
{
    // Leaving the dialog abandons a check or download still running.
    if (!m_handedOver)
        m_aup1->cancel();
    restoreCursor();
    QDialog::done(result);
}

void TdlgUpdateBox::restoreCursor()
{
    // Does nothing unless the busy state is still on, so every handler and done can call it any
    // number of times.
    if (m_busy) {
        m_busy = false;
        ui().setBusy(false);
    }
}

void TdlgUpdateBox::aup1BeginUpgrade()
{
    restoreCursor();
}

void TdlgUpdateBox::aup1NoUpdateAvailable()
{
    restoreCursor();
    Tdm::ShowMsg(QStringLiteral("Al momento nessun aggiornamento è disponibile per questo prodotto."));
}

void TdlgUpdateBox::aup1NoInfoFile()
{
    restoreCursor();
    Tdm::ShowMsg(QStringLiteral("Nessuna informazione di aggiornamento è stata trovata sul server. Si consiglia di riprovare più tardi"));
}

void TdlgUpdateBox::aup1HostUnreachable()
{
    restoreCursor();
    Tdm::ShowMsg(QStringLiteral("Impossibile connettersi al server degli aggiornamenti. Si consiglia di riprovare più tardi"));
}

void TdlgUpdateBox::aup1Aborted()
{
    restoreCursor();
    const QString reason = m_aup1->reason();
    // The Updater's reason is appended after a colon only when it has one.
    Tdm::ShowMsg(QStringLiteral("Operazione di aggiornamento interrotta") + (reason.isEmpty() ? QString() : QStringLiteral(": ") + reason));
    // The bar goes back to 0 for a new attempt.
    ProgressBar1->setValue(0);
}

void TdlgUpdateBox::aup1FileStart()
{
    // Sets UpdateStarted, which lives outside this dialog, as soon as a download begins.
    UpdateStarted = true;
}

void TdlgUpdateBox::aup1Progress(int currentFilePercent)
{
    ProgressBar1->setValue(currentFilePercent);
}

void TdlgUpdateBox::handOver(const QStringList &files)
{
    // File1 is the setup program; it runs once the program has closed and replaces it.
    RunOnExit::request(files.first(), {}, m_aup1->info()->files().first().sha256);
    // Set before accept, because accept goes through done, which would otherwise cancel the
    // Updater.
    m_handedOver = true;
    accept();
    // The main window closes without its exit question (UpdateStarted) and the program ends.
    QWidget *main = parentWidget() ? parentWidget()->window() : nullptr;
    // Queued, so the close happens after this dialog's exec has returned and its caller has
    // unwound.
    if (main)
        QMetaObject::invokeMethod(main, &QWidget::close, Qt::QueuedConnection);
    else
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

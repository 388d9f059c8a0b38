/*
 * Imports communications from transmission files found under a typed or chosen folder, or from a
 * single file. Anteprima runs the import as a trial and lists problems, skipped files, conflicts
 * and a summary. Only a trial that finds at least one communication enables Importa, and editing
 * the path disables it again. Importa asks about files of another body, runs the real import, and
 * only then applies body data taken from the first file, if the trial offered them and they were
 * accepted. Both runs go through runImport, which disables the controls, drives the progress bar
 * and lets Annulla or Esc end the run through m_stop.
 */
#include "communications/gui/TdlgImportaTrasmissioni.h"

#include "base/Settings.h"
#include "base/TextRules.h"
#include "base/Ui.h"
#include "communications/TransmissionFileCheck.h"
#include "data/Tdm.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTextDocument>
#include <QVBoxLayout>

#include <initializer_list>
#include <limits>
#include <utility>

namespace L = TransmissionLayout;

TdlgImportaTrasmissioni::TdlgImportaTrasmissioni(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TdlgImportaTrasmissioni"));
    setWindowTitle(QStringLiteral("Importa comunicazioni da file"));
    resize(820, 520);

    ePercorso = new QLineEdit(this);
    ePercorso->setObjectName(QStringLiteral("ePercorso"));
    ePercorso->setPlaceholderText(QStringLiteral("Cartella dei file trasmessi, o un file"));
    bScegli = new QPushButton(QStringLiteral("Scegli cartella..."), this);
    bScegli->setObjectName(QStringLiteral("bScegli"));
    bScegliFile = new QPushButton(QStringLiteral("Scegli file..."), this);
    bScegliFile->setObjectName(QStringLiteral("bScegliFile"));
    rbTrasmesse = new QRadioButton(QStringLiteral("Comunicazioni trasmesse"), this);
    rbTrasmesse->setObjectName(QStringLiteral("rbTrasmesse"));
    rbTrasmesse->setChecked(true);
    rbCreate = new QRadioButton(QStringLiteral("Comunicazioni con file creato"), this);
    rbCreate->setObjectName(QStringLiteral("rbCreate"));
    bAnteprima = new QPushButton(QStringLiteral("Anteprima"), this);
    bAnteprima->setObjectName(QStringLiteral("bAnteprima"));
    bImporta = new QPushButton(QStringLiteral("Importa"), this);
    bImporta->setObjectName(QStringLiteral("bImporta"));
    // Importa starts disabled, so a preview must come first.
    bImporta->setEnabled(false);
    bChiudi = new QPushButton(QStringLiteral("Chiudi"), this);
    bChiudi->setObjectName(QStringLiteral("bChiudi"));
    mElenco = new QPlainTextEdit(this);
    mElenco->setObjectName(QStringLiteral("mElenco"));
    mElenco->setReadOnly(true);
    progressBar = new QProgressBar(this);
    progressBar->setObjectName(QStringLiteral("progressBar"));
    progressBar->setTextVisible(true);
    progressBar->setValue(0);
    bAnnulla = new QPushButton(QStringLiteral("Annulla"), this);
    bAnnulla->setObjectName(QStringLiteral("bAnnulla"));
    // Annulla is enabled only while a run is in progress, through setRunning.
    bAnnulla->setEnabled(false);

    connect(bScegli, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Scegli);
    connect(bScegliFile, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::ScegliFile);
    connect(bAnnulla, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Annulla);
    connect(bAnteprima, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Anteprima);
    connect(bImporta, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Importa);
    connect(bChiudi, &QPushButton::clicked, this, &QDialog::accept);
    // Another path or state needs a new preview before importing.
    connect(ePercorso, &QLineEdit::textChanged, this, [this] { bImporta->setEnabled(false); });

    auto *path = new QHBoxLayout;
    path->addWidget(new QLabel(QStringLiteral("Percorso:"), this));
    path->addWidget(ePercorso, 1);
    path->addWidget(bScegli);
    path->addWidget(bScegliFile);
    auto *state = new QHBoxLayout;
    state->addWidget(rbTrasmesse);
    state->addWidget(rbCreate);
    state->addStretch();
    auto *progress = new QHBoxLayout;
    progress->addWidget(progressBar, 1);
    progress->addWidget(bAnnulla);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bAnteprima);
    buttons->addWidget(bImporta);
    buttons->addStretch();
    buttons->addWidget(bChiudi);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(path);
    layout->addLayout(state);
    layout->addWidget(mElenco, 1);
    layout->addLayout(progress);
    layout->addLayout(buttons);
}

void TdlgImportaTrasmissioni::execute(QWidget *parent)
{
    TdlgImportaTrasmissioni d(parent);
    d.exec();
}

namespace {

// Where a chooser opens: the folder already named in the field, or the program's folder.
QString startFolder(const QString &typed)
{
    // The typed text is trimmed and given forward slashes. An existing file gives its folder, and
    // an existing folder gives itself. An empty or missing path falls back to the program's
    // folder.
    const QFileInfo info(QDir::fromNativeSeparators(typed.trimmed()));
    if (!typed.trimmed().isEmpty() && info.exists())
        return info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    return dm->AppPath;
}

// Lines of the outcome as the list shows them: nothing of a file's bytes or name acts on the screen.
QStringList shownLines(const QStringList &lines)
{
    // Each line goes through escapeControlCharacters before it reaches the list.
    QStringList out;
    for (const QString &l : lines)
        out << escapeControlCharacters(l);
    return out;
}

} // namespace

void TdlgImportaTrasmissioni::Scegli()
{
    const QString path = ui().chooseFolder(QStringLiteral("Cartella dei file da importare"), startFolder(ePercorso->text()));
    // A cancelled chooser returns an empty path and leaves the field as it was.
    if (!path.isEmpty())
        ePercorso->setText(QDir::toNativeSeparators(path));
}

void TdlgImportaTrasmissioni::ScegliFile()
{
    const QString path = ui().openFileName(QStringLiteral("Importa comunicazioni da file"), startFolder(ePercorso->text()),
                                           QStringLiteral("File di testo (*.txt)"));
    if (!path.isEmpty())
        ePercorso->setText(QDir::toNativeSeparators(path));
}

void TdlgImportaTrasmissioni::Annulla()
{
    // Only sets the flag. The run sees it at its next progress callback, whose return value tells
    // it to stop.
    if (m_running)
        m_stop = true;
}

void TdlgImportaTrasmissioni::reject()
{
    // Esc during a run asks for a stop instead of closing. Once runImport has returned, the dialog
    // can be closed again.
    if (m_running) {
        m_stop = true;
        return;
    }
    QDialog::reject();
}

void TdlgImportaTrasmissioni::setRunning(bool running)
{
    m_running = running;
    // Disables every input and Chiudi while running. Importa is only switched off here and never
    // back on, because enabling it is left to the outcome of Anteprima.
    for (QWidget *w : std::initializer_list<QWidget *>{ePercorso, bScegli, bScegliFile, rbTrasmesse, rbCreate, bAnteprima, bChiudi})
        w->setEnabled(!running);
    if (running)
        bImporta->setEnabled(false);
    bAnnulla->setEnabled(running);
    // Focus goes to Annulla, so the keyboard can stop the run at once.
    if (running)
        bAnnulla->setFocus();
}

TransmissionImport::Outcome TdlgImportaTrasmissioni::runImport(bool prova)
{
    mElenco->clear();
    QStringList refused;
    // filesOf puts the paths it rejects into refused. Any refusal returns before the reference is
    // loaded, with an outcome that carries only the refusals.
    m_files = TransmissionImport::filesOf({QDir::fromNativeSeparators(ePercorso->text().trimmed())}, &refused);
    TransmissionImport::Outcome outcome;
    if (!refused.isEmpty()) {
        outcome.refusals = refused;
        return outcome;
    }
    std::unique_ptr<TransmissionReference> reference;
    {
        // The block ends the busy cursor before the import starts.
        BusyCursor busy;
        reference = LoadTransmissionReference(dm->Database1);
    }
    // No hourglass from here on: the bar tells the progress, and "Annulla" must look clickable.
    TransmissionImport import(dm->Database1, *reference);
    TransmissionImport::Options options;
    options.prova = prova;
    // The state written for imported communications: "C" when "file creato" is chosen, "T"
    // otherwise.
    options.stato = rbCreate->isChecked() ? QStringLiteral("C") : QStringLiteral("T");
    // Reset before each run, so an Annulla pressed during an earlier run cannot stop this one.
    m_stop = false;
    options.progress = [this](const QString &step, qint64 done, qint64 total) {
        // The bar takes int, so the total is clamped to between 1 and INT_MAX, and done to the
        // maximum. A total of 0 gives a maximum of 1. processEvents lets Annulla be clicked, and
        // false is returned once it has been.
        const int maximum = int(qBound<qint64>(1, total, qint64(std::numeric_limits<int>::max())));
        progressBar->setFormat(step + QStringLiteral(": %p%"));
        progressBar->setMaximum(maximum);
        progressBar->setValue(int(qMin<qint64>(done, maximum)));
        ui().processEvents();
        return !m_stop;
    };
    setRunning(true);
    QStringList lines;
    // Problem lines are collected as the run reports them, with the file shown in native
    // separators.
    outcome = import.run(m_files, options, [&](const QString &file, const TransmissionProblem &p) {
        lines << TransmissionProblemLine(QDir::toNativeSeparators(file), p);
    });
    setRunning(false);
    (prova ? bAnteprima : bChiudi)->setFocus();
    progressBar->setFormat(QStringLiteral("%p%"));
    // A stopped run resets the bar to 0, and a finished one shows it full.
    progressBar->setValue(outcome.stopped ? 0 : progressBar->maximum());
    if (outcome.stopped) {
        // A stopped run leaves the list empty, and each caller writes its own line.
        mElenco->clear();
        return outcome;
    }
    // The list shows problems first, then skipped files, then conflicts.
    lines << shownLines(outcome.skipped) << shownLines(outcome.conflicts);
    mElenco->setPlainText(lines.join(QLatin1Char('\n')));
    return outcome;
}

void TdlgImportaTrasmissioni::Anteprima()
{
    const TransmissionImport::Outcome outcome = runImport(true);
    if (outcome.stopped) {
        mElenco->setPlainText(QStringLiteral("Anteprima interrotta."));
        bImporta->setEnabled(false);
        return;
    }
    if (outcome.refused()) {
        // runImport cleared the list, so after a refusal it shows only the refusals and the
        // closing line.
        mElenco->appendPlainText(shownLines(outcome.refusals).join(QLatin1Char('\n')));
        mElenco->appendPlainText(QStringLiteral("L'importazione non è possibile."));
        bImporta->setEnabled(false);
        return;
    }
    // A blank line after the problems and skips, when there are any.
    const QString gap = mElenco->document()->isEmpty() ? QString() : QStringLiteral("\n");
    mElenco->appendPlainText(gap + QStringLiteral("Con \"Importa\" si otterrebbe:\n") + outcome.summary().join(QLatin1Char('\n')));
    // Importa is enabled only when the trial found at least one communication.
    bImporta->setEnabled(outcome.comunicazioni > 0);
    // Kept for confirmOtherEnte, which asks about these files when Importa is pressed.
    m_otherEnte = outcome.otherEnte;
    // Runs after every trial that was neither stopped nor refused, and drops any earlier offer
    // first.
    offerSettings(m_files);
    // The keyboard goes on where the next step is.
    if (bImporta->isEnabled())
        bImporta->setFocus();
}

bool TdlgImportaTrasmissioni::confirmOtherEnte()
{
    // No files of another body: the import goes ahead without a question.
    if (m_otherEnte.isEmpty())
        return true;
    QString files;
    for (const QString &f : std::as_const(m_otherEnte))
        files += QStringLiteral("\r") + f;
    return ui().askYesNo(QStringLiteral("Importa comunicazioni da file"),
                         QStringLiteral("Questi file sono di un ente diverso da quello delle impostazioni (codice fiscale %1):%2\r\r"
                                        "Si vogliono importare lo stesso?")
                             .arg(DatiEnte.CodiceFiscale.trimmed(), files),
                         Ui::Icon::Warning, false);
}

void TdlgImportaTrasmissioni::Importa()
{
    if (!confirmOtherEnte())
        return;
    const TransmissionImport::Outcome outcome = runImport(false);
    // Disabled after every real run, whatever its outcome, so another import needs a new preview.
    bImporta->setEnabled(false);
    if (outcome.stopped) {
        mElenco->setPlainText(QStringLiteral("Importazione interrotta: nulla è stato scritto."));
        Tdm::ShowMsg(QStringLiteral("Importazione interrotta: nulla è stato scritto."));
        return;
    }
    if (outcome.refused()) {
        Tdm::ShowMsg(QStringLiteral("Importazione annullata: nulla è stato scritto.\r")
                     + shownLines(outcome.refusals).join(QLatin1Char('\r')));
        return;
    }
    // The body's data accepted from the file go into the settings only now, with what was imported.
    if (m_enteFromFile) {
        // std::exchange takes the pending data and clears the member, so the data are applied once
        // only.
        const TDatiEnte taken = *std::exchange(m_enteFromFile, std::nullopt);
        DatiEnte.CodiceFiscale = taken.CodiceFiscale;
        DatiEnte.Denominazione = taken.Denominazione;
        DatiEnte.Citta = taken.Citta;
        DatiEnte.Provincia = taken.Provincia;
        DatiEnte.Indirizzo = taken.Indirizzo;
        DatiEnte.Cap = taken.Cap;
        // A failure to save is reported by guarded, but DatiEnte in memory has already been
        // changed.
        guarded([] { Settings::saveEnte(dm->AppPath); });
    }
    // The communications table is read again and tablesReopened is emitted after the import.
    dm->ttDENUNCE->refresh();
    emit dm->tablesReopened();
    // A blank line separates the summary from whatever the list already holds.
    const QString gap = mElenco->document()->isEmpty() ? QString() : QStringLiteral("\n");
    mElenco->appendPlainText(gap + outcome.summary().join(QLatin1Char('\n')));
    Tdm::ShowMsg(QStringLiteral("Importazione completata.\r") + outcome.summary().join(QLatin1Char('\r')));
}

void TdlgImportaTrasmissioni::offerSettings(const QStringList &files)
{
    // Reset first, so data accepted for an earlier preview cannot outlive a new one.
    m_enteFromFile.reset();
    // Offered only when there are files and both the tax code and the name of the body are blank
    // in the settings.
    if (files.isEmpty() || !DatiEnte.CodiceFiscale.trimmed().isEmpty() || !DatiEnte.Denominazione.trimmed().isEmpty())
        return;
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(dm->Database1);
    // Only the first file is checked, and only its header is used.
    const TransmissionFileCheckResult r = CheckTransmissionFile(files.first(), *reference, {});
    // A header shorter or longer than RecordLength offers nothing.
    if (r.header.size() != L::RecordLength)
        return;
    const QByteArrayView h = r.header;
    if (!ui().askYesNo(QStringLiteral("Dati dell'Ente"),
                       QStringLiteral("I dati dell'Ente non sono ancora impostati. Si vogliono prendere dal file \"%1\" "
                                      "(%2) ?")
                           .arg(QDir::toNativeSeparators(files.first()), fieldText(h, L::Header.denominazione)),
                       Ui::Icon::Question, false))
        return;
    // Kept for "Importa": an import stopped, refused or never run leaves the settings as they were.
    TDatiEnte taken;
    taken.CodiceFiscale = fieldText(h, L::Header.codiceFiscale);
    taken.Denominazione = fieldText(h, L::Header.denominazione);
    taken.Citta = fieldText(h, L::Header.citta);
    taken.Provincia = fieldText(h, L::Header.provincia);
    taken.Indirizzo = fieldText(h, L::Header.indirizzo);
    taken.Cap = fieldText(h, L::Header.cap);
    m_enteFromFile = taken;
}

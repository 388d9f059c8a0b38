#include "communications/gui/TdlgImportaTrasmissioni.h"

#include "base/Ui.h"
#include "communications/TransmissionFileCheck.h"
#include "data/Tdm.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace L = TransmissionLayout;

TdlgImportaTrasmissioni::TdlgImportaTrasmissioni(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TdlgImportaTrasmissioni"));
    setWindowTitle(QStringLiteral("Importa comunicazioni da file"));
    resize(820, 520);

    ePercorso = new QLineEdit(this);
    ePercorso->setObjectName(QStringLiteral("ePercorso"));
    ePercorso->setPlaceholderText(QStringLiteral("Cartella dei file trasmessi, o un file"));
    bScegli = new QPushButton(QStringLiteral("Scegli file..."), this);
    bScegli->setObjectName(QStringLiteral("bScegli"));
    rbTrasmesse = new QRadioButton(QStringLiteral("Comunicazioni trasmesse"), this);
    rbTrasmesse->setObjectName(QStringLiteral("rbTrasmesse"));
    rbTrasmesse->setChecked(true);
    rbCreate = new QRadioButton(QStringLiteral("Comunicazioni con file creato"), this);
    rbCreate->setObjectName(QStringLiteral("rbCreate"));
    bAnteprima = new QPushButton(QStringLiteral("Anteprima"), this);
    bAnteprima->setObjectName(QStringLiteral("bAnteprima"));
    bImporta = new QPushButton(QStringLiteral("Importa"), this);
    bImporta->setObjectName(QStringLiteral("bImporta"));
    bImporta->setEnabled(false);
    bChiudi = new QPushButton(QStringLiteral("Chiudi"), this);
    bChiudi->setObjectName(QStringLiteral("bChiudi"));
    mElenco = new QPlainTextEdit(this);
    mElenco->setObjectName(QStringLiteral("mElenco"));
    mElenco->setReadOnly(true);

    connect(bScegli, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Scegli);
    connect(bAnteprima, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Anteprima);
    connect(bImporta, &QPushButton::clicked, this, &TdlgImportaTrasmissioni::Importa);
    connect(bChiudi, &QPushButton::clicked, this, &QDialog::accept);
    // Another path or state needs a new preview before importing.
    connect(ePercorso, &QLineEdit::textChanged, this, [this] { bImporta->setEnabled(false); });

    auto *path = new QHBoxLayout;
    path->addWidget(new QLabel(QStringLiteral("Percorso:"), this));
    path->addWidget(ePercorso, 1);
    path->addWidget(bScegli);
    auto *state = new QHBoxLayout;
    state->addWidget(rbTrasmesse);
    state->addWidget(rbCreate);
    state->addStretch();
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(bAnteprima);
    buttons->addWidget(bImporta);
    buttons->addStretch();
    buttons->addWidget(bChiudi);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(path);
    layout->addLayout(state);
    layout->addWidget(mElenco, 1);
    layout->addLayout(buttons);
}

void TdlgImportaTrasmissioni::execute(QWidget *parent)
{
    TdlgImportaTrasmissioni d(parent);
    d.exec();
}

void TdlgImportaTrasmissioni::Scegli()
{
    const QString path = ui().openFileName(QStringLiteral("Importa comunicazioni da file"), dm->AppPath,
                                           QStringLiteral("File di testo (*.txt)"));
    if (!path.isEmpty())
        ePercorso->setText(QDir::toNativeSeparators(path));
}

TransmissionImport::Outcome TdlgImportaTrasmissioni::runImport(bool prova)
{
    mElenco->clear();
    QStringList missing;
    m_files = TransmissionImport::filesOf({QDir::fromNativeSeparators(ePercorso->text().trimmed())}, &missing);
    TransmissionImport::Outcome outcome;
    if (!missing.isEmpty() || ePercorso->text().trimmed().isEmpty()) {
        outcome.refusals << QStringLiteral("Percorso non trovato: \"%1\".").arg(ePercorso->text().trimmed());
        return outcome;
    }
    BusyCursor busy;
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(dm->Database1);
    TransmissionImport import(dm->Database1, *reference);
    TransmissionImport::Options options;
    options.prova = prova;
    options.stato = rbCreate->isChecked() ? QStringLiteral("C") : QStringLiteral("T");
    QStringList lines;
    outcome = import.run(m_files, options, [&](const QString &file, const TransmissionProblem &p) {
        lines << QStringLiteral("%1:%2:%3-%4: %5: %6")
                     .arg(QDir::toNativeSeparators(file))
                     .arg(p.record)
                     .arg(p.firstColumn)
                     .arg(p.lastColumn)
                     .arg(p.severityText(), p.text());
    });
    for (const QString &s : std::as_const(outcome.skipped))
        lines << QStringLiteral("Già in archivio con le stesse richieste, saltato: %1").arg(s);
    lines << outcome.conflicts;
    mElenco->setPlainText(lines.join(QLatin1Char('\n')));
    return outcome;
}

void TdlgImportaTrasmissioni::Anteprima()
{
    const TransmissionImport::Outcome outcome = runImport(true);
    if (outcome.refused()) {
        mElenco->appendPlainText(outcome.refusals.join(QLatin1Char('\n')));
        mElenco->appendPlainText(QStringLiteral("L'importazione non è possibile."));
        bImporta->setEnabled(false);
        return;
    }
    mElenco->appendPlainText(QStringLiteral("\nCon \"Importa\" si otterrebbe:\n") + outcome.summary().join(QLatin1Char('\n')));
    bImporta->setEnabled(outcome.comunicazioni > 0);
    offerSettings(m_files);
}

void TdlgImportaTrasmissioni::Importa()
{
    const TransmissionImport::Outcome outcome = runImport(false);
    bImporta->setEnabled(false);
    if (outcome.refused()) {
        Tdm::ShowMsg(QStringLiteral("Importazione annullata: nulla è stato scritto.\r") + outcome.refusals.join(QLatin1Char('\r')));
        return;
    }
    dm->ttDENUNCE->refresh();
    emit dm->tablesReopened();
    mElenco->appendPlainText(QStringLiteral("\n") + outcome.summary().join(QLatin1Char('\n')));
    Tdm::ShowMsg(QStringLiteral("Importazione completata.\r") + outcome.summary().join(QLatin1Char('\r')));
}

void TdlgImportaTrasmissioni::offerSettings(const QStringList &files)
{
    if (files.isEmpty() || !DatiEnte.CodiceFiscale.trimmed().isEmpty() || !DatiEnte.Denominazione.trimmed().isEmpty())
        return;
    const std::unique_ptr<TransmissionReference> reference = LoadTransmissionReference(dm->Database1);
    const TransmissionFileCheckResult r = CheckTransmissionFile(files.first(), *reference, {});
    if (r.header.size() != L::RecordLength)
        return;
    const QByteArrayView h = r.header;
    if (!ui().askYesNo(QStringLiteral("Dati dell'Ente"),
                       QStringLiteral("I dati dell'Ente non sono ancora impostati. Si vogliono prendere dal file \"%1\" "
                                      "(%2) ?")
                           .arg(QDir::toNativeSeparators(files.first()), fieldText(h, L::Header.denominazione)),
                       Ui::Icon::Question, false))
        return;
    DatiEnte.CodiceFiscale = fieldText(h, L::Header.codiceFiscale);
    DatiEnte.Denominazione = fieldText(h, L::Header.denominazione);
    DatiEnte.Citta = fieldText(h, L::Header.citta);
    DatiEnte.Provincia = fieldText(h, L::Header.provincia);
    DatiEnte.Indirizzo = fieldText(h, L::Header.indirizzo);
    DatiEnte.Cap = fieldText(h, L::Header.cap);
}

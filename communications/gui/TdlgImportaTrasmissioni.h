#pragma once

#include "base/ProgramState.h"
#include "communications/TransmissionImport.h"

#include <QDialog>

#include <optional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

// "Importa comunicazioni da file": a folder of past transmission files (or one file) becomes
// communications, requests and applicants. "Anteprima" shows first what would happen and writes
// nothing; "Importa" is offered only after a preview without refusals, and imports all or nothing.
// Both runs show their progress and can be stopped with "Annulla" (or Esc): a stopped import leaves
// the register as it was.
class TdlgImportaTrasmissioni : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgImportaTrasmissioni(QWidget *parent = nullptr);

    // The page "Utilità" opens it.
    static void execute(QWidget *parent);

    QLineEdit *ePercorso = nullptr;
    QPushButton *bScegli = nullptr;     // a folder
    QPushButton *bScegliFile = nullptr; // one file
    QRadioButton *rbTrasmesse = nullptr;
    QRadioButton *rbCreate = nullptr;
    QPushButton *bAnteprima = nullptr;
    QPushButton *bImporta = nullptr;
    QPushButton *bChiudi = nullptr;
    QPlainTextEdit *mElenco = nullptr;
    QProgressBar *progressBar = nullptr;
    QPushButton *bAnnulla = nullptr;

    bool running() const { return m_running; }

public slots:
    void Scegli();
    void ScegliFile();
    void Anteprima();
    void Importa();
    void Annulla();
    // While a run goes on, Esc and the window's close stop it instead of closing.
    void reject() override;

private:
    TransmissionImport::Outcome runImport(bool prova);
    void setRunning(bool running);
    // With the public body's settings still empty, offers to take them from the first file's header;
    // accepted, they reach the settings with the import's commit.
    void offerSettings(const QStringList &files);
    // Files of another public body (seen by the preview) are imported only when the user says so.
    bool confirmOtherEnte();
    std::optional<TDatiEnte> m_enteFromFile;
    QStringList m_files;
    QStringList m_otherEnte;
    bool m_running = false;
    bool m_stop = false;
};

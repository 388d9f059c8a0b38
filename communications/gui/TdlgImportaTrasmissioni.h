#pragma once

#include "communications/TransmissionImport.h"

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

// "Importa comunicazioni da file": a folder of past transmission files (or one file) becomes
// communications, requests and applicants. "Anteprima" shows first what would happen and writes
// nothing; "Importa" is offered only after a preview without refusals, and imports all or nothing.
class TdlgImportaTrasmissioni : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgImportaTrasmissioni(QWidget *parent = nullptr);

    // The page "Utilità" opens it.
    static void execute(QWidget *parent);

    QLineEdit *ePercorso = nullptr;
    QPushButton *bScegli = nullptr;
    QRadioButton *rbTrasmesse = nullptr;
    QRadioButton *rbCreate = nullptr;
    QPushButton *bAnteprima = nullptr;
    QPushButton *bImporta = nullptr;
    QPushButton *bChiudi = nullptr;
    QPlainTextEdit *mElenco = nullptr;

public slots:
    void Scegli();
    void Anteprima();
    void Importa();

private:
    TransmissionImport::Outcome runImport(bool prova);
    // With the public body's settings still empty, offers to take them from the first file's header.
    void offerSettings(const QStringList &files);
    QStringList m_files;
};

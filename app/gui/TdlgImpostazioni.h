#pragma once

#include "base/ProgramState.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QThread;

// The settings: the public body's data (edits filled from DatiEnte when shown, checked and stored by
// "Salva") and, on a page of its own, where the archive is: the tables of dati/ or a PostgreSQL server,
// with a test of the connection. The password is kept in memory only, never in the settings file.
class TdlgImpostazioni : public QDialog
{
    Q_OBJECT
public:
    explicit TdlgImpostazioni(QWidget *parent = nullptr);

    QLineEdit *edenom, *eindirizzo, *ecap, *ecitta, *eBelf, *eprov, *ecodfisc, *etel, *efax, *eemail, *eresp;
    QPushButton *bSalvaConf, *bAnnullaConf;

    QTabWidget *schede;
    QRadioButton *rbCartella, *rbServer;
    QLineEdit *eHost, *ePorta, *eDatabase, *eUtente, *eAltri, *ePassword;
    QComboBox *cbSsl;
    QPushButton *bProva;
    QLabel *lEsito;

    // What the edits hold now, as they stand.
    TDatiEnte typed() const;
    // The archive's page as it stands: MOTORE and CONNESSIONE.
    bool serverTyped() const;
    QString connectionTyped() const;

    // Opens on the archive's page next time (after a failure to open the archive).
    void showArchivePage();
    // True after a "Salva" that changed where the archive is (or the server's password): the caller
    // opens the archive again.
    bool archiveChanged() const { return m_archiveChanged; }
    // A test of the connection is running.
    bool probing() const { return m_probe != nullptr; }

    ~TdlgImpostazioni() override;

public slots:
    void bSalvaConfClick();
    void bAnnullaConfClick();
    void bProvaClick();

protected:
    void showEvent(QShowEvent *event) override;
    void FormShow();

private:
    QWidget *buildArchivePage();
    void archiveKindChanged();
    bool m_archiveChanged = false;
    bool m_archiveFirst = false;
    QThread *m_probe = nullptr;
};

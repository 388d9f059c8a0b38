#pragma once

#include "applicants/RequestEntry.h"

#include <QDialog>
#include <QVariantList>
#include <memory>

class ApplicantDialogs;
class ApplicantSelectionDialog;
class ProvvedimentoCombo;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class RichiestaDateEdit;
class TdlgSeleziona;

// "Dettaglio richiesta": the current row of dm->ttRICHIESTE, which the caller has put into insert or
// edit state inside a transaction it started. The dialog ends the transaction itself: "Salva ed
// esci" commits, "Esci senza salvare" rolls back; it has no other way out (no close box; Esc leaves as
// "Esci senza salvare" does, asking first when there are changes). Either way it closes with OK.
//
// Calling it from the communication window:
//     Communications::beginNewRequest(*dm);     // or beginEditRequest(*dm)
//     TdlgRichiesta(parent).exec();
//     Communications::endRequestDialog(*dm);
class TdlgRichiesta : public QDialog
{
    Q_OBJECT
public:
    // With the applicant dialogs and the selection dialog of the program.
    explicit TdlgRichiesta(QWidget *parent = nullptr);
    // Others in their place (tests).
    TdlgRichiesta(ApplicantDialogs &applicantDialogs, ApplicantSelectionDialog &selection, QWidget *parent = nullptr);
    ~TdlgRichiesta() override;

    RequestEntry &entry() { return *m_entry; }
    // The row only shown, read-only, under this message: another clerk is editing it (the row is not
    // in edit state and no transaction is open). "Esci senza salvare" is the way out.
    void showOnly(const QString &held) { m_held = held; }

public slots:
    void salvaEdEsci();
    void esciSenzaSalvare();
    void selezionaDaElenco();
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void build();
    void openRow();
    void showApplicant();
    // "Take into the row whatever is still being typed".
    void takeTyped();
    void setField(const QString &name, const QVariant &value);
    // The request's values as the clerk changes them; compared with those at opening.
    static QVariantList rowValues();
    bool hasChanges() const;
    // A key "Numero" cannot take: a beep and the reason beside the field.
    void refuseInNumero(const QString &why);

    std::unique_ptr<ApplicantDialogs> m_ownDialogs;
    TdlgSeleziona *m_ownSelection = nullptr;
    std::unique_ptr<RequestEntry> m_entry;
    bool m_closing = false;
    QString m_held;
    bool m_shownOnly = false;
    QVariantList m_opened;

    QLineEdit *m_richsearch = nullptr;
    QPushButton *m_seleziona = nullptr;
    QLineEdit *m_cognome = nullptr;
    QLineEdit *m_nome = nullptr;
    QLineEdit *m_natoA = nullptr;
    QLineEdit *m_natoIl = nullptr;
    QLineEdit *m_sesso = nullptr;
    QLineEdit *m_denominazione = nullptr;
    QLineEdit *m_sede = nullptr;
    QLineEdit *m_codFis = nullptr;
    ProvvedimentoCombo *m_codice = nullptr;
    QLineEdit *m_numero = nullptr;
    QLabel *m_numeroNota = nullptr;
    RichiestaDateEdit *m_dataInizio = nullptr;
    RichiestaDateEdit *m_dataFine = nullptr;
    QToolButton *m_salva = nullptr;
    QToolButton *m_esci = nullptr;
};

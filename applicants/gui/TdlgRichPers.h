#pragma once

#include "applicants/gui/ApplicantDialogBase.h"

class DateLineEdit;
class QComboBox;
class QToolButton;

// "Richiedente - Persona Fisica": the natural-person dialog on the current row of dm->ttRICHIEDENTI.
class TdlgRichPers : public ApplicantDialogBase
{
    Q_OBJECT
public:
    explicit TdlgRichPers(QWidget *parent = nullptr);
    QString validate() const override;

public slots:
    // The button beside "Cod.Fis.:".
    void calcolaCodiceFiscale();

protected:
    void load() override;
    QString typedProblems() const override;
    void focusTypedProblem() override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // The codice fiscale field was left: what it tells fills the empty fields, a disagreement is shown.
    void codiceFiscaleTyped();

    QString m_checkedCf; // the code last read
    DateLineEdit *m_nascita = nullptr;
    QComboBox *m_sesso = nullptr;
    QLineEdit *m_cf = nullptr;
    QToolButton *m_calcola = nullptr;
};

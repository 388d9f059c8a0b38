#pragma once

#include "applicants/Applicants.h"

#include <QDialog>
#include <QList>

class ComuniListModel;
class MunicipalityCombo;
class QGridLayout;
class QLineEdit;
class QToolButton;

// What the two applicant dialogs share: the toolbar "Salva" / "Annulla", one page of fields bound to
// the current row of dm->ttRICHIEDENTI (every keystroke goes into the row, so nothing typed is lost),
// the municipality drop-down with its Del, and Enter moving on as Tab does.
class ApplicantDialogBase : public QDialog
{
    Q_OBJECT
public:
    // The message "Salva" shows for the row as it is ("" when it can be saved).
    virtual QString validate() const = 0;
    // Closed without saving because the clerk chose to open the applicant who already holds the code
    // typed: that one's key, else 0.
    qint64 openInstead() const { return m_openInstead; }
    // The row only shown, read-only, under this message (another clerk is editing it); "Annulla" leaves.
    void showOnly(const QString &held) { m_held = held; }

public slots:
    // Takes what is still typed, checks, and closes with OK or shows the problems.
    void salva();
    // Esc and the close box: with changes, asks before leaving them.
    void reject() override;

protected:
    ApplicantDialogBase(const QString &caption, const QString &page, Applicants::Kind kind, QWidget *parent);

    QLineEdit *addText(const QString &label, const QString &field, const QString &name, int maxLength, bool upperCase);
    MunicipalityCombo *addMunicipality(const QString &label, const QString &name);
    void addRow(const QString &label, QWidget *field, QWidget *beside = nullptr);
    // Shows the row's values; called whenever the dialog opens and after the row changed beneath.
    virtual void load();
    // Takes what is still being typed into the row.
    virtual void commitTyped();
    // Lines for "Salva" about what is typed but cannot reach the row (a date that does not exist),
    // each ended by "\r"; and the focus onto the first such field.
    virtual QString typedProblems() const { return QString(); }
    virtual void focusTypedProblem() {}
    void backToCode();
    void finish(); // after the fields are added

    void showEvent(QShowEvent *event) override;
    void writeField(const QString &field, const QVariant &value);

    Applicants::Kind m_kind;
    QGridLayout *m_form = nullptr;
    MunicipalityCombo *m_comune = nullptr;
    ComuniListModel *m_comuni = nullptr;
    QList<QPair<QLineEdit *, QString>> m_texts;
    QToolButton *m_salva = nullptr;
    QToolButton *m_annulla = nullptr;
    bool m_changed = false;
    qint64 m_openInstead = 0;
    QString m_held;
    bool m_shownOnly = false;
};

/*
 * Builds the shared frame of the applicant dialogs and binds its fields to the current RICHIEDENTI
 * row. Subclasses add fields through addText and addMunicipality, then call finish. Each edit
 * writes straight into the row and sets m_changed, and load copies the row back into the widgets.
 * salva combines validate and typedProblems, then asks Applicants' code questions. It then
 * accepts, returns focus to the code, or rejects with m_openInstead set. reject asks before
 * dropping changes, but the Annulla button leaves directly.
 */
#include "applicants/gui/ApplicantDialogBase.h"

#include "applicants/ComuniListModel.h"
#include "applicants/gui/MunicipalityCombo.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/EditRules.h"
#include "base/gui/ReadOnlyView.h"
#include "data/Tdm.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

ApplicantDialogBase::ApplicantDialogBase(const QString &caption, const QString &page, Applicants::Kind kind, QWidget *parent)
    : QDialog(parent), m_kind(kind)
{
    setWindowTitle(caption);
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *salvaButton = new QToolButton(bar);
    salvaButton->setObjectName(QStringLiteral("bSalva"));
    salvaButton->setText(QStringLiteral("&Salva"));
    salvaButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    salvaButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto *annulla = new QToolButton(bar);
    annulla->setObjectName(QStringLiteral("bAnnulla"));
    annulla->setText(QStringLiteral("&Annulla"));
    annulla->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    annulla->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    salvaButton->setToolTip(QStringLiteral("Salva i dati e chiude la finestra."));
    annulla->setToolTip(QStringLiteral("Chiude la finestra senza salvare i dati."));
    bar->addWidget(salvaButton);
    bar->addWidget(annulla);
    DialogKeys::saveCommand(salvaButton);
    DialogKeys::leaveCommand(annulla);
    m_salva = salvaButton;
    m_annulla = annulla;
    connect(salvaButton, &QToolButton::clicked, this, &ApplicantDialogBase::salva);
    // The button is the clerk's explicit choice; Esc and the close box ask first (reject()).
    connect(annulla, &QToolButton::clicked, this, [this] { QDialog::reject(); });
    layout->addWidget(bar);

    auto *tabs = new QTabWidget(this);
    auto *pageWidget = new QWidget(tabs);
    m_form = new QGridLayout(pageWidget);
    // Column 1 takes the spare width, so the fields line up behind right-aligned labels in column
    // 0.
    m_form->setColumnStretch(1, 1);
    tabs->addTab(pageWidget, page);
    layout->addWidget(tabs, 1);

    // One municipality model per dialog, handed to the combo that addMunicipality creates.
    m_comuni = new ComuniListModel(*dm, this);
}

void ApplicantDialogBase::addRow(const QString &label, QWidget *field, QWidget *beside)
{
    // Each call appends a row at the bottom, so the order in which subclasses add fields is their
    // order on the page.
    const int row = m_form->rowCount();
    auto *l = new QLabel(label, this);
    // The buddy lets the label's & mnemonic move the focus to the field.
    l->setBuddy(field);
    m_form->addWidget(l, row, 0, Qt::AlignRight | Qt::AlignVCenter);
    if (beside) {
        auto *h = new QHBoxLayout;
        h->addWidget(field, 1);
        h->addWidget(beside);
        m_form->addLayout(h, row, 1);
    } else {
        m_form->addWidget(field, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
}

QLineEdit *ApplicantDialogBase::addText(const QString &label, const QString &field, const QString &name, int maxLength, bool upperCase)
{
    auto *edit = new QLineEdit(this);
    edit->setObjectName(name);
    applyTextRules(edit, maxLength, upperCase);
    // The width is that of 'W' times maxLength clamped to 4..30, plus 12; e.g. maxLength 50 gives
    // 30 Ws and 2 gives 4. Setting it as both minimum and maximum fixes it.
    const int width = edit->fontMetrics().horizontalAdvance(QLatin1Char('W')) * std::max(4, std::min(maxLength, 30)) + 12;
    edit->setMinimumWidth(width);
    edit->setMaximumWidth(width);
    connect(edit, &QLineEdit::textEdited, this,
            [this, field](const QString &text) { writeField(field, text.isEmpty() ? QVariant() : QVariant(text)); });
    m_texts.append({edit, field});
    addRow(label, edit);
    return edit;
}

MunicipalityCombo *ApplicantDialogBase::addMunicipality(const QString &label, const QString &name)
{
    // m_comune holds one combo, so load and commitTyped reach only the last one added.
    m_comune = new MunicipalityCombo(m_comuni, m_kind == Applicants::Kind::Company, this);
    m_comune->setObjectName(name);
    m_comune->setMinimumWidth(m_comune->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 22);
    auto *hint = new QLabel(QStringLiteral("Premere CANC per azzerare la scelta del comune"), this);
    hint->setObjectName(name + QStringLiteral("Hint"));
    QFont small = hint->font();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    hint->setFont(small);
    addRow(label, m_comune, hint);
    connect(m_comune, &MunicipalityCombo::chosen, this, [this](qint64 id) {
        m_changed = true;
        guarded([&] { Applicants::chooseMunicipality(m_kind, id); });
        // After the choice is written, every field is reloaded from the row; clearing writes but
        // does not reload.
        load();
    });
    connect(m_comune, &MunicipalityCombo::cleared, this, [this] {
        m_changed = true;
        guarded([&] { Applicants::clearMunicipality(m_kind); });
    });
    return m_comune;
}

void ApplicantDialogBase::finish()
{
    // A stretching row below the last field keeps the fields packed at the top.
    m_form->setRowStretch(m_form->rowCount(), 1);
    EnterAsTab::install(this);
    // Enter after the last field lands on "Salva", then "Annulla"; other buttons come after them.
    if (!m_texts.isEmpty()) {
        setTabOrder(m_texts.last().first, m_salva);
        setTabOrder(m_salva, m_annulla);
    }
}

void ApplicantDialogBase::writeField(const QString &field, const QVariant &value)
{
    // m_changed is set before the write is attempted.
    m_changed = true;
    guarded([&] { dm->ttRICHIEDENTI->setFieldValue(field, value); });
}

void ApplicantDialogBase::reject()
{
    // Esc or the close box: what was typed is never dropped without a word.
    commitTyped();
    if (m_changed && !DialogKeys::confirmLeavingUnsaved())
        return;
    QDialog::reject();
}

void ApplicantDialogBase::load()
{
    const TableCursor *t = dm->ttRICHIEDENTI;
    for (const auto &[edit, field] : m_texts) {
        const QString value = t->text(field);
        // Only differing texts are set, so a box already showing the value keeps its cursor and
        // selection.
        if (edit->text() != value)
            edit->setText(value);
    }
    if (m_comune)
        m_comune->setCurrentId(t->integer(Applicants::municipalityField(m_kind)));
}

void ApplicantDialogBase::commitTyped()
{
    if (m_comune)
        m_comune->commitTyped();
}

void ApplicantDialogBase::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, e.g. restoring a minimised window; only the
    // program's own show reloads and resets m_changed.
    if (!event->spontaneous()) {
        load();
        m_changed = false;
        m_openInstead = 0;
        // The first field still to fill (a code given by the caller is left as it is, unselected).
        QLineEdit *first = nullptr;
        for (const auto &[edit, field] : m_texts) {
            if (edit->text().isEmpty()) {
                first = edit;
                break;
            }
        }
        // When every field is filled, the focus goes to the first one.
        if (!first && !m_texts.isEmpty())
            first = m_texts.first().first;
        if (first)
            first->setFocus(Qt::OtherFocusReason);
        // m_shownOnly makes the read-only view apply once, however often the dialog is shown.
        if (!m_held.isEmpty() && !m_shownOnly) {
            ReadOnlyView::apply(this, m_held, m_salva, m_annulla, 1);
            m_shownOnly = true;
        }
    }
    QDialog::showEvent(event);
}

void ApplicantDialogBase::salva()
{
    commitTyped();
    QString problems = validate();
    // Typed problems follow validate's text; e.g. an empty validate and a typed "x\r" give the
    // heading and then "x\r".
    if (const QString typed = typedProblems(); !typed.isEmpty()) {
        // What is still typed wrong (a date that does not exist) comes with the other problems.
        if (problems.isEmpty())
            problems = QStringLiteral("Sono stati rilevati i seguenti problemi:\r");
        problems += typed;
    }
    if (!problems.isEmpty()) {
        Tdm::ShowMsg(problems);
        focusTypedProblem();
        return;
    }
    const Record row = dm->ttRICHIEDENTI->record();
    const QString question = Applicants::codeQuestion(m_kind, row);
    if (!question.isEmpty() && !ui().askYesNo(QStringLiteral("Avviso"), question, Ui::Icon::Warning, true)) {
        backToCode();
        return;
    }
    const TableCursor *t = dm->ttRICHIEDENTI;
    const Applicants::CodeHolderQuestion holder = Applicants::codeHolderQuestion(m_kind, row,
                                                                                 t->state() == TableCursor::State::Insert ? 0 : t->key());
    // Declining the warning leads to a second question: yes records the other holder in
    // m_openInstead and closes, no returns to the code.
    if (holder.holder > 0 && !ui().askYesNo(QStringLiteral("Avviso"), holder.text, Ui::Icon::Warning, true)) {
        if (ui().askYesNo(QStringLiteral("Avviso"), Applicants::openHolderQuestion(holder), Ui::Icon::Question, true)) {
            // This one is dropped, the other opens in its place (Applicants::EditRichiedente).
            m_openInstead = holder.holder;
            // QDialog::reject is called directly, skipping the unsaved-changes question of the
            // overridden reject().
            QDialog::reject();
            return;
        }
        backToCode();
        return;
    }
    accept();
}

void ApplicantDialogBase::backToCode()
{
    // Back to the code, to mend it.
    for (const auto &[edit, field] : m_texts) {
        // Every edit bound to PERS_CF gets the focus and a full selection; with none, nothing
        // changes.
        if (field == QLatin1String("PERS_CF")) {
            edit->setFocus(Qt::OtherFocusReason);
            edit->selectAll();
        }
    }
}

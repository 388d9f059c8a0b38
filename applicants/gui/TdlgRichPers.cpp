#include "applicants/gui/TdlgRichPers.h"

#include "applicants/gui/DateLineEdit.h"
#include "applicants/gui/MunicipalityCombo.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "data/Tdm.h"

#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QShowEvent>
#include <QToolButton>

TdlgRichPers::TdlgRichPers(QWidget *parent)
    : ApplicantDialogBase(QStringLiteral("Richiedente - Persona Fisica"), QStringLiteral("Dati della persona fisica"),
                          Applicants::Kind::Person, parent)
{
    setObjectName(QStringLiteral("dlgRichPers"));
    addText(QStringLiteral("Cognome:"), QStringLiteral("PERS_COGNOME"), QStringLiteral("eCognome"), 26, true);
    addText(QStringLiteral("Nome:"), QStringLiteral("PERS_NOME"), QStringLiteral("eNome"), 25, true);
    addMunicipality(QStringLiteral("Nato a:"), QStringLiteral("cbComune"));

    m_nascita = new DateLineEdit(this);
    m_nascita->setObjectName(QStringLiteral("eDataNascita"));
    addRow(QStringLiteral("In data:"), m_nascita);
    connect(m_nascita, &DateLineEdit::dateEdited, this,
            [this](const QDate &d) { writeField(QStringLiteral("PERS_DNASCITA"), d.isValid() ? QVariant(d) : QVariant()); });

    m_sesso = new QComboBox(this);
    m_sesso->setObjectName(QStringLiteral("cbSesso"));
    m_sesso->addItem(QStringLiteral("Maschile"), QStringLiteral("M"));
    m_sesso->addItem(QStringLiteral("Femminile"), QStringLiteral("F"));
    m_sesso->setCurrentIndex(-1);
    m_sesso->setMinimumWidth(m_sesso->fontMetrics().horizontalAdvance(QStringLiteral("Femminile")) + 48);
    addRow(QStringLiteral("Sesso:"), m_sesso);
    connect(m_sesso, QOverload<int>::of(&QComboBox::activated), this,
            [this](int i) { writeField(QStringLiteral("PERS_SESSO"), m_sesso->itemData(i)); });

    addText(QStringLiteral("Prov:"), QStringLiteral("PROV"), QStringLiteral("eProv"), 2, true);
    addText(QStringLiteral("Cod.Catastale:"), QStringLiteral("BELFIORE"), QStringLiteral("eBelfiore"), 5, true);

    // The codice fiscale keeps the case as typed; the button beside it computes it.
    m_cf = addText(QStringLiteral("Cod.Fis.:"), QStringLiteral("PERS_CF"), QStringLiteral("eCodFis"), 16, false);
    auto *calcola = new QToolButton(this);
    calcola->setObjectName(QStringLiteral("bCalcolaCF"));
    calcola->setText(QStringLiteral("Calcola"));
    calcola->setToolTip(QStringLiteral("Calcola il codice fiscale dai dati della persona"));
    const int row = m_form->rowCount() - 1;
    m_form->removeWidget(m_cf);
    auto *h = new QHBoxLayout;
    h->addWidget(m_cf);
    h->addWidget(calcola);
    h->addStretch(1);
    m_form->addLayout(h, row, 1);
    connect(calcola, &QToolButton::clicked, this, &TdlgRichPers::calcolaCodiceFiscale);
    connect(m_cf, &QLineEdit::editingFinished, this, &TdlgRichPers::codiceFiscaleTyped);
    DialogKeys::pressOnEnter(calcola);
    finish();
    // Tab: the code, "Calcola" beside it, then "Salva" and "Annulla". Enter in the code goes
    // straight to "Salva" (eventFilter): computing is a choice, never the next step by default.
    setTabOrder(m_cf, calcola);
    setTabOrder(calcola, m_salva);
    setTabOrder(m_salva, m_annulla);
    m_calcola = calcola;
    m_cf->installEventFilter(this);
    resize(620, sizeHint().height());
}

void TdlgRichPers::load()
{
    ApplicantDialogBase::load();
    const TableCursor *t = dm->ttRICHIEDENTI;
    m_nascita->setDate(t->date(QStringLiteral("PERS_DNASCITA")));
    m_sesso->setCurrentIndex(m_sesso->findData(t->text(QStringLiteral("PERS_SESSO"))));
}

void TdlgRichPers::showEvent(QShowEvent *event)
{
    ApplicantDialogBase::showEvent(event);
    // A code given with a new applicant is read when the clerk leaves it, like one typed; a stored
    // one only once it is changed.
    if (!event->spontaneous())
        m_checkedCf = dm->ttRICHIEDENTI->state() == TableCursor::State::Insert ? QString() : m_cf->text();
}

QString TdlgRichPers::validate() const
{
    Record row = dm->ttRICHIEDENTI->record();
    // A birth date typed that does not exist is told as such (typedProblems), not as missing.
    if (m_nascita->unfinished())
        row.setValue(QStringLiteral("PERS_DNASCITA"), QDate(2000, 1, 1));
    return Applicants::validatePerson(row);
}

void TdlgRichPers::calcolaCodiceFiscale()
{
    commitTyped();
    guarded([] { Applicants::computeCodiceFiscale(); });
    m_cf->setText(dm->ttRICHIEDENTI->text(QStringLiteral("PERS_CF")));
    m_checkedCf = m_cf->text();
    m_changed = true;
}

void TdlgRichPers::codiceFiscaleTyped()
{
    // Once per code typed: leaving the field again, or the dialog closing, asks nothing more.
    if (m_cf->text() == m_checkedCf || !isVisible())
        return;
    m_checkedCf = m_cf->text();
    commitTyped();
    // A disagreement with the person's data is asked about at "Salva", where it can still be mended;
    // a box here would stop the typing.
    guarded([&] { Applicants::takeFromCodiceFiscale(); });
    load();
}

QString TdlgRichPers::typedProblems() const
{
    const QString problem = m_nascita->problem();
    return problem.isEmpty() ? QString() : QStringLiteral("Data di nascita - %1\r").arg(problem);
}

void TdlgRichPers::focusTypedProblem()
{
    if (!m_nascita->problem().isEmpty())
        m_nascita->setFocus(Qt::OtherFocusReason);
}

bool TdlgRichPers::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_cf && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            m_salva->setFocus(Qt::TabFocusReason);
            return true;
        }
    }
    return ApplicantDialogBase::eventFilter(watched, event);
}

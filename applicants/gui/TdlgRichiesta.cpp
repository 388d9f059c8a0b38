/*
 * Edits the current row of dm->ttRICHIESTE in a modal window, with a RequestEntry that opens,
 * saves and discards the request and finds its applicant. Each editable field writes into the row
 * as soon as the user changes it (setField), while the read-only "Dati del soggetto" fields are
 * refilled from RequestEntry::applicant() whenever the row's current record changes. On each show,
 * m_entry->open() runs before the fields are filled from the row, and the values they then hold
 * are kept in m_opened to tell later whether anything changed. The window closes only through its
 * two toolbar commands; Esc goes through reject to the leaving one, and m_closing lets reject and
 * closeEvent tell a command's own close from any other attempt.
 */
#include "applicants/gui/TdlgRichiesta.h"

#include "applicants/gui/ProvvedimentoCombo.h"
#include "applicants/gui/QtApplicantDialogs.h"
#include "applicants/gui/RichiestaDateEdit.h"
#include "applicants/gui/TdlgSeleziona.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/EditRules.h"
#include "base/gui/ReadOnlyView.h"
#include "data/Tdm.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The field is read-only and never takes the focus, so Tab passes it by; a minimumWidth of 0 keeps
// the style's width.
QLineEdit *shownField(QWidget *parent, const char *name, int minimumWidth = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    e->setReadOnly(true);
    e->setFocusPolicy(Qt::NoFocus);
    if (minimumWidth > 0)
        e->setMinimumWidth(minimumWidth);
    return e;
}

// Makes a label in the parent's font, set bold, for the section headings.
QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    QFont f = l->font();
    f.setBold(true);
    l->setFont(f);
    return l;
}

} // namespace

namespace {
// The window has no close box: the toolbar's two buttons are the only ways out.
constexpr Qt::WindowFlags Flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
} // namespace

// RequestEntry receives references to the two dialog objects this window creates for itself, both
// with this window as their parent.
TdlgRichiesta::TdlgRichiesta(QWidget *parent)
    : QDialog(parent, Flags), m_ownDialogs(std::make_unique<QtApplicantDialogs>(this)), m_ownSelection(new TdlgSeleziona(this))
{
    m_entry = std::make_unique<RequestEntry>(*m_ownDialogs, *m_ownSelection);
    build();
}

// The caller's dialog objects are handed to RequestEntry by reference in place of the window's
// own.
TdlgRichiesta::TdlgRichiesta(ApplicantDialogs &applicantDialogs, ApplicantSelectionDialog &selection, QWidget *parent)
    : QDialog(parent, Flags), m_entry(std::make_unique<RequestEntry>(applicantDialogs, selection))
{
    build();
}

void TdlgRichiesta::build()
{
    setObjectName(QStringLiteral("TdlgRichiesta"));
    setWindowTitle(QStringLiteral("Dettaglio richiesta"));
    setModal(true);

    // Toolbar: the only ways out.
    auto *toolbar = new QToolBar(this);
    toolbar->setObjectName(QStringLiteral("ToolBar1"));
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_salva = new QToolButton(toolbar);
    m_salva->setObjectName(QStringLiteral("bSalvaEdEsci"));
    m_salva->setText(QStringLiteral("&Salva ed esci"));
    m_salva->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    m_salva->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_salva->setToolTip(QStringLiteral("I dati inseriti vengono salvati nel database\r\ne la finestra viene chiusa, con il "
                                       "ritorno alla \r\nscheda che riporta l'elenco delle richieste.\r\n"));
    connect(m_salva, &QToolButton::clicked, this, &TdlgRichiesta::salvaEdEsci);
    m_esci = new QToolButton(toolbar);
    m_esci->setObjectName(QStringLiteral("bEsciSenzaSalvare"));
    m_esci->setText(QStringLiteral("&Esci senza salvare"));
    m_esci->setIcon(style()->standardIcon(QStyle::SP_DialogCancelButton));
    m_esci->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_esci->setToolTip(QStringLiteral("Ritorna alla scheda con l'elenco delle richieste \r\nsenza salvare i dati fino ad ora "
                                      "inseriti.\r\n"));
    connect(m_esci, &QToolButton::clicked, this, &TdlgRichiesta::esciSenzaSalvare);
    toolbar->addWidget(m_salva);
    toolbar->addSeparator();
    toolbar->addWidget(m_esci);
    DialogKeys::saveCommand(m_salva);
    // Esc leaves as this button does, asking first when something was typed.
    DialogKeys::leaveCommand(m_esci);

    auto *pages = new QTabWidget(this);
    pages->setObjectName(QStringLiteral("PageControl1"));
    auto *page = new QWidget(pages);
    page->setObjectName(QStringLiteral("tsRichiesta"));
    pages->addTab(page, QStringLiteral("Avente causa / dati del Provvedimento"));

    // The applicant: typed code, or picked from the register.
    m_richsearch = new QLineEdit(page);
    m_richsearch->setObjectName(QStringLiteral("richsearch"));
    applyTextRules(m_richsearch, 16, true);
    // Room for 17 wide characters, one more than the 16 given to applyTextRules, so a full code
    // shows whole.
    m_richsearch->setMinimumWidth(m_richsearch->fontMetrics().horizontalAdvance(QLatin1Char('W')) * 17);
    auto *lSearch = new QLabel(QStringLiteral("Codice fiscale del richiedente:"), page);
    lSearch->setBuddy(m_richsearch);
    auto *lInvio = new QLabel(QStringLiteral(" CLICCARE INVIO per l'inserimento dei dati"), page);
    lInvio->setObjectName(QStringLiteral("lblInvio"));
    m_seleziona = new QPushButton(QStringLiteral("Seleziona da Elenco"), page);
    m_seleziona->setObjectName(QStringLiteral("bSelezionaElenco"));
    // Not auto-default: when the focus is elsewhere, Enter never presses it.
    m_seleziona->setAutoDefault(false);
    m_seleziona->setToolTip(QStringLiteral("<b>Anagrafica richiedenti</b><br>Apre una elenco dei soggetti in archivio tra "
                                           "cui scegliere."));
    connect(m_seleziona, &QPushButton::clicked, this, &TdlgRichiesta::selezionaDaElenco);
    auto *searchRow = new QHBoxLayout;
    searchRow->addWidget(lSearch);
    searchRow->addWidget(m_richsearch);
    searchRow->addWidget(lInvio);
    searchRow->addStretch(1);
    searchRow->addWidget(m_seleziona);

    // "Dati del soggetto": read-only, from the request's lookups.
    auto *soggetto = new QGroupBox(QStringLiteral("Dati del soggetto"), page);
    soggetto->setObjectName(QStringLiteral("gbSoggetto"));
    m_cognome = shownField(soggetto, "dbCognome", 160);
    m_nome = shownField(soggetto, "dbNome", 140);
    m_natoA = shownField(soggetto, "dbNatoA", 160);
    m_natoIl = shownField(soggetto, "dbNatoIl", 90);
    m_sesso = shownField(soggetto, "dbSesso", 30);
    m_denominazione = shownField(soggetto, "dbDenominazione", 300);
    m_sede = shownField(soggetto, "dbSede", 160);
    m_codFis = shownField(soggetto, "dbCodFis", 160);
    // One grid holds both kinds of applicant: rows 0-2 for a natural person, rows 3-6 for the
    // others; columns 1 and 3 take the extra width.
    auto *g = new QGridLayout(soggetto);
    g->addWidget(heading(QStringLiteral("Persona fisica:"), soggetto), 0, 0, 1, 6);
    g->addWidget(new QLabel(QStringLiteral("Cognome:"), soggetto), 1, 0);
    g->addWidget(m_cognome, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Nome:"), soggetto), 1, 2);
    g->addWidget(m_nome, 1, 3, 1, 3);
    g->addWidget(new QLabel(QStringLiteral("Nato a:"), soggetto), 2, 0);
    g->addWidget(m_natoA, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("In data:"), soggetto), 2, 2);
    g->addWidget(m_natoIl, 2, 3);
    g->addWidget(new QLabel(QStringLiteral("Sesso:"), soggetto), 2, 4);
    g->addWidget(m_sesso, 2, 5);
    g->addWidget(heading(QStringLiteral("Persona non fisica:"), soggetto), 3, 0, 1, 6);
    g->addWidget(new QLabel(QStringLiteral("Denominazione:"), soggetto), 4, 0);
    g->addWidget(m_denominazione, 4, 1, 1, 5);
    g->addWidget(new QLabel(QStringLiteral("Sede - Comune:"), soggetto), 5, 0);
    g->addWidget(m_sede, 5, 1);
    g->addWidget(new QLabel(QStringLiteral("Cod.Fis. / P.Iva:"), soggetto), 6, 0);
    g->addWidget(m_codFis, 6, 1);
    g->setColumnStretch(1, 1);
    g->setColumnStretch(3, 1);

    // "Dati del Provvedimento".
    auto *provv = new QGroupBox(QStringLiteral("Dati del Provvedimento"), page);
    provv->setObjectName(QStringLiteral("gbProvvedimento"));
    auto *attenzione = heading(QStringLiteral("Attenzione : tutti i campi sono obbligatori"), provv);
    attenzione->setObjectName(QStringLiteral("lblAttenzione"));
    m_codice = new ProvvedimentoCombo(provv);
    m_codice->setObjectName(QStringLiteral("cbCodice"));
    // An empty code, after the choice is cleared with Del, writes a null CODICE rather than an
    // empty string.
    connect(m_codice, &ProvvedimentoCombo::codeChosen, this,
            [this](const QString &code) { setField(QStringLiteral("CODICE"), code.isEmpty() ? QVariant() : QVariant(code)); });
    m_numero = new QLineEdit(provv);
    m_numero->setObjectName(QStringLiteral("eNumero"));
    m_numero->setMaxLength(16);
    // The pattern admits only ASCII digits, at most 16, in line with setMaxLength.
    m_numero->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,16}")), m_numero));
    // Wide enough for 18 zeros plus margins, a little more than the 16 digits the field holds.
    m_numero->setMaximumWidth(m_numero->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 18 + 12);
    // textEdited fires only on the user's edits, so setText in openRow writes nothing back to the
    // row; an emptied field writes null.
    connect(m_numero, &QLineEdit::textEdited, this,
            [this](const QString &text) { setField(QStringLiteral("NUMERO"), text.isEmpty() ? QVariant() : QVariant(text)); });
    // What the field cannot hold is refused with a beep and a word beside it, never dropped silently
    // nor with a box that would swallow the keys typed after it (keys: eventFilter).
    m_numero->installEventFilter(this);
    m_numeroNota = new QLabel(provv);
    m_numeroNota->setObjectName(QStringLiteral("lblNumeroNota"));
    m_numeroNota->setStyleSheet(QStringLiteral("QLabel { color: #b00000; }"));
    // This covers input that reaches the field and is refused there, past the key filter in
    // eventFilter.
    connect(m_numero, &QLineEdit::inputRejected, this,
            [this] { refuseInNumero(QStringLiteral("Il numero può contenere solo cifre, al massimo %1.").arg(m_numero->maxLength())); });
    // The dates reach the row as soon as a whole date is typed or the field is emptied; a date that does
    // not exist stays as typed and is told when its field is left or the request saved.
    m_dataInizio = new RichiestaDateEdit(provv);
    m_dataInizio->setObjectName(QStringLiteral("eDataInizio"));
    // A valid date is written as it is and an invalid QDate as null; the end date is handled the
    // same way.
    connect(m_dataInizio, &DateLineEdit::dateEdited, this,
            [this](const QDate &d) { setField(QStringLiteral("DATA_INIZIO"), d.isValid() ? QVariant(d) : QVariant()); });
    m_dataFine = new RichiestaDateEdit(provv);
    m_dataFine->setObjectName(QStringLiteral("eDataFine"));
    connect(m_dataFine, &DateLineEdit::dateEdited, this,
            [this](const QDate &d) { setField(QStringLiteral("DATA_FINE"), d.isValid() ? QVariant(d) : QVariant()); });
    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Codice "), m_codice);
    auto *numeroRow = new QHBoxLayout;
    numeroRow->addWidget(m_numero);
    numeroRow->addWidget(m_numeroNota, 1);
    form->addRow(QStringLiteral("Numero:"), numeroRow);
    form->addRow(QStringLiteral("Data inizio :"), m_dataInizio);
    form->addRow(QStringLiteral("Data fine :"), m_dataFine);
    auto *pv = new QVBoxLayout(provv);
    pv->addWidget(attenzione);
    pv->addLayout(form);

    auto *pl = new QVBoxLayout(page);
    pl->addLayout(searchRow);
    pl->addWidget(soggetto);
    pl->addWidget(provv);
    pl->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    // As the layout's menu bar, the toolbar sits above the tab pages and spans the whole window.
    layout->setMenuBar(toolbar);
    layout->addWidget(pages);

    // "Seleziona da Elenco" right after the code it stands beside; Enter after the last date lands on
    // "Salva ed esci".
    setTabOrder(m_richsearch, m_seleziona);
    setTabOrder(m_seleziona, m_codice);
    setTabOrder(m_codice, m_numero);
    setTabOrder(m_numero, m_dataInizio);
    setTabOrder(m_dataInizio, m_dataFine);
    setTabOrder(m_dataFine, m_salva);
    setTabOrder(m_salva, m_esci);
    DialogKeys::pressOnEnter(m_seleziona);

    // EnterAsTab moves the focus on Enter like Tab throughout the dialog, except where a filter
    // installed later takes the key first.
    EnterAsTab::install(this);
    // Installed after Enter-as-Tab, so it sees Enter in the box first.
    m_richsearch->installEventFilter(this);
    // Any change of current record on ttRICHIESTE refills the read-only applicant fields, without
    // reopening the editable ones.
    connect(dm->ttRICHIESTE, &TableCursor::currentChanged, this, &TdlgRichiesta::showApplicant);
}

TdlgRichiesta::~TdlgRichiesta() = default;

void TdlgRichiesta::showEvent(QShowEvent *event)
{
    // Only shows asked for by the program (exec) reset the window; a spontaneous one, such as
    // after restoring it, keeps what is being typed.
    if (!event->spontaneous()) {
        m_closing = false;
        m_entry->open();
        m_richsearch->clear();
        m_numeroNota->clear();
        openRow();
        // The five request fields as opened, which hasChanges compares with the row when Esc is
        // pressed.
        m_opened = rowValues();
        m_richsearch->setFocus();
        // ReadOnlyView::apply runs at most once per window: m_shownOnly keeps later shows from
        // applying it again.
        if (!m_held.isEmpty() && !m_shownOnly) {
            ReadOnlyView::apply(this, m_held, m_salva, m_esci, 0);
            m_shownOnly = true;
        }
    }
    QDialog::showEvent(event);
}

void TdlgRichiesta::openRow()
{
    const TableCursor *r = dm->ttRICHIESTE;
    // The list is read again before setCode, so a provision added since the last opening can still
    // be shown.
    m_codice->fill();
    m_codice->setCode(r->text(QStringLiteral("CODICE")));
    m_numero->setText(r->text(QStringLiteral("NUMERO")));
    m_dataInizio->setDate(r->date(QStringLiteral("DATA_INIZIO")));
    m_dataFine->setDate(r->date(QStringLiteral("DATA_FINE")));
    showApplicant();
}

void TdlgRichiesta::showApplicant()
{
    const RequestEntry::Applicant a = RequestEntry::applicant();
    m_cognome->setText(a.cognome);
    m_nome->setText(a.nome);
    m_natoA->setText(a.comuneNascita);
    // A null or invalid birth date shows as an empty field.
    m_natoIl->setText(a.nascita.isValid() ? a.nascita.toString(QStringLiteral("dd/MM/yyyy")) : QString());
    m_sesso->setText(a.sesso);
    m_denominazione->setText(a.denominazione);
    m_sede->setText(a.comuneSede);
    m_codFis->setText(a.codiceFiscale);
}

void TdlgRichiesta::setField(const QString &name, const QVariant &value)
{
    // Every edit goes straight to the row; nothing waits for "Salva ed esci".
    guarded([&] { dm->ttRICHIESTE->setFieldValue(name, value); });
}

void TdlgRichiesta::takeTyped()
{
    // The number, the code and whole dates are in the row already (a date half typed or not in the
    // calendar stopped "Salva ed esci" before this).
    m_dataInizio->setDate(dm->ttRICHIESTE->date(QStringLiteral("DATA_INIZIO")));
    m_dataFine->setDate(dm->ttRICHIESTE->date(QStringLiteral("DATA_FINE")));
}

void TdlgRichiesta::refuseInNumero(const QString &why)
{
    // The note stays until the field loses the focus (eventFilter) or the window is shown again.
    QApplication::beep();
    m_numeroNota->setText(why);
}

void TdlgRichiesta::salvaEdEsci()
{
    // A date typed that does not exist is said as typed, never replaced by the one the row holds.
    QString wrong;
    RichiestaDateEdit *first = nullptr;
    // Both dates are checked so one message lists every wrong date, while the focus goes to the
    // first: with both wrong, to "Data inizio".
    for (const auto &[edit, label] : {std::pair{m_dataInizio, "Data inizio"}, std::pair{m_dataFine, "Data fine"}}) {
        const QString problem = edit->problem();
        if (!problem.isEmpty()) {
            // Each line ends in \r, as in the message's heading.
            wrong += QStringLiteral("%1: %2\r").arg(QLatin1String(label), problem);
            if (!first)
                first = edit;
        }
    }
    if (first) {
        Tdm::ShowMsg(QStringLiteral("I seguenti campi sono stati omessi o sono errati:\r") + wrong);
        first->setFocus(Qt::OtherFocusReason);
        return;
    }
    // The dates are set back from the row only once neither has a problem; then the save is tried.
    takeTyped();
    bool saved = false;
    // If saveAndExit does not return true, saved stays false and the window stays open with what
    // was typed.
    guarded([&] { saved = m_entry->saveAndExit(); });
    if (saved) {
        // m_closing is set before accept, so closeEvent lets the window go and a reject arriving
        // meanwhile does nothing.
        m_closing = true;
        accept();
    }
}

void TdlgRichiesta::esciSenzaSalvare()
{
    // The window closes after exitWithoutSaving without looking at its outcome.
    guarded([&] { m_entry->exitWithoutSaving(); });
    m_closing = true;
    accept();
}

void TdlgRichiesta::selezionaDaElenco()
{
    // The applicant as it was before the list opened: an unchanged ID_RICHIEDENTE leaves the focus
    // where it was.
    const qint64 before = dm->ttRICHIESTE->integer(QStringLiteral("ID_RICHIEDENTE"));
    guarded([&] { m_entry->selectFromList(); });
    // A choice made: on to the next field, as after a code found by Enter.
    if (dm->ttRICHIESTE->integer(QStringLiteral("ID_RICHIEDENTE")) != before)
        m_codice->setFocus(Qt::TabFocusReason);
}

QVariantList TdlgRichiesta::rowValues()
{
    QVariantList values;
    // The same five fields in the same order every time, so two lists compare field by field.
    for (const char *field : {"ID_RICHIEDENTE", "CODICE", "NUMERO", "DATA_INIZIO", "DATA_FINE"})
        values << dm->ttRICHIESTE->fieldValue(QLatin1String(field));
    return values;
}

bool TdlgRichiesta::hasChanges() const
{
    // What reached the row, and a date still being typed.
    return rowValues() != m_opened || m_dataInizio->isModified() || m_dataFine->isModified();
}

void TdlgRichiesta::reject()
{
    // Esc: "Esci senza salvare", asking first when something typed would be lost.
    if (m_closing || (hasChanges() && !DialogKeys::confirmLeavingUnsaved()))
        return;
    esciSenzaSalvare();
}

void TdlgRichiesta::closeEvent(QCloseEvent *event)
{
    // A close asked for from outside the window is ignored until a toolbar command has set
    // m_closing.
    if (!m_closing)
        event->ignore();
    else
        QDialog::closeEvent(event);
}

bool TdlgRichiesta::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_numero && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        const QString text = key->text();
        // Only printable text typed without Ctrl or Alt is checked; editing keys and shortcuts
        // pass on to the field unchanged.
        if (!text.isEmpty() && text.at(0).isPrint() && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) {
            QString refused;
            for (QChar c : text) {
                // isDigit is also true for digits of other scripts; the bound on the code point
                // keeps ASCII 0-9 only, matching the validator.
                if (!c.isDigit() || c.unicode() > '9')
                    refused += c;
            }
            // For example, typing "a" shows the note naming "a", and the key never reaches the
            // field.
            if (!refused.isEmpty()) {
                refuseInNumero(QStringLiteral("Il numero può contenere solo cifre: \"%1\" non è ammesso.").arg(refused));
                return true;
            }
            // The new length counts the selection as replaced: with 16 digits, 2 of them selected,
            // one more digit gives 16 - 2 + 1 = 15, which is allowed; with nothing selected it
            // gives 17, which is refused.
            if (m_numero->text().size() - m_numero->selectedText().size() + text.size() > m_numero->maxLength()) {
                refuseInNumero(QStringLiteral("Il numero può avere al massimo %1 cifre.").arg(m_numero->maxLength()));
                return true;
            }
        }
    }
    // The word stays while the clerk types on, and goes with the field.
    if (watched == m_numero && event->type() == QEvent::FocusOut)
        m_numeroNota->clear();
    if (watched == m_richsearch && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Plain Enter in the code box runs the search instead of moving on as Tab; returning true
        // stops the key here.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            bool found = false;
            guarded([&] { found = m_entry->autosearchRich(m_richsearch->text()); });
            if (found) {
                // On to the provision's data (the list button beside the box is for those who look).
                m_codice->setFocus(Qt::TabFocusReason);
            } else {
                // Nothing found: the focus is put back in the box, so the code can be corrected.
                m_richsearch->setFocus();
            }
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

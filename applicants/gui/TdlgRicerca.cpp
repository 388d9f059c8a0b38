/*
 * Implements a modal search over applicants. The two criteria fields go to
 * ApplicantSearchModel::cerca, whose rows fill a RecordGrid, and a double click or Enter on a row
 * hands that row's key to ApplicantSearch::openApplicant. The applicant dialogs used are either a
 * QtApplicantDialogs the search owns or an object passed in by the caller. Each show asked for by
 * the program clears the criteria, the result and the count.
 */
#include "applicants/gui/TdlgRicerca.h"

#include "applicants/ApplicantSearch.h"
#include "applicants/ApplicantSearchModel.h"
#include "applicants/gui/QtApplicantDialogs.h"
#include "base/Ui.h"
#include "base/gui/EditRules.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The title is shown bold and the text is escaped for HTML, so a "<" in either shows as typed;
// each newline in the text becomes a <br> line break.
QString hint(const QString &title, const QString &text)
{
    return QStringLiteral("<b>%1</b><br>%2")
        .arg(title.toHtmlEscaped(), text.toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>")));
}

} // namespace

// The owned dialogs get this window as their parent, so they open modally over the search.
TdlgRicerca::TdlgRicerca(QWidget *parent) : QDialog(parent), m_ownDialogs(std::make_unique<QtApplicantDialogs>(this))
{
    m_applicantDialogs = m_ownDialogs.get();
    build();
}

// Only the address of applicantDialogs is stored, so the caller's object must outlive this dialog.
TdlgRicerca::TdlgRicerca(ApplicantDialogs &applicantDialogs, QWidget *parent) : QDialog(parent), m_applicantDialogs(&applicantDialogs)
{
    build();
}

TdlgRicerca::~TdlgRicerca() = default;

void TdlgRicerca::build()
{
    setObjectName(QStringLiteral("TdlgRicerca"));
    setWindowTitle(QStringLiteral("Ricerca in anagrafica"));
    setModal(true);

    auto *criteria = new QGroupBox(QStringLiteral("Criteri di ricerca"), this);
    m_cognome = new QLineEdit(criteria);
    m_cognome->setObjectName(QStringLiteral("eCognome"));
    applyTextRules(m_cognome, 50, true);
    m_codice = new QLineEdit(criteria);
    m_codice->setObjectName(QStringLiteral("eCodFis"));
    applyTextRules(m_codice, 16, true);
    auto *lCognome = new QLabel(QStringLiteral("Cognome/Denom:"), criteria);
    lCognome->setBuddy(m_cognome);
    auto *lCodice = new QLabel(QStringLiteral("Codice Fiscale / P.I.:"), criteria);
    lCodice->setBuddy(m_codice);

    m_cerca = new QPushButton(QStringLiteral("Cerca"), criteria);
    m_cerca->setObjectName(QStringLiteral("bCerca"));
    m_cerca->setToolTip(hint(QStringLiteral("Esecuzione ricerca"),
                             QStringLiteral("Cerca gli elementi in archivio in base ai criteri selezionati.\n\n"
                                            "Eseguita la ricerca, un doppio clic su una riga trovata ne apre la scheda.")));
    // As the default button, Enter in either criteria field runs the search.
    m_cerca->setDefault(true);
    connect(m_cerca, &QPushButton::clicked, this, &TdlgRicerca::cerca);
    m_pulisci = new QPushButton(QStringLiteral("Pulisci"), criteria);
    m_pulisci->setObjectName(QStringLiteral("bPulisci"));
    // Not auto-default, so having the focus never makes Enter clear the result instead of
    // searching.
    m_pulisci->setAutoDefault(false);
    m_pulisci->setToolTip(hint(QStringLiteral("Azzera ricerca"), QStringLiteral("Azzera il risultato della ricerca")));
    connect(m_pulisci, &QPushButton::clicked, this, &TdlgRicerca::pulisci);

    auto *grid = new QGridLayout(criteria);
    grid->addWidget(lCognome, 0, 0);
    grid->addWidget(m_cognome, 0, 1);
    grid->addWidget(m_cerca, 0, 2);
    grid->addWidget(lCodice, 1, 0);
    grid->addWidget(m_codice, 1, 1);
    grid->addWidget(m_pulisci, 1, 2);
    // The criteria fields take all the extra width; labels and buttons keep their own.
    grid->setColumnStretch(1, 1);

    m_trovati = new QLabel(this);
    m_trovati->setObjectName(QStringLiteral("lblTrovati"));

    m_model = new ApplicantSearchModel(*dm, this);
    m_grid = RecordGrid::create(QStringLiteral("gridRicerca"), m_model, QAbstractItemView::SingleSelection, this);
    m_grid->horizontalHeader()->setStretchLastSection(true);
    m_grid->setColumnWidth(0, 170);
    // A double click passes the clicked index straight to openFound.
    connect(m_grid, &QTableView::doubleClicked, this, &TdlgRicerca::openFound);
    // Enter on a found row opens it, as a double click does.
    m_grid->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(criteria);
    layout->addWidget(m_trovati);
    layout->addWidget(m_grid, 1);
    resize(640, 500);
}

void TdlgRicerca::showEvent(QShowEvent *event)
{
    // Only shows asked for by the program (exec) reset the dialog; a spontaneous one, such as a
    // window restored from the taskbar, keeps what was typed and found.
    if (!event->spontaneous()) {
        pulisci();
        m_cognome->clear();
        m_codice->clear();
        m_trovati->clear();
        m_cognome->setFocus();
    }
    QDialog::showEvent(event);
}

void TdlgRicerca::cerca()
{
    guarded([&] {
        // The count and the focus change only when cerca returns true; otherwise the label keeps
        // its previous text.
        if (m_model->cerca(m_cognome->text(), m_codice->text())) {
            m_trovati->setText(ApplicantSearch::countText(m_model->rowCount()));
            if (m_model->rowCount() > 0) {
                // selectRow also makes row 0 the current index, which Enter then opens through
                // eventFilter.
                m_grid->selectRow(0);
                // On the rows found: the arrows walk them, Enter opens one.
                m_grid->setFocus(Qt::OtherFocusReason);
            }
        }
    });
}

void TdlgRicerca::pulisci()
{
    m_model->pulisci();
}

bool TdlgRicerca::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_grid && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Returning true stops the key here, so it never reaches the default "Cerca" button and
        // does not run the search again; Enter with a modifier goes on as usual.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && key->modifiers() == Qt::NoModifier) {
            openFound(m_grid->currentIndex());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TdlgRicerca::openFound(const QModelIndex &index)
{
    // An invalid index (Enter with no current row) or an empty result opens nothing.
    if (!index.isValid() || m_model->rowCount() == 0)
        return;
    // openApplicant receives the row's key, not its position in the grid.
    const qint64 id = m_model->keyAt(index.row());
    guarded([&] { ApplicantSearch::openApplicant(id, *m_applicantDialogs); });
}

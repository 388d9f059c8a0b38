/*
 * Builds the program's main window and connects its controls to the work they start. The window
 * has three tabs of tiles and links, and each tile or link runs one of the actions made in
 * createActions. The second tab lists the communications from DenunceListModel over dm. The list's
 * current row and dm->ttDENUNCE's current key are kept in step, and after a dialog closes,
 * reloadList and backToList put the keys back on the right row. On the first show, FormShow makes
 * sure the archive opens, through offerArchiveAgain, before it plans the startup questions.
 * m_leaving and UpdateStarted let closeEvent close without asking.
 */
#include "app/gui/Tfrmmain.h"
#include "communications/gui/TdlgImportaTrasmissioni.h"
#include "communications/gui/TdlgVerificaFile.h"

#include "app/DenunceListModel.h"
#include "app/StartupPlan.h"
#include "app/gui/TdlgAboutBox.h"
#include "app/gui/TdlgImpostazioni.h"
#include "applicants/gui/RegisterAction.h"
#include "applicants/gui/SearchAction.h"
#include "base/DayNumbers.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/LinkKeys.h"
#include "communications/gui/CommunicationActions.h"
#include "data/Clerks.h"
#include "data/Tdm.h"
#include "data/gui/RecordGrid.h"
#include "maintenance/gui/BackupActions.h"
#include "maintenance/gui/ServiceActions.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Turns each "\r\n" pair into "\n", so the tile texts written as "Configurazione\r\ndati Ente"
// break onto two lines in a QLabel. A lone "\r" is left as it is.
QString tileText(QString text)
{
    return text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}

// A label that runs its action when clicked, so the text beside a tile is part of it.
class TileLabel : public QLabel
{
public:
    // The action is only pointed to. Tfrmmain::tile passes actions made in createActions with the
    // window as parent, so they outlive the label. The pointing cursor shows that the text can be
    // clicked like the button.
    TileLabel(const QString &text, QAction *action, QWidget *parent) : QLabel(text, parent), m_action(action)
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Acts on the release of the left button only, and only while the action is enabled, so a
    // disabled tile's text does nothing, just like its greyed-out button.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && m_action->isEnabled())
            m_action->trigger();
    }

private:
    QAction *m_action;
};

} // namespace

// The icons live in the GUI library; a static library must register its resources itself.
static void initResources()
{
    // Runs at the start of the constructor, before any ":/icons/..." path is used, such as the
    // import action's icon or the images in the transmission page's links.
    Q_INIT_RESOURCE(tarvido);
}

// The order of steps matters. lastLinkYear is cached before the pages are built, because the
// transmission page loops up to it. The actions exist before the toolbar and the tiles that show
// them. The settings dialog is made last, because only the actions' slots use it.
Tfrmmain::Tfrmmain(QWidget *parent) : QMainWindow(parent)
{
    initResources();
    setObjectName(QStringLiteral("frmmain"));
    setWindowTitle(titleFormat().arg(2019));
    // Computed once: a window left open past New Year keeps the same year links until the program
    // starts again.
    m_lastLinkYear = lastLinkYear(QDate::currentDate());
    createActions();

    auto *toolbar = addToolBar(QStringLiteral("Barra"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toolbar->addAction(actUscita);
    toolbar->widgetForAction(actUscita)->setObjectName(QStringLiteral("btnUscita"));

    pagine = new QTabWidget(this);
    pagine->setObjectName(QStringLiteral("pagine"));
    pagine->setMovable(false);
    pagine->addTab(buildMainPage(), QStringLiteral("Pagina principale"));
    pagine->addTab(buildTransmissionPage(), QStringLiteral("Trasmissione dati"));
    pagine->addTab(buildUtilityPage(), QStringLiteral("Utilità"));
    setCentralWidget(pagine);
    // On the page of the communications the arrows walk the list at once.
    connect(pagine, &QTabWidget::currentChanged, this, [this](int page) {
        // Index 1 is the transmission page, the second tab added. If nothing is selected, the
        // current row is selected; when there is no current row, its -1 is raised to 0, which
        // selects the first row.
        if (page == 1 && listadenunce->model() && listadenunce->model()->rowCount() > 0) {
            if (!listadenunce->selectionModel()->hasSelection())
                listadenunce->selectRow(std::max(0, listadenunce->currentIndex().row()));
            listadenunce->setFocus(Qt::OtherFocusReason);
        }
    });

    // One dialog lives for the whole session and is run again with exec each time. Because of
    // that, archiveChanged and showArchivePage carry over between opens.
    dlgImpostazioni = new TdlgImpostazioni(this);
    resize(1024, 720);
}

Tfrmmain::~Tfrmmain() = default;

// Example: on 10 March 2025 this returns 2024. In 2018 it gives max(2018, 2017) = 2018, so 2018 is
// the lowest value it can return.
int Tfrmmain::lastLinkYear(const QDate &today)
{
    // Up to last year, whose communication is the one being prepared.
    return std::max(2018, today.year() - 1);
}

int Tfrmmain::lastLinkYear() const
{
    return m_lastLinkYear;
}

void Tfrmmain::createActions()
{
    // Each action gets a standard style icon and an object name, and is added to the window. Being
    // in the window's action list lets shortcuts like F1 and Ctrl+Q work whether or not a button
    // shows the action.
    auto make = [this](const char *name, const QString &caption, QStyle::StandardPixmap icon) {
        auto *a = new QAction(style()->standardIcon(icon), caption, this);
        a->setObjectName(QString::fromLatin1(name));
        addAction(a);
        return a;
    };
    actConfigurazione = make("actConfigurazione", QStringLiteral("Configurazione dati ente"), QStyle::SP_FileDialogDetailedView);
    actRichiedenti = make("actRichiedenti", QStringLiteral("Anagrafica richiedenti"), QStyle::SP_DirHomeIcon);
    actRicerca = make("actRicerca", QStringLiteral("Ricerca in anagrafica"), QStyle::SP_FileDialogContentsView);
    actGuida = make("actGuida", QStringLiteral("Guida all'uso"), QStyle::SP_DialogHelpButton);
    // Left without a caption on purpose, because its tile supplies the text "Normativa".
    actNormativa = make("actNormativa", QString(), QStyle::SP_FileDialogInfoView);
    actInfo = make("actInfo", QStringLiteral("Informazioni sul software"), QStyle::SP_MessageBoxInformation);
    actSalvataggio = make("actSalvataggio", QStringLiteral("Salvataggio di sicurezza"), QStyle::SP_DialogSaveButton);
    actRipristino = make("actRipristino", QStringLiteral("Ripristino dati"), QStyle::SP_DialogOpenButton);
    actRiparazione = make("actRiparazione", QStringLiteral("Riparazione archivi"), QStyle::SP_BrowserReload);
    actAggiornamento = make("actAggiornamento", QStringLiteral("Aggiornamento automatico"), QStyle::SP_ArrowDown);
    actScrivici = make("actScrivici", QStringLiteral("Richiesta assistenza"), QStyle::SP_MessageBoxQuestion);
    actStorico = make("actStorico", QStringLiteral("Storico delle versioni"), QStyle::SP_FileDialogListView);
    actVerificaFile = make("actVerificaFile", QStringLiteral("Verifica file di trasmissione"), QStyle::SP_DialogApplyButton);
    actImportaTrasmissioni = make("actImportaTrasmissioni", QStringLiteral("Importa comunicazioni da file"), QStyle::SP_DirOpenIcon);
    // The resource icon replaces the standard icon that make assigned.
    actImportaTrasmissioni->setIcon(QIcon(QStringLiteral(":/icons/importa.png")));
    actUscita = make("actUscita", QStringLiteral("Uscita"), QStyle::SP_DialogCloseButton);
    actGuida->setShortcut(QKeySequence(Qt::Key_F1));
    actGuida->setToolTip(QStringLiteral("Guida all'uso (F1)"));
    // The toolbar's button is out of the Tab chain: the keyboard leaves by Ctrl+Q.
    actUscita->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    actUscita->setToolTip(QStringLiteral("Uscita (Ctrl+Q)"));

    // When the dialog is cancelled, nothing happens. When it is accepted, a new archive location
    // means a full reopen; otherwise only the list's file states are refreshed.
    connect(actConfigurazione, &QAction::triggered, this, [this] {
        // The body's data head every file: saved, they may leave files behind.
        if (dlgImpostazioni->exec() != QDialog::Accepted)
            return;
        if (dlgImpostazioni->archiveChanged())
            reopenArchive();
        else if (listModel)
            listModel->refreshFileStates();
    });
    connect(actInfo, &QAction::triggered, this, &Tfrmmain::actInfoExecute);
    connect(actUscita, &QAction::triggered, this, &Tfrmmain::btnUscitaClick);

    // Functions of other subsystems.
    auto wire = [this](QAction *a, void (*run)(QWidget *)) {
        connect(a, &QAction::triggered, this, [this, run] { guarded([&] { run(this); }); });
    };
    wire(actRichiedenti, &RegisterAction::execute);
    wire(actRicerca, &SearchAction::execute);
    wire(actSalvataggio, &BackupActions::salvataggio);
    wire(actRipristino, &BackupActions::ripristino);
    wire(actRiparazione, &BackupActions::riparazione);
    wire(actAggiornamento, &ServiceActions::aggiornamento);
    wire(actScrivici, &ServiceActions::scrivici);
    wire(actGuida, &ServiceActions::guida);
    wire(actNormativa, &ServiceActions::normativa);
    wire(actStorico, &ServiceActions::storico);
    wire(actVerificaFile, &TdlgVerificaFile::execute);
    wire(actImportaTrasmissioni, &TdlgImportaTrasmissioni::execute);
}

// A tile is a 64×64 auto-raise button that shows the action's 48-pixel icon, beside a TileLabel
// set two points larger. The label takes the row's spare width through its stretch factor of 1.
QWidget *Tfrmmain::tile(QAction *action, const QString &text, const QString &name)
{
    auto *box = new QWidget;
    box->setObjectName(name);
    auto *layout = new QHBoxLayout(box);
    auto *button = new QToolButton(box);
    button->setDefaultAction(action);
    button->setIconSize(QSize(48, 48));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    button->setFixedSize(64, 64);
    DialogKeys::pressOnEnter(button);
    auto *label = new TileLabel(tileText(text), action, box);
    QFont f = label->font();
    f.setPointSize(f.pointSize() + 2);
    label->setFont(f);
    // QAction::changed fires only on later changes, so the next line matches the initial state as
    // well. With the label as the connection's context, the connection ends when the label is
    // destroyed.
    connect(action, &QAction::changed, label, [label, action] { label->setEnabled(action->isEnabled()); });
    label->setEnabled(action->isEnabled());
    layout->addWidget(button);
    layout->addWidget(label, 1);
    return box;
}

// The main page holds a 2×2 grid of tiles. The stretch pushes the grid to the top and the
// help-desk line to the bottom.
QWidget *Tfrmmain::buildMainPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsPrincipale"));
    auto *grid = new QGridLayout;
    grid->addWidget(tile(actConfigurazione, QStringLiteral("Configurazione\r\ndati Ente"), QStringLiteral("tileConfigurazione")), 0, 0);
    grid->addWidget(tile(actGuida, QStringLiteral("Guida all'uso"), QStringLiteral("tileGuida")), 0, 1);
    grid->addWidget(tile(actNormativa, QStringLiteral("Normativa"), QStringLiteral("tileNormativa")), 1, 0);
    grid->addWidget(tile(actInfo, QStringLiteral("Informazioni\r\nsul software"), QStringLiteral("tileInfo")), 1, 1);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 30, 40, 20);
    layout->addLayout(grid);
    layout->addStretch();
    auto *support = new QLabel(QStringLiteral("Servizio di assistenza Quorvel: tel. 0471 555 014 - 0471 555 015, "
                                              "fax 0471 555 016, e-mail assistenza@quorvel.it"),
                               page);
    support->setObjectName(QStringLiteral("lblAssistenza"));
    support->setAlignment(Qt::AlignCenter);
    layout->addWidget(support);
    return page;
}

QWidget *Tfrmmain::buildTransmissionPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsTrasmissione"));
    // Ten years a line, so that the links stay readable however many years there are.
    QString years;
    // Example: with a first year of 2000 and a last year of 2024, 2000–2009 share a line. A <br>
    // follows 2009, because (2009−2000) % 10 == 9. Then 2010–2019 form the second line and
    // 2020–2024 the third. No separator follows the last year.
    for (int y = FirstLinkYear; y <= lastLinkYear(); ++y) {
        // The href "A<year>" is what htlbl1AnchorClick compares against.
        years += QStringLiteral("<a href=\"A%1\">%1</a>").arg(y);
        if (y < lastLinkYear())
            years += (y - FirstLinkYear) % 10 == 9 ? QStringLiteral("<br>") : QStringLiteral("&nbsp;&nbsp; ");
    }
    htlbl1 = new QLabel(page);
    htlbl1->setObjectName(QStringLiteral("htlbl1"));
    htlbl1->setTextFormat(Qt::RichText);
    htlbl1->setText(QStringLiteral("<p>Apri l'archivio dei richiedenti: <a href=\"ARICH\"><img src=\":/icons/richiedenti.png\"></a>"
                                   " / Ricerca in archivio <a href=\"ASEARCH\"><img src=\":/icons/ricerca.png\"></a></p>"
                                   "<p>Crea una nuova trasmissione per l'anno:<br>%1</p>"
                                   "<p><small>Apri una trasmissione presente in archivio tra quelle di seguito elencate:</small></p>")
                        .arg(years));
    // Tab reaches each link, Enter follows it; the arrows, Home, End and the typed year reach a year's
    // link in a key or two.
    htlbl1->setTextInteractionFlags(Qt::TextBrowserInteraction);
    htlbl1->setFocusPolicy(Qt::StrongFocus);
    // One entry per link, in the order the links appear in the label's text. The two image links,
    // ARICH and ASEARCH, get empty texts, then each year gets its own number.
    QStringList linkTexts{QString(), QString()};
    for (int y = FirstLinkYear; y <= lastLinkYear(); ++y)
        linkTexts << QString::number(y);
    LinkKeys::install(htlbl1, linkTexts);
    connect(htlbl1, &QLabel::linkActivated, this, &Tfrmmain::htlbl1AnchorClick);

    listadenunce = new QTableView(page);
    // Tab leaves the list for the next control instead of walking its cells.
    listadenunce->setTabKeyNavigation(false);
    listadenunce->setObjectName(QStringLiteral("listadenunce"));
    // Without dm the table has no model and listModel stays null. currentRowChanged and reloadList
    // then return at once.
    if (dm) {
        listModel = new DenunceListModel(*dm, this);
        listadenunce->setModel(listModel);
        // The selection model only exists after setModel, so this connection has to come after it.
        connect(listadenunce->selectionModel(), &QItemSelectionModel::currentRowChanged, this, &Tfrmmain::currentRowChanged);
        listModel->reload();
        // Another clerk's change: the list is read again on the same communication.
        connect(dm, &Tdm::registerChanged, this, [this] { reloadList(0); });
    }
    listadenunce->horizontalHeader()->hide();
    listadenunce->verticalHeader()->hide();
    listadenunce->setSelectionBehavior(QAbstractItemView::SelectRows);
    listadenunce->setSelectionMode(QAbstractItemView::SingleSelection);
    listadenunce->setEditTriggers(QAbstractItemView::NoEditTriggers);
    listadenunce->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    listadenunce->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 0 is sized to its contents, and the other columns share the rest of the width, so no
    // horizontal scroll bar is needed.
    listadenunce->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    listadenunce->setIconSize(QSize(20, 20));
    listadenunce->setToolTip(QStringLiteral("Elenco delle denunce presenti in archivio.\n\nFare doppio clic per aprire una denuncia."));
    connect(listadenunce, &QTableView::doubleClicked, this, &Tfrmmain::listadenunceDblClick);
    // Enter opens a communication exactly as a double click does.
    RecordGrid::openOnEnter(listadenunce, [this] { listadenunceDblClick(); });

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(htlbl1);
    layout->addWidget(listadenunce, 1);
    return page;
}

// The utility page is a 3×3 grid holding eight tiles; the last cell of the third row stays empty.
QWidget *Tfrmmain::buildUtilityPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("tsUtilita"));
    auto *grid = new QGridLayout;
    grid->addWidget(tile(actSalvataggio, QStringLiteral("Salvataggio\r\ndi sicurezza"), QStringLiteral("tileSalvataggio")), 0, 0);
    grid->addWidget(tile(actRipristino, QStringLiteral("Ripristino\r\ndei dati"), QStringLiteral("tileRipristino")), 0, 1);
    grid->addWidget(tile(actRiparazione, QStringLiteral("Riparazione \r\ndegli archivi"), QStringLiteral("tileRiparazione")), 0, 2);
    grid->addWidget(tile(actAggiornamento, QStringLiteral("Ricerca\r\naggiornamenti"), QStringLiteral("tileAggiornamento")), 1, 0);
    grid->addWidget(tile(actScrivici, QStringLiteral("Richiesta \r\nassistenza"), QStringLiteral("tileScrivici")), 1, 1);
    grid->addWidget(tile(actStorico, QStringLiteral("Storico\r\ndelle versioni"), QStringLiteral("tileStorico")), 1, 2);
    grid->addWidget(tile(actVerificaFile, QStringLiteral("Verifica file\r\ndi trasmissione"), QStringLiteral("tileVerificaFile")), 2, 0);
    grid->addWidget(tile(actImportaTrasmissioni, QStringLiteral("Importa comunicazioni\r\nda file"),
                         QStringLiteral("tileImportaTrasmissioni")),
                    2, 1);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(40, 30, 40, 20);
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

// Does nothing unless the database is open. A DataError is swallowed and leaves the list of
// sessions empty, which is handled like having no sessions. The status-bar label is created only
// the first time sessions are found; after that it is cleared rather than removed.
void Tfrmmain::showClerks()
{
    if (!dm || !dm->Database1.isOpen())
        return;
    QList<Clerks::Session> sessions;
    try {
        sessions = Clerks::sessions(dm->Database1.connection());
    } catch (const DataError &) {
        // The next action tells what became of the server.
    }
    // On the tables of dati/ only one program works: nothing to show.
    if (sessions.isEmpty()) {
        if (m_clerks)
            m_clerks->clear();
        return;
    }
    if (!m_clerks) {
        m_clerks = new QLabel(this);
        m_clerks->setObjectName(QStringLiteral("lblCollegati"));
        statusBar()->addWidget(m_clerks, 1);
    }
    m_clerks->setText(Clerks::summary(sessions));
}

// The timer and the registerChanged hook are set up only on the call that first creates the label.
// m_clerks is never deleted, so later calls only refresh the text. If the first call finds no
// sessions, no timer starts; a later call, such as the one after a reopen in offerArchiveAgain,
// can still start it. dm is surely set here, because showClerks creates the label only when dm is
// open.
void Tfrmmain::watchClerks()
{
    const bool watching = m_clerks != nullptr;
    showClerks();
    if (m_clerks && !watching) {
        // Clerks come and go without committing anything: looked at again now and then.
        auto *again = new QTimer(this);
        connect(again, &QTimer::timeout, this, &Tfrmmain::showClerks);
        connect(dm, &Tdm::registerChanged, this, &Tfrmmain::showClerks);
        again->start(ClerksRefreshMs);
    }
}

// m_shown limits this to the first show. FormShow is put off with a zero timer, so it runs once
// control is back in the event loop, after the window has appeared, and its dialogs open over the
// visible window.
void Tfrmmain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        watchClerks();
        QTimer::singleShot(0, this, [this] { FormShow(dayNumber(QDate::currentDate())); });
    }
}

// Loops until the archive opens or dm is null. "Riprova" tries again. "Impostazioni" opens the
// dialog on its archive page and reopens only if the dialog is accepted; cancelling the dialog
// leads back to the same question. Any other choice sets m_leaving so closeEvent does not ask,
// closes the window, and returns false. Once the archive is open, the clerks are watched.
bool Tfrmmain::offerArchiveAgain()
{
    while (dm && !dm->openFailure().isEmpty()) {
        const int choice = ui().askChoice(QStringLiteral("Archivio non disponibile"),
                                          dm->openFailure()
                                              + QStringLiteral("\r\rL'archivio non è aperto. Riprova: di nuovo, quando il server è "
                                                               "raggiungibile. Impostazioni: per correggere il collegamento. Chiudi: "
                                                               "per terminare il programma."),
                                          Ui::Icon::Warning,
                                          {QStringLiteral("&Riprova"), QStringLiteral("&Impostazioni"), QStringLiteral("&Chiudi")});
        if (choice == 0) {
            BusyCursor busy;
            dm->reopenArchive();
        } else if (choice == 1) {
            dlgImpostazioni->showArchivePage();
            if (dlgImpostazioni->exec() == QDialog::Accepted) {
                BusyCursor busy;
                dm->reopenArchive();
            }
        } else {
            m_leaving = true;
            close();
            return false;
        }
    }
    watchClerks();
    return true;
}

// The busy cursor's scope ends before any question or message, so the pointer is back to normal
// when the user has to answer.
void Tfrmmain::reopenArchive()
{
    {
        BusyCursor busy;
        dm->reopenArchive();
    }
    if (!offerArchiveAgain())
        return;
    ui().messageBox(QStringLiteral("Archivio"), QStringLiteral("L'archivio è stato riaperto con le nuove impostazioni."),
                    Ui::Icon::Information);
}

// today is a day number from dayNumber. The splash is closed if there is one, and the first tab is
// shown. The archive must be open before planStartup; if the user chooses to close, nothing more
// is asked.
void Tfrmmain::FormShow(int today)
{
    setWindowTitle(titleFormat().arg(2019));
    Tdm::Delay(m_wait);
    if (m_splash) {
        m_splash->close();
        m_splash->deleteLater();
    }
    pagine->setCurrentIndex(0);
    Tdm::Delay(m_wait);
    if (!offerArchiveAgain())
        return;
    const StartupPlan plan = planStartup(today, ProvaUpdate, PrimaEsecuzione, DatiEnte);
    if (plan.askUpdate
        && ui().askYesNo(QStringLiteral("Verifica aggiornamenti"),
                         QStringLiteral("Si vuole verificare se è disponibile qualche aggiornamento del Programma ?"), Ui::Icon::Question,
                         false)) {
        // If the update action is disabled, the user's "yes" does nothing.
        if (actAggiornamento->isEnabled())
            actAggiornamento->trigger();
    }
    // Stored whether or not the user agreed to look for updates.
    ProvaUpdate = today;
    // A hand-over to the setup program has begun: the window is closing, nothing more to ask.
    if (UpdateStarted)
        return;
    if (plan.openSettings)
        actConfigurazione->trigger();
    else if (plan.incompleteMessage)
        Tdm::ShowMsg(QStringLiteral("I dati dell'Ente non sono completi."));
}

// A year link records ttDENUNCE's key before the action runs. A different key afterwards means a
// new communication became current. Only then does the focus move to its row of the list;
// otherwise it stays on the link.
void Tfrmmain::htlbl1AnchorClick(const QString &anchor)
{
    for (int year = FirstLinkYear; year <= lastLinkYear(); ++year) {
        if (anchor == QStringLiteral("A%1").arg(year)) {
            const qint64 before = dm && dm->ttDENUNCE->isOpen() ? dm->ttDENUNCE->key() : 0;
            guarded([&] { CommunicationActions::OpenNewCommunication(this, year); });
            reloadList(0);
            // A communication was made and its window closed: the keys go on from its row of the list,
            // where Enter opens it again (on the link, Enter would ask for yet another one).
            if (dm && dm->ttDENUNCE->isOpen() && dm->ttDENUNCE->key() != before)
                backToList();
            return;
        }
    }
    // Anchors that match neither a year nor these two names are ignored.
    if (anchor == QLatin1String("ARICH")) {
        if (actRichiedenti->isEnabled())
            actRichiedenti->trigger();
    } else if (anchor == QLatin1String("ASEARCH")) {
        if (actRicerca->isEnabled())
            actRicerca->trigger();
    }
}

// Moves ttDENUNCE to the record of the list's current row. A key of 0 is skipped, and so is the
// key ttDENUNCE is already on.
void Tfrmmain::currentRowChanged()
{
    if (!dm || !listModel)
        return;
    const qint64 key = listModel->keyAt(listadenunce->currentIndex().row());
    if (key && dm->ttDENUNCE->isOpen() && dm->ttDENUNCE->key() != key)
        guarded([&] { dm->ttDENUNCE->moveToKey(key); });
}

// currentRowChanged runs first, so ttDENUNCE is surely on the selected row. The key is saved
// before the window opens, so reloadList(key) returns to that row even if the window moved the
// table.
void Tfrmmain::listadenunceDblClick()
{
    if (!dm || !dm->ttDENUNCE->isOpen() || dm->ttDENUNCE->isEmpty())
        return;
    currentRowChanged();
    const qint64 key = dm->ttDENUNCE->key();
    guarded([&] { CommunicationActions::openCurrentCommunication(this); });
    // What the window changed in the requests shows in the state of the communication's file.
    reloadList(key);
    backToList();
}

void Tfrmmain::backToList()
{
    // The row stands selected, so that where the focus is shows; set while the window is not yet active
    // again, the focus is where it goes back.
    const QModelIndex current = listadenunce->currentIndex();
    if (current.isValid())
        listadenunce->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    listadenunce->setFocus(Qt::OtherFocusReason);
}

// A key of 0 means the key ttDENUNCE is on now, or 0 when the table is closed. For example,
// reloadList(0) on record 57 finds its row after the reload. When rowOfKey gives a negative row,
// the current index is left as the reload set it.
void Tfrmmain::reloadList(qint64 key)
{
    if (!listModel)
        return;
    listModel->reload();
    const int row = listModel->rowOfKey(key ? key : (dm && dm->ttDENUNCE->isOpen() ? dm->ttDENUNCE->key() : 0));
    if (row >= 0)
        listadenunce->setCurrentIndex(listModel->index(row, 0));
}

// Closing goes through closeEvent, which asks for confirmation.
void Tfrmmain::btnUscitaClick()
{
    close();
}

// The question is skipped once an update hand-over has started or offerArchiveAgain has chosen to
// close. A "no" ignores the event, and the window stays open.
void Tfrmmain::closeEvent(QCloseEvent *event)
{
    if (UpdateStarted || m_leaving
        || ui().askYesNo(QStringLiteral("Fine programma"), QStringLiteral("Si vuole terminare il programma ?"), Ui::Icon::Information,
                         true)) {
        event->accept();
        return;
    }
    event->ignore();
}

// A modal dialog on the stack; only its version label is filled in before exec.
void Tfrmmain::actInfoExecute()
{
    TdlgAboutBox about(this);
    about.ver->setText(QStringLiteral("Versione: %1").arg(QLatin1String(ProgramVersion)));
    about.exec();
}

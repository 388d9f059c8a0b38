/*
 * Shows a frameless modal settings dialog with two tabs: the public body's data and the archive.
 * On every showing, FormShow reloads the fields from DatiEnte and from the archive settings, so
 * edits that were not saved are lost. Salva checks the typed data, stores them in DatiEnte and the
 * settings file, and records in m_archiveChanged whether the archive or its password changed. The
 * connection test runs on a separate thread held in m_probe. While it runs, bProva stays disabled
 * and a second test cannot start. showArchivePage only sets a flag that the next showEvent reads.
 */
#include "app/gui/TdlgImpostazioni.h"

#include "app/SettingsValidation.h"
#include "app/gui/QtUi.h"
#include "base/ConnectionString.h"
#include "base/Settings.h"
#include "base/Ui.h"
#include "base/gui/DialogKeys.h"
#include "base/gui/EditRules.h"
#include "data/ServerLayout.h"
#include "data/Tdm.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

#include <memory>
#include <tuple>
#include <utility>

namespace {

// Each field gets an object name and a length limit through applyTextRules.
QLineEdit *makeEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    applyTextRules(e, maxLength, true);
    return e;
}

// A connection's part: as typed, in Windows-1252 like every text of the settings file.
QLineEdit *makeConnectionEdit(QWidget *parent, const char *name, int maxLength)
{
    auto *e = makeEdit(parent, name, maxLength);
    // The validator is parented to its field, so it is deleted with it.
    e->setValidator(new Cp1252Validator(false, e));
    return e;
}

// The heading above the tabs switches between these two texts when the page changes.
const QString Title = QStringLiteral("Impostazione dei dati del Comune");
const QString ArchiveTitle = QStringLiteral("Impostazione dell'archivio");

} // namespace

// The window has no frame or title bar, so the style sheet draws the border around the dialog.
TdlgImpostazioni::TdlgImpostazioni(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("dlgImpostazioni"));
    setWindowTitle(QStringLiteral("Impostazioni"));
    setModal(true);
    setStyleSheet(QStringLiteral("TdlgImpostazioni { border: 1px solid #0d3b73; }"));

    edenom = makeEdit(this, "edenom", 50);
    eindirizzo = makeEdit(this, "eindirizzo", 40);
    // These limits match the checks on save: 5 for the CAP, 4 for the cadastral code, 11 for the
    // fiscal code.
    ecap = makeEdit(this, "ecap", 5);
    ecitta = makeEdit(this, "ecitta", 40);
    eBelf = makeEdit(this, "eBelf", 4);
    eprov = makeEdit(this, "eprov", 2);
    ecodfisc = makeEdit(this, "ecodfisc", 11);
    etel = makeEdit(this, "etel", 16);
    efax = makeEdit(this, "efax", 16);
    eemail = makeEdit(this, "eemail", 80);
    eresp = makeEdit(this, "eresp", 50);

    bSalvaConf = new QPushButton(QStringLiteral("&Salva"), this);
    bSalvaConf->setObjectName(QStringLiteral("bSalvaConf"));
    bSalvaConf->setToolTip(QStringLiteral("Salva le modifiche apportate."));
    // Not auto-default, so Enter in a field does not press Salva or Annulla.
    bSalvaConf->setAutoDefault(false);
    bAnnullaConf = new QPushButton(QStringLiteral("&Annulla"), this);
    bAnnullaConf->setObjectName(QStringLiteral("bAnnullaConf"));
    bAnnullaConf->setToolTip(QStringLiteral("Esce senza salvare le modifiche.\nVengono ripristinate le impostazioni correnti."));
    bAnnullaConf->setAutoDefault(false);
    DialogKeys::saveCommand(bSalvaConf);
    DialogKeys::leaveCommand(bAnnullaConf);
    connect(bSalvaConf, &QPushButton::clicked, this, &TdlgImpostazioni::bSalvaConfClick);
    connect(bAnnullaConf, &QPushButton::clicked, this, &TdlgImpostazioni::bAnnullaConfClick);

    auto *title = new QLabel(Title, this);
    QFont tf = title->font();
    tf.setBold(true);
    tf.setPointSize(tf.pointSize() + 3);
    title->setFont(tf);
    title->setAlignment(Qt::AlignCenter);

    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(2);
    int row = 0;
    // Puts a label on grid row `row` and its field on row + 1, across `span` columns. row advances
    // by 2 per line of fields. For example, the CAP line has its labels on row 4 and its fields on
    // row 5.
    auto labelled = [&](const QString &label, QLineEdit *edit, int column, int span) {
        grid->addWidget(new QLabel(label, this), row, column, 1, span);
        grid->addWidget(edit, row + 1, column, 1, span);
    };
    labelled(QStringLiteral("Denominazione dell'Ente (es. COMUNE DI ROMA)"), edenom, 0, 4);
    row += 2;
    labelled(QStringLiteral("Indirizzo"), eindirizzo, 0, 4);
    row += 2;
    labelled(QStringLiteral("C.A.P."), ecap, 0, 1);
    labelled(QStringLiteral("Città"), ecitta, 1, 1);
    labelled(QStringLiteral("Cod. Catastale"), eBelf, 2, 1);
    labelled(QStringLiteral("Prov."), eprov, 3, 1);
    row += 2;
    labelled(QStringLiteral("Codice fiscale dell'Ente (max 11 caratteri)"), ecodfisc, 0, 4);
    row += 2;
    labelled(QStringLiteral("Telefono"), etel, 0, 2);
    labelled(QStringLiteral("FAX"), efax, 2, 2);
    row += 2;
    labelled(QStringLiteral("Indirizzo e-mail"), eemail, 0, 4);
    row += 2;
    labelled(QStringLiteral("Responsabile"), eresp, 0, 4);
    // The Città column takes the extra width; the CAP, cadastral code and province fields are kept
    // narrow below.
    grid->setColumnStretch(1, 3);
    ecap->setMaximumWidth(80);
    eBelf->setMaximumWidth(90);
    eprov->setMaximumWidth(60);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(bSalvaConf);
    buttons->addWidget(bAnnullaConf);

    auto *entePage = new QWidget(this);
    entePage->setObjectName(QStringLiteral("paginaEnte"));
    auto *enteLayout = new QVBoxLayout(entePage);
    enteLayout->addLayout(grid);
    enteLayout->addStretch();
    schede = new QTabWidget(this);
    schede->setObjectName(QStringLiteral("schede"));
    schede->addTab(entePage, QStringLiteral("Dati dell'&Ente"));
    schede->addTab(buildArchivePage(), QStringLiteral("A&rchivio"));
    // Index 1 is the archive page because it was added second. The heading and the focus follow
    // the page shown.
    connect(schede, &QTabWidget::currentChanged, this, [this, title](int page) {
        title->setText(page == 1 ? ArchiveTitle : Title);
        // On a page, the focus on its first field.
        if (page == 1)
            (rbServer->isChecked() ? rbServer : rbCartella)->setFocus(Qt::OtherFocusReason);
        else
            edenom->setFocus(Qt::OtherFocusReason);
    });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addWidget(title);
    layout->addSpacing(8);
    layout->addWidget(schede);
    layout->addSpacing(10);
    layout->addLayout(buttons);
    setMinimumWidth(560);

    // Enter after the last field lands on "Salva".
    QWidget *order[] = {edenom, eindirizzo, ecap, ecitta, eBelf, eprov, ecodfisc, etel, efax, eemail, eresp, bSalvaConf, bAnnullaConf};
    // The order is chained pair by pair. Stopping at i + 1 keeps the last pair within the array.
    for (size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    // The archive page gets its own chain, separate from the body's fields.
    QWidget *archiveOrder[] = {rbCartella, rbServer, eHost, ePorta, eDatabase, eUtente, cbSsl, eAltri, ePassword, bProva};
    for (size_t i = 0; i + 1 < std::size(archiveOrder); ++i)
        QWidget::setTabOrder(archiveOrder[i], archiveOrder[i + 1]);
    EnterAsTab::install(this);
}

// Waits for a running connection test. A QThread destroyed while still running aborts the program.
TdlgImpostazioni::~TdlgImpostazioni()
{
    // A test of the connection ends within the connection's timeout.
    if (m_probe)
        m_probe->wait();
}

QWidget *TdlgImpostazioni::buildArchivePage()
{
    auto *page = new QWidget(this);
    page->setObjectName(QStringLiteral("paginaArchivio"));
    rbCartella = new QRadioButton(QStringLiteral("Tabelle nella cartella &dati del programma (un solo utente)"), page);
    rbCartella->setObjectName(QStringLiteral("rbCartella"));
    rbServer = new QRadioButton(QStringLiteral("Server &PostgreSQL (più utenti sullo stesso archivio)"), page);
    rbServer->setObjectName(QStringLiteral("rbServer"));
    eHost = makeConnectionEdit(page, "eHost", 255);
    eHost->setToolTip(QStringLiteral("Nome o indirizzo del server (host)."));
    ePorta = makeConnectionEdit(page, "ePorta", 5);
    // Accepts 1 to 65535 or an empty field. An empty port stays empty in the connection text; 5432
    // is only a hint shown in the field.
    ePorta->setValidator(new QIntValidator(1, 65535, ePorta));
    ePorta->setPlaceholderText(QStringLiteral("5432"));
    eDatabase = makeConnectionEdit(page, "eDatabase", 63);
    eUtente = makeConnectionEdit(page, "eUtente", 63);
    cbSsl = new QComboBox(page);
    cbSsl->setObjectName(QStringLiteral("cbSsl"));
    // The first entry has an empty mode, so no sslmode is written. findData("") also selects it
    // when the connection had no mode.
    const std::pair<const char *, const char *> modes[] = {{"", "Predefinita (prefer)"},
                                                           {"disable", "Nessuna (disable)"},
                                                           {"prefer", "Se il server la offre (prefer)"},
                                                           {"require", "Obbligatoria (require)"},
                                                           {"verify-ca", "Obbligatoria, certificato verificato (verify-ca)"},
                                                           {"verify-full", "Obbligatoria, certificato e nome verificati (verify-full)"}};
    // Each item shows the text and keeps the libpq keyword as its data, which connectionTyped
    // reads.
    for (const auto &[mode, text] : modes)
        cbSsl->addItem(QString::fromUtf8(text), QString::fromLatin1(mode));
    eAltri = makeConnectionEdit(page, "eAltri", 1000);
    eAltri->setToolTip(QStringLiteral("Altri parametri della connessione, nella forma parola=valore separati da spazi\n"
                                      "(es. connect_timeout=5 application_name=Tarvido). La password non va scritta qui."));
    ePassword = new QLineEdit(page);
    ePassword->setObjectName(QStringLiteral("ePassword"));
    // The password is masked and never goes into connectionTyped, so it does not reach the
    // settings file.
    ePassword->setEchoMode(QLineEdit::Password);
    ePassword->setToolTip(QStringLiteral("Solo se il server la chiede e non è già nel file pgpass: resta in memoria fino alla "
                                         "chiusura del programma\ne non viene scritta nel file delle impostazioni."));
    bProva = new QPushButton(QStringLiteral("Prova &connessione"), page);
    bProva->setObjectName(QStringLiteral("bProva"));
    bProva->setAutoDefault(false);
    DialogKeys::pressOnEnter(bProva);
    connect(bProva, &QPushButton::clicked, this, &TdlgImpostazioni::bProvaClick);
    lEsito = new QLabel(page);
    lEsito->setObjectName(QStringLiteral("lEsito"));
    lEsito->setWordWrap(true);
    // The test's result can be selected with the mouse, so an error text can be copied.
    lEsito->setTextInteractionFlags(Qt::TextSelectableByMouse);
    lEsito->setMinimumHeight(64);
    lEsito->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    auto *form = new QFormLayout;
    form->addRow(QStringLiteral("Server (host)"), eHost);
    form->addRow(QStringLiteral("Porta"), ePorta);
    form->addRow(QStringLiteral("Database"), eDatabase);
    form->addRow(QStringLiteral("Utente"), eUtente);
    form->addRow(QStringLiteral("Cifratura (sslmode)"), cbSsl);
    form->addRow(QStringLiteral("Altri parametri"), eAltri);
    form->addRow(QStringLiteral("Password"), ePassword);
    ePorta->setMaximumWidth(80);
    auto *test = new QHBoxLayout;
    test->addWidget(bProva);
    test->addStretch();

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(rbCartella);
    layout->addWidget(rbServer);
    layout->addLayout(form);
    layout->addLayout(test);
    layout->addWidget(lEsito, 1);
    // In the exclusive pair, rbServer toggles whichever button is chosen, so this single
    // connection covers both.
    connect(rbServer, &QRadioButton::toggled, this, &TdlgImpostazioni::archiveKindChanged);
    return page;
}

void TdlgImpostazioni::archiveKindChanged()
{
    // The server fields are usable only while rbServer is chosen. bProva is also disabled while a
    // test is running.
    for (QWidget *w : std::initializer_list<QWidget *>{eHost, ePorta, eDatabase, eUtente, cbSsl, eAltri, ePassword, bProva})
        w->setEnabled(rbServer->isChecked() && (w != bProva || !m_probe));
}

void TdlgImpostazioni::showArchivePage()
{
    // Must be called before the dialog is shown; the next showEvent reads the flag and clears it.
    m_archiveFirst = true;
}

bool TdlgImpostazioni::serverTyped() const
{
    return rbServer->isChecked();
}

QString TdlgImpostazioni::connectionTyped() const
{
    // Builds the connection text from the typed fields, without the password.
    ConnectionString::Parts parts;
    parts.host = eHost->text();
    parts.port = ePorta->text();
    parts.dbname = eDatabase->text();
    parts.user = eUtente->text();
    parts.sslmode = cbSsl->currentData().toString();
    parts.other = eAltri->text();
    return ConnectionString::join(parts);
}

void TdlgImpostazioni::bProvaClick()
{
    // A click while a test is running is ignored.
    if (m_probe)
        return;
    const QString conninfo = connectionTyped();
    // A password written in the other parameters stops the test before any connection is tried.
    if (ConnectionString::hasPassword(conninfo)) {
        lEsito->setText(QStringLiteral("La password non va scritta negli altri parametri: indicarla nella casella Password."));
        return;
    }
    lEsito->setText(QStringLiteral("Prova del collegamento in corso..."));
    // The thread writes the result, and the finished handler reads it only after the thread has
    // ended. The shared pointer keeps the result alive for both.
    auto result = std::make_shared<ServerLayout::Probe>();
    const QString password = ePassword->text();
    // On a thread of its own: the dialog stays alive while the server is sought.
    m_probe = QThread::create([result, conninfo, password] { *result = ServerLayout::probe(conninfo, password); });
    // m_probe is cleared before archiveKindChanged runs, so that call enables bProva again.
    connect(m_probe, &QThread::finished, this, [this, result] {
        m_probe->deleteLater();
        m_probe = nullptr;
        archiveKindChanged();
        lEsito->setText(QtUi::displayText(result->text));
        if (result->outcome == ServerLayout::Probe::NeedsPassword)
            ePassword->setFocus(Qt::OtherFocusReason);
    });
    // Called after m_probe is set, so bProva is disabled for the length of the test.
    archiveKindChanged();
    m_probe->start();
}

void TdlgImpostazioni::showEvent(QShowEvent *event)
{
    // Runs before the base handler, so the fields already hold the stored values when the dialog
    // appears.
    FormShow();
    QDialog::showEvent(event);
    // The dialog lives for the whole run: each time it opens on its first field, not where it was left.
    if (!event->spontaneous()) {
        // Reads the flag and clears it at once, so only one showing opens on the archive page.
        const bool archive = std::exchange(m_archiveFirst, false);
        // Changing the tab fires currentChanged, whose handler sets the focus. When the tab is
        // already right, no signal fires, so the focus is set here instead.
        if (schede->currentIndex() != (archive ? 1 : 0))
            schede->setCurrentIndex(archive ? 1 : 0);
        else if (archive)
            (rbServer->isChecked() ? rbServer : rbCartella)->setFocus(Qt::OtherFocusReason);
        else
            edenom->setFocus(Qt::OtherFocusReason);
    }
}

void TdlgImpostazioni::FormShow()
{
    edenom->setText(DatiEnte.Denominazione);
    eindirizzo->setText(DatiEnte.Indirizzo);
    ecap->setText(DatiEnte.Cap);
    ecitta->setText(DatiEnte.Citta);
    eprov->setText(DatiEnte.Provincia);
    ecodfisc->setText(DatiEnte.CodiceFiscale);
    etel->setText(DatiEnte.Tel);
    efax->setText(DatiEnte.Fax);
    eemail->setText(DatiEnte.Email);
    eresp->setText(DatiEnte.Responsabile);
    eBelf->setText(DatiEnte.Belfiore);

    m_archiveChanged = false;
    // Without a data module, a default-constructed Archive fills the page.
    const Settings::Archive archive = dm ? Settings::archive(dm->AppPath) : Settings::Archive();
    (archive.server ? rbServer : rbCartella)->setChecked(true);
    const ConnectionString::Parts parts = ConnectionString::split(archive.connection);
    eHost->setText(parts.host);
    ePorta->setText(parts.port);
    eDatabase->setText(parts.dbname);
    eUtente->setText(parts.user);
    // For example, "verify-full" is found at index 5. A mode that is not in the list, such as
    // "allow", leaves the combo on its first entry and goes into eAltri as "sslmode=allow …", so
    // saving keeps it.
    const int mode = cbSsl->findData(parts.sslmode);
    if (mode >= 0) {
        cbSsl->setCurrentIndex(mode);
        eAltri->setText(parts.other);
    } else {
        // A mode the list does not know stays with the other parameters, as written.
        cbSsl->setCurrentIndex(0);
        eAltri->setText((QStringLiteral("sslmode=") + parts.sslmode + QLatin1Char(' ') + parts.other).trimmed());
    }
    // Shows the password held in memory for this run.
    ePassword->setText(Tdm::serverPassword);
    // The outcome of a test still running is left on screen.
    if (!m_probe)
        lEsito->clear();
    archiveKindChanged();
}

TDatiEnte TdlgImpostazioni::typed() const
{
    TDatiEnte d;
    d.Denominazione = edenom->text();
    d.Indirizzo = eindirizzo->text();
    d.Cap = ecap->text();
    d.Citta = ecitta->text();
    d.Provincia = eprov->text();
    d.CodiceFiscale = ecodfisc->text();
    d.Tel = etel->text();
    d.Fax = efax->text();
    d.Email = eemail->text();
    d.Responsabile = eresp->text();
    d.Belfiore = eBelf->text();
    return d;
}

void TdlgImpostazioni::bSalvaConfClick()
{
    const TDatiEnte d = typed();
    // The body's data are checked when they change, or when they are the page at hand: an archive fixed
    // on its page is not held back by a body's data not yet complete.
    const bool enteChanged = std::tie(d.Denominazione, d.Indirizzo, d.Cap, d.Citta, d.Provincia, d.CodiceFiscale, d.Tel, d.Fax, d.Email,
                                      d.Responsabile, d.Belfiore)
                             != std::tie(DatiEnte.Denominazione, DatiEnte.Indirizzo, DatiEnte.Cap, DatiEnte.Citta, DatiEnte.Provincia,
                                         DatiEnte.CodiceFiscale, DatiEnte.Tel, DatiEnte.Fax, DatiEnte.Email, DatiEnte.Responsabile,
                                         DatiEnte.Belfiore);
    // The eleven typed fields are compared one by one with DatiEnte. The body's data are checked
    // when any field differs, or when the body's tab (index 0) is the one showing.
    const QString problems = enteChanged || schede->currentIndex() == 0 ? settingsProblems(d) : QString();
    if (!problems.isEmpty()) {
        // The body's tab is shown, so the clerk sees the fields the message names.
        schede->setCurrentIndex(0);
        Tdm::ShowMsg(problems);
        return;
    }
    const Settings::Archive archive{serverTyped(), connectionTyped()};
    const Settings::Archive before = dm ? Settings::archive(dm->AppPath) : Settings::Archive();
    // A server archive needs a connection text, and the text must not carry a password.
    if (archive.server && (archive.connection.isEmpty() || ConnectionString::hasPassword(archive.connection))) {
        schede->setCurrentIndex(1);
        Tdm::ShowMsg(archive.connection.isEmpty()
                         ? QStringLiteral("Indicare il server PostgreSQL e il database dell'archivio.")
                         : QStringLiteral("La password non va scritta negli altri parametri: indicarla nella casella Password, "
                                          "che non viene salvata nel file delle impostazioni."));
        return;
    }
    // A change of kind counts. A new connection text counts only with the server chosen, yet it is
    // still written below, so the file keeps what was typed even for the folder archive.
    const bool archiveChanged = archive.server != before.server || (archive.server && archive.connection != before.connection);
    // A new password alone also marks the archive as changed, through m_archiveChanged.
    const bool passwordChanged = archive.server && ePassword->text() != Tdm::serverPassword;
    // saveEnte gets only the folder, so the typed data are put into DatiEnte before it is called.
    DatiEnte = d;
    // Written now as well as at the normal end: a crash must not lose what the clerk saved.
    if (dm) {
        try {
            Settings::saveEnte(dm->AppPath);
            // The archive is written only when it differs from what was stored. For example, an
            // unchanged folder archive is not rewritten.
            if (archiveChanged || archive.connection != before.connection)
                Settings::saveArchive(dm->AppPath, archive);
        } catch (const std::exception &e) {
            // The values stay in force; the normal end tries the file again.
            ui().showError(QString::fromUtf8(e.what()));
            // If the file could not be written and the archive changed, the dialog stays open
            // without accepting. The body's data are already in DatiEnte. Without an archive
            // change, the dialog closes as usual.
            if (archiveChanged)
                return;
        }
    }
    // In memory only, for this run.
    if (archive.server)
        Tdm::serverPassword = ePassword->text();
    // True when the archive kind, its server connection, or its password changed.
    m_archiveChanged = archiveChanged || passwordChanged;
    accept();
}

void TdlgImpostazioni::bAnnullaConfClick()
{
    // Nothing is stored. The next showing reloads every field from the saved values anyway.
    reject();
}

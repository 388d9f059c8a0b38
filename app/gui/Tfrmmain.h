#pragma once

#include <QDate>
#include <QMainWindow>
#include <QPointer>

class DenunceListModel;
class QAction;
class QLabel;
class QTableView;
class QTabWidget;
class TdlgImpostazioni;

// The main window: three pages, the actions of every function, the list of communications.
class Tfrmmain : public QMainWindow
{
    Q_OBJECT
public:
    explicit Tfrmmain(QWidget *parent = nullptr);
    ~Tfrmmain() override;

    // The splash box to remove once the window is shown; seconds of each start-up wait.
    void setSplash(QWidget *splash) { m_splash = splash; }
    void setStartupWait(double seconds) { m_wait = seconds; }

    QTabWidget *pagine = nullptr;
    QLabel *htlbl1 = nullptr;
    QTableView *listadenunce = nullptr;
    DenunceListModel *listModel = nullptr;
    TdlgImpostazioni *dlgImpostazioni = nullptr;

    QAction *actConfigurazione, *actRichiedenti, *actRicerca, *actGuida, *actNormativa, *actInfo, *actSalvataggio, *actRipristino,
        *actRiparazione, *actAggiornamento, *actScrivici, *actStorico, *actVerificaFile, *actImportaTrasmissioni, *actUscita;

    // The links "create a communication for the year" run from FirstLinkYear to lastLinkYear().
    static constexpr int FirstLinkYear = 2006;
    static int lastLinkYear(const QDate &today);
    int lastLinkYear() const;

    static QString titleFormat() { return QStringLiteral(" Tarvido autorizzazioni e concessioni %1"); }

public slots:
    // The steps after the window is first shown; `today` is a day number.
    void FormShow(int today);
    void htlbl1AnchorClick(const QString &anchor);
    void listadenunceDblClick();
    void btnUscitaClick();
    // The archive stayed closed (the server away, a wrong connection): says why and offers to try
    // again, to correct the settings or to close the program, until it opens. False when the clerk
    // chose to close.
    bool offerArchiveAgain();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildMainPage();
    QWidget *buildTransmissionPage();
    QWidget *buildUtilityPage();
    QWidget *tile(QAction *action, const QString &text, const QString &name);
    void createActions();
    void currentRowChanged();
    // Reads the list again and stands on the communication `key` (0: the current one of dm).
    void reloadList(qint64 key);
    // After a communication's window: the focus on the list, on its row.
    void backToList();
    void actInfoExecute();
    // On a server, the status bar says how many clerks are connected and where.
    void showClerks();
    // Starts looking at the connected clerks, once, when the archive is on a server.
    void watchClerks();
    // After the settings moved the archive: opened again where they now say.
    void reopenArchive();
    static constexpr int ClerksRefreshMs = 30000;

    QPointer<QWidget> m_splash;
    double m_wait = 2.0;
    bool m_shown = false;
    bool m_leaving = false; // the clerk chose to close: no question more
    QLabel *m_clerks = nullptr;
    int m_lastLinkYear = 2018;
};

/*
 * Runs one update check as a chain of asynchronous network steps driven by m_state: fetch the info
 * file (first over https when preferred), fetch its signature, verify and parse it, ask, then
 * download the listed files one after another. Every request goes through get, which resets the
 * shared buffer and per-request flags. Each request ends in a finished handler that clears m_reply
 * before it decides the next step. Endings pass through end, which drops the request, removes an
 * aborted download's files and emits the outcome signal and finished; a verified download instead
 * ends in downloadNext.
 */
#include "maintenance/Updater.h"

#include "base/ProgramState.h"
#include "base/Settings.h"
#include "base/Ui.h"
#include "maintenance/UpdateSignature.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// The system's proxy settings, except for this machine's own addresses, which no proxy reaches.
class SystemProxyFactory final : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override
    {
        const QString host = query.peerHostName();
        if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback())
            return {QNetworkProxy(QNetworkProxy::NoProxy)};
        return systemProxyForQuery(query);
    }
};

// The connection failed or broke (as opposed to the server answering with something unusable).
bool connectionFailed(QNetworkReply *reply)
{
    // Redirect errors lie inside the network error range but mean that the server answered, so
    // they are excluded first. An error with no HTTP status at all also counts as a failed
    // connection, since no answer arrived.
    const QNetworkReply::NetworkError e = reply->error();
    if (e == QNetworkReply::TooManyRedirectsError || e == QNetworkReply::InsecureRedirectError)
        return false;
    return (e >= QNetworkReply::ConnectionRefusedError && e <= QNetworkReply::UnknownNetworkError)
           || (e >= QNetworkReply::ProxyConnectionRefusedError && e <= QNetworkReply::UnknownProxyError)
           || (e != QNetworkReply::NoError && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
}

QString upgradeQuestion(const QString &version, const QString &installed, const QString &message)
{
    // The server's message, when it is not blank, goes between the version line and the question,
    // with an empty line made of "\r\r" on each side.
    QString text = QStringLiteral("È disponibile la versione %1 del programma (versione in uso: %2).").arg(version, installed);
    if (!message.trimmed().isEmpty())
        text += QStringLiteral("\r\r") + message;
    text += QStringLiteral("\r\rScaricare ora l'aggiornamento? Al termine il programma verrà chiuso per installarlo.");
    return text;
}

} // namespace

Updater::Updater(QObject *parent)
    : QObject(parent), m_nam(new QNetworkAccessManager(this)), m_versionNumber(QString::fromLatin1(ProgramVersion)),
      m_publicKey(UpdateSignature::builtInKey())
{
    m_nam->setProxyFactory(new SystemProxyFactory);
    m_nam->setAutoDeleteReplies(false);
    m_timer.setSingleShot(true);
    // One timer serves every request. On timeout it sets m_timedOut and aborts, so the finished
    // handler of the running request reports the timeout.
    connect(&m_timer, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
}

Updater::~Updater()
{
    cancel();
}

QUrl Updater::infoFileUrlFor(const QString &server)
{
    QString base = server.trimmed();
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    if (!base.contains(QStringLiteral("://")))
        base.prepend(QStringLiteral("http://"));
    return QUrl(base + infoFilePath());
}

QUrl Updater::configuredInfoFileUrl(const QString &appPath)
{
    const QString server = Settings::updateServer(appPath);
    return server.isEmpty() ? QUrl() : infoFileUrlFor(server);
}

QString Updater::notConfiguredMessage()
{
    return QStringLiteral("Indirizzo del server degli aggiornamenti non impostato: indicarlo nel file TARVIDO.INI "
                          "della cartella del programma (sezione AGGIORNAMENTI, chiave SERVER).");
}

bool Updater::start()
{
    if (m_state != State::Idle)
        return false;
    // Clears every result of the previous check, so that outcome, detail and the file lists
    // describe only this one.
    m_outcome = Outcome::None;
    m_detail.clear();
    m_reason.clear();
    m_info.reset();
    m_done.clear();
    m_folder.clear();
    m_privateFolder.reset();
    m_infoBytes.clear();
    m_httpsAnswered = false;
    m_usedInfoUrl = QUrl();
    if (!m_infoFileUrl.isValid() || m_infoFileUrl.host().isEmpty()) {
        m_state = State::Info;
        // Still asynchronous: the caller sees the outcome as a signal, like any other.
        QTimer::singleShot(0, this, [this] {
            if (m_state != State::Info) // cancelled meanwhile
                return;
            end(Outcome::HostUnreachable, &Updater::hostUnreachable,
                QStringLiteral("indirizzo del server non valido: ") + m_infoFileUrl.toString());
        });
        return true;
    }
    m_state = State::Info;
    // The https probe runs only when https is preferred, the configured scheme is plain http and
    // this Qt build has TLS. Otherwise the configured address is asked directly.
    const bool probe = m_preferHttps && m_infoFileUrl.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0
                       && QSslSocket::supportsSsl();
    if (probe) {
        QUrl https = m_infoFileUrl;
        https.setScheme(QStringLiteral("https"));
        fetchInfo(https, true);
    } else {
        fetchInfo(m_infoFileUrl, false);
    }
    return true;
}

void Updater::cancel()
{
    dropReply();
    // Discards the partly written file of the current download, so nothing incomplete is left in
    // the folder.
    if (m_out) {
        m_out->cancelWriting();
        m_out.reset();
    }
    // Files of a finished download stay for the setup program; those of a broken one go.
    if (m_state == State::Download)
        removeDownloads();
    m_state = State::Idle;
}

QNetworkReply *Updater::get(const QUrl &url)
{
    QNetworkRequest request(url);
    // Redirects from https to http are refused and their number is capped, so a looping server
    // ends in an error.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(m_maxRedirects);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Tarvido/%1").arg(m_versionNumber));
    if (!m_extraCa.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(m_extraCa);
        request.setSslConfiguration(ssl);
    }
    // Each request starts with fresh flags and an empty buffer; until it finishes, only its own
    // handlers write to them.
    m_timedOut = false;
    m_tooLarge = false;
    m_buffer.clear();
    m_reply = m_nam->get(request);
    // A server that speaks TLS has answered over https, even with a certificate we refuse: from then
    // on the update is never asked over plain http.
    connect(m_reply, &QNetworkReply::encrypted, this, [this] { m_httpsAnswered = true; });
    connect(m_reply, &QNetworkReply::sslErrors, this, [this] { m_httpsAnswered = true; });
    return m_reply;
}

void Updater::dropReply()
{
    m_timer.stop();
    if (m_reply) {
        // m_reply is cleared and the reply disconnected before abort, because abort emits finished
        // and the step's handler would otherwise run and move the check on.
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
    }
}

void Updater::fetchInfo(const QUrl &url, bool probe)
{
    m_probing = probe;
    QNetworkReply *reply = get(url);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // A declared length over the limit ends the request before any body arrives. readyRead
        // keeps the same bound for servers that send no length.
        if (length.isValid() && length.toLongLong() > m_maxInfoSize) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_buffer += reply->readAll();
        if (m_buffer.size() > m_maxInfoSize) {
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { infoFinished(reply); });
    // Example: with the defaults a probe waits min(10000, 30000) = 10000 ms, and a plain request
    // waits 30000 ms.
    m_timer.start(probe ? std::min(m_probeTimeoutMs, m_infoTimeoutMs) : m_infoTimeoutMs);
}

void Updater::infoFinished(QNetworkReply *reply)
{
    m_timer.stop();
    m_reply = nullptr;
    reply->deleteLater();
    // After an abort the rest of the data is ignored; otherwise whatever readyRead has not yet
    // taken is collected.
    if (!m_tooLarge && reply->isOpen())
        m_buffer += reply->readAll();
    const bool probe = m_probing;
    m_probing = false;

    if (m_tooLarge) {
        end(Outcome::NoInfoFile, &Updater::noInfoFile, QStringLiteral("file di informazioni troppo grande"));
        return;
    }
    // The https attempt found no https server there: ask as configured. Never after an https answer.
    if (probe && !m_httpsAnswered && (m_timedOut || connectionFailed(reply))) {
        fetchInfo(m_infoFileUrl, false);
        return;
    }
    // Only status 200 without an error is accepted. The address after redirects is kept so that
    // the signature is looked up beside it.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() == QNetworkReply::NoError && status == 200) {
        m_infoBytes = m_buffer;
        m_usedInfoUrl = reply->url();
        fetchSignature();
        return;
    }
    if (m_timedOut) {
        end(Outcome::HostUnreachable, &Updater::hostUnreachable, QStringLiteral("il server non ha risposto in tempo"));
        return;
    }
    if (connectionFailed(reply)) {
        end(Outcome::HostUnreachable, &Updater::hostUnreachable, reply->errorString());
        return;
    }
    // Anything else was an answer the program cannot use, reported with its HTTP status when there
    // was one.
    end(Outcome::NoInfoFile, &Updater::noInfoFile,
        status ? QStringLiteral("risposta HTTP %1 per %2").arg(status).arg(reply->url().toString()) : reply->errorString());
}

void Updater::fetchSignature()
{
    // Beside the info file, where it was found (after redirects).
    QUrl url = m_usedInfoUrl;
    // Example: a path ending in release.inf becomes one ending in release.inf.sig.
    url.setPath(url.path() + QStringLiteral(".sig"));
    m_state = State::Signature;
    QNetworkReply *reply = get(preferredUrl(url));
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        m_buffer += reply->readAll();
        if (m_buffer.size() > 1024) { // a base64 line of 64 bytes is 88 characters
            m_tooLarge = true;
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { signatureFinished(reply); });
    m_timer.start(m_infoTimeoutMs);
}

void Updater::signatureFinished(QNetworkReply *reply)
{
    m_timer.stop();
    m_reply = nullptr;
    reply->deleteLater();
    if (!m_tooLarge && reply->isOpen())
        m_buffer += reply->readAll();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Whatever kept the signature from arriving, the info file stays unproven.
    QByteArray signature;
    // A too-large answer becomes "?", which is not base64, so verify reports it as Malformed. A
    // failed or non-200 answer leaves the array null, which verify reports as Missing.
    if (m_tooLarge)
        signature = QByteArray("?");
    else if (!m_timedOut && reply->error() == QNetworkReply::NoError && status == 200)
        signature = m_buffer;
    const UpdateSignature::Result result = UpdateSignature::verify(m_infoBytes, signature, m_publicKey);
    if (result != UpdateSignature::Result::Valid) {
        m_reason = UpdateSignature::reason();
        end(Outcome::Aborted, &Updater::aborted, UpdateSignature::detail(result));
        return;
    }
    // The signature passed, so the same bytes that were verified are parsed; the file is not
    // downloaded a second time.
    m_state = State::Info;
    handleInfo(m_infoBytes, m_usedInfoUrl);
}

void Updater::handleInfo(const QByteArray &bytes, const QUrl &from)
{
    m_info = UpdateInfo::parse(bytes, from);
    if (!m_info) {
        end(Outcome::NoInfoFile, &Updater::noInfoFile, QStringLiteral("file di informazioni non valido"));
        return;
    }
    const std::optional<int> cmp = UpdateInfo::compareVersions(m_info->version(), m_versionNumber);
    // A server version that is not newer and an installed version that cannot be compared both end
    // as no update.
    if (!cmp || *cmp <= 0) {
        end(Outcome::NoUpdate, &Updater::noUpdateAvailable, QStringLiteral("versione sul server: ") + m_info->version());
        return;
    }
    if (!m_info->installable()) {
        end(Outcome::NoInfoFile, &Updater::noInfoFile, QStringLiteral("elenco dei file dell'aggiornamento non valido"));
        return;
    }
    m_state = State::Asking;
    emit beginUpgrade(m_info->version(), m_info->message());
    if (m_state != State::Asking) // cancelled from a handler
        return;
    // With downloads off, the check ends here with only finished(UpdateAvailable), after
    // beginUpgrade has announced the version.
    if (!m_downloadEnabled) {
        end(Outcome::UpdateAvailable, nullptr, QStringLiteral("versione sul server: ") + m_info->version());
        return;
    }
    if (m_askUpgrade
        && !ui().askYesNo(QStringLiteral("Aggiornamento via Internet"),
                          upgradeQuestion(m_info->version(), m_versionNumber, m_info->message()), Ui::Icon::Question, false)) {
        end(Outcome::Declined, &Updater::upgradeDeclined, QStringLiteral("aggiornamento rifiutato"));
        return;
    }
    // Checked again because the check may have been cancelled while the question was open.
    if (m_state != State::Asking)
        return;
    if (m_downloadFolder.isEmpty()) {
        // A new folder of this user's own (created 0700 where permissions exist; under the user's
        // profile on Windows), so no other program can put its file in place of the one checked.
        m_privateFolder = std::make_unique<QTemporaryDir>(
            QDir(QStandardPaths::writableLocation(QStandardPaths::TempLocation)).filePath(QStringLiteral("Tarvido-aggiornamento-XXXXXX")));
        if (!m_privateFolder->isValid()) {
            const QString why = m_privateFolder->errorString();
            m_privateFolder.reset();
            end(Outcome::Aborted, &Updater::aborted, QStringLiteral("impossibile creare la cartella di scaricamento: ") + why);
            return;
        }
        m_folder = m_privateFolder->path();
    } else {
        m_folder = m_downloadFolder;
        // A configured folder is created when it does not exist. It is never removed as a whole;
        // only the files written into it are.
        if (!QDir().mkpath(m_folder)) {
            end(Outcome::Aborted, &Updater::aborted,
                QStringLiteral("impossibile creare la cartella ") + QDir::toNativeSeparators(m_folder));
            return;
        }
    }
    m_state = State::Download;
    m_fileIndex = 0;
    downloadNext();
}

QUrl Updater::preferredUrl(const QUrl &url) const
{
    // After an https answer nothing more of this update goes over plain http.
    if (m_httpsAnswered && url.scheme().compare(QLatin1String("http"), Qt::CaseInsensitive) == 0) {
        QUrl https = url;
        https.setScheme(QStringLiteral("https"));
        return https;
    }
    return url;
}

void Updater::downloadNext()
{
    const QList<UpdateInfo::File> &files = m_info->files();
    // All files have arrived and are checked again on disk before filesReady. The temporary folder
    // is kept by turning off auto-removal before the QTemporaryDir object is destroyed.
    if (m_fileIndex >= files.size()) {
        QString problem;
        if (!verifyOnDisk(&problem)) {
            end(Outcome::Aborted, &Updater::aborted, problem);
            return;
        }
        if (m_privateFolder)
            m_privateFolder->setAutoRemove(false); // the setup program runs from here after the program ends
        m_privateFolder.reset();
        // The path list is copied and the state set to Idle before emitting, so handlers see a
        // finished check, and a new start, which clears m_done, cannot change the list being sent.
        const QStringList paths = m_done;
        m_state = State::Idle;
        m_outcome = Outcome::Downloaded;
        m_detail.clear();
        emit filesReady(paths);
        emit finished(Outcome::Downloaded);
        return;
    }
    const UpdateInfo::File &file = files.at(m_fileIndex);
    const QUrl url = preferredUrl(file.url);
    emit fileStart(url, m_fileIndex, int(files.size()));
    // A fileStart handler may have cancelled the download.
    if (m_state != State::Download)
        return;
    // Overall percent before this file: the second of three files (index 1) starts at 1 * 100 / 3
    // = 33.
    emit progress(0, int(m_fileIndex * 100 / files.size()));

    m_out = std::make_unique<QSaveFile>(QDir(m_folder).filePath(file.fileName));
    // Without the direct-write fallback, QSaveFile always writes to a temporary file and renames
    // it on commit, so the final name appears only with complete content.
    m_out->setDirectWriteFallback(false);
    if (!m_out->open(QIODevice::WriteOnly)) {
        const QString why = m_out->errorString();
        m_out.reset();
        end(Outcome::Aborted, &Updater::aborted, QStringLiteral("impossibile scrivere %1: %2").arg(file.fileName, why));
        return;
    }
    m_hash.reset();
    m_received = 0;
    QNetworkReply *reply = get(url);
    const int count = int(files.size());
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        const QByteArray chunk = reply->readAll();
        m_received += chunk.size();
        // The size is counted before hashing or writing, so an oversized file aborts without its
        // excess reaching the disk.
        if (m_received > m_maxFileSize) {
            m_tooLarge = true;
            reply->abort();
            return;
        }
        m_hash.addData(chunk);
        // A short write aborts the request, which then finishes with a network error and the file
        // is discarded.
        if (m_out->write(chunk) != chunk.size())
            reply->abort();
        // Restarted on every chunk, the timer measures a stall and not the total download time.
        m_timer.start(m_stallTimeoutMs);
    });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, count](qint64 received, qint64 total) {
        if (total <= 0)
            return;
        // Example: file index 1 of 4 at 50 % gives a total of (100 + 50) / 4 = 37.
        const int current = int(std::min<qint64>(100, received * 100 / total));
        emit progress(current, (m_fileIndex * 100 + current) / count);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { downloadFinished(reply); });
    m_timer.start(m_stallTimeoutMs);
}

void Updater::downloadFinished(QNetworkReply *reply)
{
    m_timer.stop();
    m_reply = nullptr;
    reply->deleteLater();
    const UpdateInfo::File &file = m_info->files().at(m_fileIndex);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    QString problem;
    // The timeout and size flags are checked before the network error, because the aborts they
    // caused also leave an error on the reply.
    if (m_timedOut)
        problem = QStringLiteral("il server non ha inviato %1 in tempo").arg(file.fileName);
    else if (m_tooLarge)
        problem = QStringLiteral("%1 supera la dimensione massima").arg(file.fileName);
    else if (reply->error() != QNetworkReply::NoError || status != 200)
        problem = status ? QStringLiteral("risposta HTTP %1 per %2").arg(status).arg(reply->url().toString())
                         : QStringLiteral("%1: %2").arg(file.fileName, reply->errorString());
    else if (m_out->error() != QFileDevice::NoError)
        problem = QStringLiteral("impossibile scrivere %1: %2").arg(file.fileName, m_out->errorString());
    else if (m_hash.result() != file.sha256)
        problem = QStringLiteral("SHA-256 di %1 diverso da quello del file di informazioni").arg(file.fileName);

    if (!problem.isEmpty()) {
        // Nothing unverified stays on disk.
        m_out->cancelWriting();
        m_out.reset();
        end(Outcome::Aborted, &Updater::aborted, problem);
        return;
    }
    const QString path = m_out->fileName();
    if (!m_out->commit()) {
        const QString why = m_out->errorString();
        m_out.reset();
        end(Outcome::Aborted, &Updater::aborted, QStringLiteral("impossibile scrivere %1: %2").arg(file.fileName, why));
        return;
    }
    m_out.reset();
    // Paths are added in the same order as the file list, which verifyOnDisk relies on when it
    // pairs m_done.at(i) with files.at(i).
    m_done << path;
    const int count = int(m_info->files().size());
    emit progress(100, (m_fileIndex + 1) * 100 / count);
    ++m_fileIndex;
    downloadNext();
}

bool Updater::verifyOnDisk(QString *problem)
{
    // The files as they lie where they will be used, read-only from now on, checked once more.
    const QList<UpdateInfo::File> &files = m_info->files();
    for (int i = 0; i < m_done.size(); ++i) {
        const QString &path = m_done.at(i);
        // Owner and user keep only read and execute rights, and the file is then hashed again from
        // the disk.
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadUser | QFileDevice::ExeOwner | QFileDevice::ExeUser);
        QFile f(path);
        QCryptographicHash hash(QCryptographicHash::Sha256);
        if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f) || hash.result() != files.at(i).sha256) {
            *problem = QStringLiteral("SHA-256 di %1 diverso da quello del file di informazioni").arg(files.at(i).fileName);
            return false;
        }
    }
    return true;
}

void Updater::removeDownloads()
{
    for (const QString &path : std::as_const(m_done)) {
        // Write permission is restored first, because verifyOnDisk left the file read-only and
        // removal could otherwise fail.
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteOwner | QFileDevice::WriteUser);
        QFile::remove(path);
    }
    m_done.clear();
    m_privateFolder.reset(); // removes the folder made for this download
}

void Updater::end(Outcome outcome, void (Updater::*signal)(), const QString &detail)
{
    dropReply();
    // Only an aborted check deletes files; every other ending comes before any download starts.
    if (outcome == Outcome::Aborted)
        removeDownloads();
    m_state = State::Idle;
    m_outcome = outcome;
    m_detail = detail;
    // A null signal, as passed for UpdateAvailable, emits only finished.
    if (signal)
        emit(this->*signal)();
    emit finished(outcome);
}

#include "maintenance/ZipArchive.h"

#include "maintenance/ZipError.h"

#include "base/DataError.h"
#include "base/DurableFile.h"
#include "base/StoredPaths.h"
#include "data/TableFiles.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <exception>
#include <memory>
#include <vector>

#include <zip.h>

namespace {

QByteArray encodedPath(const QString &path)
{
#ifdef Q_OS_WIN
    // libzip takes UTF-8 file names on Windows.
    return QDir::toNativeSeparators(path).toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString reason(const zip_error_t *error)
{
    switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP: return QStringLiteral("il file non è un archivio zip oppure è danneggiato");
    case ZIP_ER_INCONS: return QStringLiteral("l'archivio è danneggiato");
    case ZIP_ER_CRC: return QStringLiteral("i dati dell'archivio sono danneggiati (errore di CRC)");
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA: return QStringLiteral("i dati compressi dell'archivio sono danneggiati");
    case ZIP_ER_EOF: return QStringLiteral("l'archivio è troncato");
    case ZIP_ER_READ: return QStringLiteral("errore di lettura");
    case ZIP_ER_WRITE:
    case ZIP_ER_CLOSE: return QStringLiteral("errore di scrittura (disco pieno o non pronto?)");
    case ZIP_ER_OPEN:
    case ZIP_ER_NOENT: return QStringLiteral("impossibile aprire il file");
    case ZIP_ER_TMPOPEN: return QStringLiteral("impossibile creare il file temporaneo");
    case ZIP_ER_RENAME: return QStringLiteral("impossibile rinominare il file temporaneo");
    case ZIP_ER_MEMORY: return QStringLiteral("memoria insufficiente");
    case ZIP_ER_MULTIDISK: return QStringLiteral("gli archivi su più dischi non sono gestiti");
    case ZIP_ER_COMPNOTSUPP: return QStringLiteral("metodo di compressione non gestito");
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD: return QStringLiteral("l'archivio è protetto da password");
    default: break;
    }
    return QString::fromLocal8Bit(zip_error_strerror(const_cast<zip_error_t *>(error)));
}

QString reasonForCode(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = reason(&error);
    zip_error_fini(&error);
    return text;
}

// State shared by the sources of one archive being written.
struct WriteState
{
    const ZipArchive::Callbacks *callbacks = nullptr;
    qint64 totalBytes = 0;
    qint64 doneBytes = 0;
    int lastPercent = -1;
    std::exception_ptr failure; // raised by a callback; rethrown once libzip has let go

    bool report(zip_error_t *error, const std::function<void()> &call)
    {
        try {
            call();
            return true;
        } catch (...) {
            failure = std::current_exception();
            zip_error_set(error, ZIP_ER_CANCELLED, 0);
            return false;
        }
    }
};

// A file read through Qt (portable paths) that announces itself when libzip starts compressing it.
struct FileSource
{
    WriteState *state;
    QString path;
    qint64 size;
    time_t mtime;
    QFile file;
    zip_error_t error;

    FileSource(WriteState *s, const QFileInfo &info)
        : state(s), path(info.absoluteFilePath()), size(info.size()), mtime(time_t(info.lastModified().toSecsSinceEpoch())), file(path)
    {
        zip_error_init(&error);
    }
    ~FileSource() { zip_error_fini(&error); }
};

zip_int64_t fileSourceCallback(void *userdata, void *data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto *s = static_cast<FileSource *>(userdata);
    WriteState *st = s->state;
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        if (st->callbacks->fileStarted && !st->report(&s->error, [&] { st->callbacks->fileStarted(native(s->path)); }))
            return -1;
        if (!s->file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
            zip_error_set(&s->error, ZIP_ER_OPEN, 0);
            return -1;
        }
        return 0;
    case ZIP_SOURCE_READ: {
        const qint64 n = s->file.read(static_cast<char *>(data), qint64(len));
        if (n < 0) {
            zip_error_set(&s->error, ZIP_ER_READ, 0);
            return -1;
        }
        st->doneBytes += n;
        if (st->callbacks->totalPercent && st->totalBytes > 0) {
            const int percent = int(qMin<qint64>(100, st->doneBytes * 100 / st->totalBytes));
            if (percent != st->lastPercent) {
                st->lastPercent = percent;
                if (!st->report(&s->error, [&] { st->callbacks->totalPercent(percent); }))
                    return -1;
            }
        }
        return n;
    }
    case ZIP_SOURCE_CLOSE: s->file.close(); return 0;
    case ZIP_SOURCE_STAT: {
        auto *stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &s->error);
        if (!stat)
            return -1;
        zip_stat_init(stat);
        stat->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        stat->size = zip_uint64_t(s->size);
        stat->mtime = s->mtime;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&s->error, data, len);
    case ZIP_SOURCE_FREE: delete s; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
                                              ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&s->error, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
}

const QString StagingPrefix = QStringLiteral(".ripristino-");
const QString AsideFolder = QStringLiteral(".sostituiti");
// How much of a restored table is written before the system is asked to take it to the disk.
constexpr zip_uint64_t WritebackBytes = 8 * 1024 * 1024;

} // namespace

QString ZipArchive::spaceNeeded(qint64 needed, qint64 available)
{
    // In whole megabytes; to the kilobyte when they would read alike, the need rounded up and the free
    // space down, so that the need always reads larger.
    auto mb = [](qint64 bytes) { return (bytes + (1 << 19)) >> 20; };
    if (mb(needed) != mb(available))
        return QStringLiteral("servono %1 MB, liberi %2 MB").arg(mb(needed)).arg(mb(available));
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    return QStringLiteral("servono %1 KB, liberi %2 KB").arg(italian.toString((needed + 1023) >> 10), italian.toString(available >> 10));
}

QString ZipArchive::safeEntryName(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    name = name.section(QLatin1Char(':'), -1); // a drive ("C:X.DAT") or a stream name
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return QString(); // ".", "..", and names Windows would silently cut
    for (const QChar c : name) {
        if (c.unicode() < 32 || QStringLiteral("<>\"|?*").contains(c))
            return QString();
    }
    if (StoredPaths::isReservedDeviceName(name))
        return QString();
    return name;
}

int ZipArchive::create(const QString &archivePath, const QString &folder, const QStringList &masks, const Callbacks &callbacks, int level)
{
    const QFileInfoList files = QDir(folder).entryInfoList(masks, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                                                           QDir::Name | QDir::IgnoreCase);
    // An archive without entries is not written at all by libzip: say so rather than report success.
    if (files.isEmpty())
        throw ZipError(QStringLiteral("Nessun file da salvare nella cartella %1").arg(native(folder)));

    WriteState state;
    state.callbacks = &callbacks;
    for (const QFileInfo &f : files)
        state.totalBytes += f.size();

    // libzip writes into a temporary file and renames it only when everything was written, but syncs
    // nothing: it writes our own temporary name, which is synced and then renamed over the archive's
    // name durably. A failure leaves a file already there untouched and no half archive; a kill leaves
    // the temporary files, which the next backup to the same folder removes.
    const QFileInfo target(archivePath);
    removePartialArchives(target.absolutePath(), target.fileName());
    const QString writing = target.dir().filePath(QLatin1Char('.') + target.fileName() + QStringLiteral(".parziale"));
    int code = 0;
    zip_t *za = zip_open(encodedPath(writing).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!za)
        throw ZipError(QStringLiteral("Impossibile creare l'archivio %1: %2").arg(native(archivePath), reasonForCode(code)));

    auto fail = [&](const QString &what) {
        const QString text = QStringLiteral("%1 %2: %3").arg(what, native(archivePath), reason(zip_get_error(za)));
        zip_discard(za);
        if (state.failure)
            std::rethrow_exception(state.failure);
        throw ZipError(text);
    };

    for (const QFileInfo &f : files) {
        auto *source = new FileSource(&state, f);
        zip_source_t *src = zip_source_function(za, fileSourceCallback, source);
        if (!src) {
            delete source;
            fail(QStringLiteral("Errore durante la scrittura dell'archivio"));
        }
        const zip_int64_t index = zip_file_add(za, f.fileName().toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            fail(QStringLiteral("Errore durante la scrittura dell'archivio"));
        }
        if (zip_set_file_compression(za, zip_uint64_t(index), level > 0 ? ZIP_CM_DEFLATE : ZIP_CM_STORE, zip_uint32_t(level)) < 0)
            fail(QStringLiteral("Errore durante la scrittura dell'archivio"));
    }
    if (zip_close(za) < 0)
        fail(QStringLiteral("Errore durante la scrittura dell'archivio"));
    if (!DurableFile::syncFile(writing) || !DurableFile::rename(writing, archivePath)) {
        QFile::remove(writing);
        throw ZipError(
            QStringLiteral("Errore durante la scrittura dell'archivio %1: %2").arg(native(archivePath), reasonForCode(ZIP_ER_RENAME)));
    }
    if (callbacks.totalPercent && state.lastPercent != 100)
        callbacks.totalPercent(100);
    return int(files.size());
}

int ZipArchive::extract(const QString &archivePath, const QString &folder, const Callbacks &callbacks, const ExtractRules &rules)
{
    removeRestoreLeftovers(folder);
    int code = 0;
    zip_t *za = zip_open(encodedPath(archivePath).constData(), ZIP_RDONLY, &code);
    if (!za)
        throw ZipError(QStringLiteral("Impossibile leggere l'archivio %1: %2").arg(native(archivePath), reasonForCode(code)));
    const std::unique_ptr<zip_t, void (*)(zip_t *)> archive(za, zip_discard);
    auto fail = [&](const QString &text, const zip_error_t *error) {
        throw ZipError(QStringLiteral("Errore durante la lettura dell'archivio %1: %2: %3").arg(native(archivePath), text, reason(error)));
    };
    auto refuse = [&](const QString &text) {
        throw ZipError(text + QStringLiteral(" Ripristino non eseguito: nessun file è stato modificato."));
    };
    auto megabytes = [](qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); };

    struct Entry
    {
        zip_uint64_t index;
        QString name; // the file it is written to
        zip_uint64_t size;
        time_t mtime;
        bool hasTime;
    };
    std::vector<Entry> entries;
    qint64 totalBytes = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(za, zip_uint64_t(i), 0, &st) < 0)
            fail(QStringLiteral("elemento %1").arg(i + 1), zip_get_error(za));
        const QString entryName = QString::fromUtf8(st.name);
        QString name = safeEntryName(entryName);
        if (!name.isEmpty() && rules.targetName)
            name = rules.targetName(name);
        if (name.isEmpty())
            continue;
        for (const Entry &e : entries) {
            if (e.name.compare(name, Qt::CaseInsensitive) == 0)
                refuse(QStringLiteral("L'archivio %1 contiene più volte il file %2.").arg(native(archivePath), name));
        }
        // The size comes from the archive's directory; reading stops at it, so it bounds what is written.
        if (!(st.valid & ZIP_STAT_SIZE))
            refuse(QStringLiteral("L'elemento %1 dell'archivio %2 non dichiara la sua dimensione.").arg(entryName, native(archivePath)));
        if (rules.maxEntrySize > 0 && st.size > zip_uint64_t(rules.maxEntrySize))
            refuse(QStringLiteral("L'elemento %1 dell'archivio %2 occupa %3 MB: troppo per una tabella (al massimo %4 MB).")
                       .arg(entryName, native(archivePath), megabytes(qint64(qMin<zip_uint64_t>(st.size, 1ull << 60))),
                            megabytes(rules.maxEntrySize)));
        entries.push_back({zip_uint64_t(i), name, st.size, st.mtime, bool(st.valid & ZIP_STAT_MTIME)});
        totalBytes += qint64(qMin<zip_uint64_t>(st.size, 1ull << 60));
    }
    if (entries.empty())
        refuse(QStringLiteral("L'archivio %1 non contiene file da ripristinare.").arg(native(archivePath)));
    QStringList missing;
    for (const QString &name : rules.required) {
        if (std::none_of(entries.begin(), entries.end(), [&](const Entry &e) { return e.name.compare(name, Qt::CaseInsensitive) == 0; }))
            missing << name;
    }
    if (!missing.isEmpty())
        refuse(QStringLiteral("L'archivio %1 non contiene %2 %3: un ripristino sostituisce tutte le tabelle insieme.")
                   .arg(native(archivePath), missing.size() == 1 ? QStringLiteral("la tabella") : QStringLiteral("le tabelle"),
                        missing.join(QStringLiteral(", "))));
    const qint64 available = QStorageInfo(folder).bytesAvailable();
    if (available >= 0 && totalBytes > available)
        refuse(QStringLiteral("Spazio insufficiente nella cartella %1: %2.")
                   .arg(native(folder), ZipArchive::spaceNeeded(totalBytes, available)));

    const QDir dest(folder);
    // Inside the data folder, so that the files move into place by renaming; a dot name keeps the
    // table listing and the backup masks away from it.
    QTemporaryDir staging(dest.filePath(StagingPrefix + QStringLiteral("XXXXXX")));
    if (!staging.isValid())
        throw ZipError(QStringLiteral("Impossibile creare una cartella temporanea in %1: %2").arg(native(folder), staging.errorString()));
    const QDir stage(staging.path());

    qint64 doneBytes = 0;
    int lastPercent = -1;
    auto progress = [&] {
        const int percent = totalBytes > 0 ? int(qMin<qint64>(100, doneBytes * 100 / totalBytes)) : 0;
        if (callbacks.totalPercent && percent != lastPercent)
            callbacks.totalPercent(lastPercent = percent);
    };
    progress();

    std::vector<char> buffer(256 * 1024);
    for (const Entry &e : entries) {
        if (callbacks.fileStarted)
            callbacks.fileStarted(native(dest.filePath(e.name)));
        zip_file_t *zf = zip_fopen_index(za, e.index, 0);
        if (!zf)
            fail(e.name, zip_get_error(za));
        const std::unique_ptr<zip_file_t, int (*)(zip_file_t *)> entryFile(zf, zip_fclose);
        QFile out(stage.filePath(e.name));
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw ZipError(QStringLiteral("Impossibile scrivere il file %1: %2").arg(native(out.fileName()), out.errorString()));
        zip_uint64_t read = 0;
        for (;;) {
            // One byte more than declared tells an entry that holds more than it says.
            const zip_uint64_t want = qMin<zip_uint64_t>(buffer.size(), e.size - read + 1);
            const zip_int64_t n = zip_fread(zf, buffer.data(), want);
            if (n < 0)
                fail(e.name, zip_file_get_error(zf));
            if (n == 0)
                break;
            read += zip_uint64_t(n);
            if (read > e.size)
                throw ZipError(QStringLiteral("Errore durante la lettura dell'archivio %1: %2: %3")
                                   .arg(native(archivePath), e.name, reasonForCode(ZIP_ER_INCONS)));
            if (out.write(buffer.data(), n) != n)
                throw ZipError(
                    QStringLiteral("Errore durante la scrittura del file %1: %2").arg(native(out.fileName()), out.errorString()));
            doneBytes += n;
            progress();
            // The table goes to the disk while the next bytes are unpacked, not all at the end.
            if (read % WritebackBytes < zip_uint64_t(n))
                DurableFile::startWriteback(out);
        }
        if (read != e.size)
            throw ZipError(QStringLiteral("Errore durante la lettura dell'archivio %1: %2: %3")
                               .arg(native(archivePath), e.name, reasonForCode(ZIP_ER_EOF)));
        if (!out.flush())
            throw ZipError(QStringLiteral("Errore durante la scrittura del file %1: %2").arg(native(out.fileName()), out.errorString()));
        if (e.hasTime)
            out.setFileTime(QDateTime::fromSecsSinceEpoch(e.mtime), QFileDevice::FileModificationTime);
        out.close();
    }
    if (rules.check) {
        for (const Entry &e : entries) {
            const QString problem = rules.check(e.name, stage.filePath(e.name));
            if (!problem.isEmpty())
                refuse(QStringLiteral("Il file %1 dell'archivio %2 %3.").arg(e.name, native(archivePath), problem));
        }
    }

    if (rules.beforeReplace)
        rules.beforeReplace();

    // Everything was read and checked: the files take their places as one step, which the next
    // opening of the tables completes if a stop cuts it off. From here the staging folder belongs to
    // that step.
    staging.setAutoRemove(false);
    QStringList names;
    for (const Entry &e : entries)
        names << e.name;
    try {
        TableFiles::replaceFiles(folder, staging.path(), names);
    } catch (const DataError &e) {
        throw ZipError(e.message());
    }
    doneBytes = totalBytes;
    if (callbacks.totalPercent && lastPercent != 100)
        callbacks.totalPercent(100);
    return int(names.size());
}

int ZipArchive::extract(const QString &archivePath, const QString &folder, const Callbacks &callbacks)
{
    return extract(archivePath, folder, callbacks, ExtractRules());
}

void ZipArchive::removeRestoreLeftovers(const QString &folder)
{
    try {
        TableFiles::finishInterruptedRestore(folder);
    } catch (const DataError &e) {
        throw ZipError(e.message());
    }
    const QDir dest(folder);
    const QFileInfoList stagings = dest.entryInfoList({StagingPrefix + QLatin1Char('*')}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QFileInfo &staging : stagings) {
        if (staging.isSymLink())
            continue;
        // A file set aside while the new ones were moved in: back to its place when that is empty,
        // with its journal, which it may need to undo a transaction cut off before the restore.
        const QDir aside(QDir(staging.absoluteFilePath()).filePath(AsideFolder));
        for (const QString &name : aside.entryList(QDir::Files | QDir::Hidden)) {
            if (name.endsWith(QLatin1String("-journal")))
                continue;
            const QString target = dest.filePath(name);
            if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
                continue;
            if (QFile::rename(aside.filePath(name), target) && !QFileInfo::exists(target + QStringLiteral("-journal")))
                QFile::rename(aside.filePath(name + QStringLiteral("-journal")), target + QStringLiteral("-journal"));
        }
        QDir(staging.absoluteFilePath()).removeRecursively();
    }
}

void ZipArchive::removePartialArchives(const QString &folder, const QString &archiveName)
{
    // Only names the program alone makes: the hidden ".<archive>.parziale" that create() writes, and the
    // temporary file libzip writes beside it ("<that name>.XXXXXX"). A file of the clerk's named like
    // an archive with some ending ("TARVIDO.ZIP.sha256", "Mensile.zip.appunti") is never touched.
    const QString name = archiveName.isEmpty() ? QStringLiteral(".+\\.zip") : QRegularExpression::escape(archiveName);
    const QRegularExpression ours(QStringLiteral("^\\.%1\\.parziale(\\.[A-Za-z0-9]{6,8})?$").arg(name),
                                  QRegularExpression::CaseInsensitiveOption);
    const QDir dir(folder);
    for (const QFileInfo &f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (ours.match(f.fileName()).hasMatch() && !f.isSymLink())
            QFile::remove(f.absoluteFilePath());
    }
}

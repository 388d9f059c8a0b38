#include "communications/TransmissionImport.h"

#include "applicants/CodiceFiscale.h"
#include "base/Windows1252.h"
#include "communications/Communications.h"
#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionRows.h"
#include "data/queries/ApplicantQueries.h"
#include "data/queries/ImportQueries.h"
#include "data/queries/IndexQueries.h"
#include "data/queries/ReferenceQueries.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

namespace L = TransmissionLayout;

namespace {

// Records between two reports of the progress: often enough for a bar, seldom enough to cost nothing.
constexpr qint64 ProgressEvery = 1024;

// Raised by the progress when it answers false: unwinding out of the file readers and the open
// transaction is the one way to stop at once with everything rolled back.
struct Stopped
{};

// From this many rows on, the indexes are dropped during the import and built again after it.
constexpr qint64 BulkRows = 50000;

// The applicant block of a detail record: columns 2 to 114.
QByteArrayView blockOf(QByteArrayView line)
{
    return line.sliced(1, L::Company.provincia.end() - 1);
}

size_t blockHash(QByteArrayView block)
{
    return std::hash<std::string_view>{}(stdView(block));
}

QVariant isoOrNull(const QDate &d)
{
    return d.isValid() ? QVariant(d.toString(Qt::ISODate)) : QVariant();
}

QString fileLabel(const QString &path)
{
    return TransmissionPathLabel(path);
}

// The digest that tells a file's requests: the applicant's code and the request's own columns of each
// detail record, not the applicant's data (a conflict keeps the register's, so the same file imported
// again must still match).
void addRequestPart(QCryptographicHash &digest, QByteArrayView line)
{
    if (line.size() != L::RecordLength) {
        digest.addData(QByteArrayView("?\n"));
        return;
    }
    digest.addData(fieldBytes(line, L::DetailCodiceFiscale));
    digest.addData(line.sliced(L::DetailCodice.start - 1));
}

// The whole bytes of a file, to make sure the import writes what the check read: a hash that no one
// can match with other bytes, and among those Qt offers the one that reads fastest (about four times
// SHA-256).
constexpr QCryptographicHash::Algorithm WholeFile = QCryptographicHash::Blake2b_256;

// Reads a file once more, line by line, in bounded memory; each line of the right length without its
// CR LF. Every byte goes into `digest` and *size.
template <typename Visit>
bool forEachLine(const QString &path, QCryptographicHash &digest, qint64 *size, Visit visit)
{
    QFile file(path);
    QString failure;
    if (!OpenTransmissionFile(file, &failure))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    TransmissionLines lines;
    const auto each = [&](const TransmissionLines::Line &l) {
        if (l.length == L::RecordLength)
            visit(l.content);
    };
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        const QByteArrayView piece(buffer.constData(), n);
        digest.addData(piece);
        *size += n;
        lines.feed(piece, each);
    }
    lines.finish(each);
    return true;
}

// The municipalities of the reference list by name (cut to the field) and province.
class Municipalities
{
public:
    struct Entry
    {
        qint64 id;
        QString codice;
        QString prov;
    };
    explicit Municipalities(Database &db)
    {
        for (const ReferenceQueries::Comune &c : ReferenceQueries::comuniByName(db)) {
            QString nome = c.nome.trimmed().left(L::Person.comune.width);
            while (nome.endsWith(QLatin1Char(' ')))
                nome.chop(1);
            m_byName[nome + QLatin1Char('|') + c.prov.trimmed()].push_back({c.id, c.codice.trimmed(), c.prov.trimmed()});
        }
    }
    // The municipality named so in the province: the one of the given cadastral code when there is one.
    const Entry *find(const QString &nome, const QString &prov, const QString &codice = QString()) const
    {
        const auto it = m_byName.find(nome + QLatin1Char('|') + prov);
        if (it == m_byName.end() || it->second.empty())
            return nullptr;
        for (const Entry &e : it->second) {
            if (!codice.isEmpty() && e.codice == codice)
                return &e;
        }
        return &it->second.front();
    }

private:
    std::map<QString, std::vector<Entry>> m_byName;
};

} // namespace

QStringList TransmissionImport::Outcome::summary() const
{
    return {QStringLiteral("Comunicazioni importate: %1").arg(comunicazioni), QStringLiteral("Richieste importate: %1").arg(richieste),
            QStringLiteral("Richiedenti nuovi: %1").arg(richiedentiNuovi),
            QStringLiteral("Richiedenti già in archivio: %1").arg(richiedentiInArchivio), QStringLiteral("Conflitti: %1").arg(conflitti)};
}

TransmissionImport::TransmissionImport(Database &db, const TransmissionReference &reference) : m_db(db), m_reference(reference) {}

QStringList TransmissionImport::filesOf(const QStringList &paths, QStringList *refused)
{
    QStringList out;
    for (const QString &p : paths) {
        if (p.isEmpty()) {
            if (refused)
                *refused << QStringLiteral("Percorso vuoto.");
            continue;
        }
        const QFileInfo info(p);
        if (info.isDir()) {
            QDir dir(p);
            const QStringList names = dir.entryList({QStringLiteral("*.txt"), QStringLiteral("*.TXT")}, QDir::Files,
                                                    QDir::Name | QDir::IgnoreCase);
            for (const QString &n : names)
                out << dir.filePath(n);
        } else if (info.isFile()) {
            out << p;
        } else if (refused) {
            *refused << (info.exists() ? QStringLiteral("\"%1\" non è un file.").arg(fileLabel(p))
                                       : QStringLiteral("Percorso non trovato: \"%1\".").arg(fileLabel(p)));
        }
    }
    out.removeDuplicates();
    return out;
}

TransmissionImport::Outcome TransmissionImport::run(const QStringList &files, const Options &options, const ProblemSink &problems)
{
    try {
        return runSteps(files, options, problems);
    } catch (const Stopped &) {
        Outcome out;
        out.stopped = true;
        return out;
    }
}

TransmissionImport::Outcome TransmissionImport::runSteps(const QStringList &files, const Options &options, const ProblemSink &problems)
{
    Outcome out;
    const auto report = [&options](const QString &step, qint64 done, qint64 total) {
        if (options.progress && !options.progress(step, done, total))
            throw Stopped{};
    };
    // The check's total is guessed from the sizes: a record and its line end.
    qint64 checkTotal = 0;
    for (const QString &path : files)
        checkTotal += QFileInfo(path).size() / (L::RecordLength + 2);
    qint64 checked = 0;

    // What is known of each code met: the register's applicant (id > 0) or a new one, and the data the
    // first record carried, to tell a conflict.
    struct Applicant
    {
        qint64 id = 0;
        size_t block = 0;
        bool conflict = false;
        int firstFile = -1; // where the code was first met; -1 for the register
        qint64 firstRecord = 0;
    };
    const auto where = [&files](int file, qint64 record) {
        return QStringLiteral("%1, record %2").arg(fileLabel(files.at(file))).arg(record);
    };
    struct StringHash
    {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    std::unordered_map<std::string, Applicant, StringHash, std::equal_to<>> applicants;
    ImportQueries::ApplicantByCode byCode(m_db);

    struct FilePlan
    {
        QString path;
        int anno = 0;
        int progressivo = 0;
        QString data; // header date, "YYYY-MM-DD"
        qint64 details = 0;
        bool skip = false;
        QByteArray bytes; // digest of the whole file as checked
        qint64 size = 0;
    };
    QList<FilePlan> plans;
    // Communications met in this import: year and number -> the file, the digest and count of its requests.
    struct Met
    {
        int file = 0;
        QByteArray requests;
        qint64 count = 0;
    };
    std::map<std::pair<int, int>, Met> inImport;

    for (int fileIndex = 0; fileIndex < files.size(); ++fileIndex) {
        const QString &path = files.at(fileIndex);
        FilePlan plan;
        plan.path = path;
        bool existing = false;
        QCryptographicHash digest(QCryptographicHash::Sha1);
        QCryptographicHash whole(WholeFile);
        report(checkStep(), checked, checkTotal);
        const TransmissionFileCheckResult checkedFile = CheckTransmissionFile(
            path, m_reference, [&](const TransmissionProblem &p) { problems(path, p); },
            [&](const TransmissionCheck::Record &r) {
                if (++checked % ProgressEvery == 0)
                    report(checkStep(), checked, checkTotal);
                if (r.type == '0') {
                    plan.anno = int(fieldText(r.line, L::Header.anno).toInt());
                    plan.progressivo = int(fieldText(r.line, L::Header.progressivo).toInt());
                    const QDate d = fieldDate(r.line, L::Header.data);
                    plan.data = d.isValid() ? d.toString(Qt::ISODate) : QString();
                    const QByteArrayView ente = m_reference.enteCodiceFiscale();
                    if (!ente.isEmpty() && trimmedRight(fieldBytes(r.line, L::Header.codiceFiscale)) != ente)
                        out.otherEnte << fileLabel(path);
                    existing = inImport.count({plan.anno, plan.progressivo})
                               || ImportQueries::communicationId(m_db, plan.anno, plan.progressivo).has_value();
                    return;
                }
                if (r.type != '1')
                    return;
                ++plan.details;
                addRequestPart(digest, r.line);
                if (existing)
                    return; // a communication already there: its applicants are not looked at
                const QByteArrayView block = blockOf(r.line);
                const QByteArrayView code = trimmedRight(fieldBytes(r.line, L::DetailCodiceFiscale));
                const size_t hash = blockHash(block);
                auto it = applicants.find(stdView(code));
                if (it == applicants.end()) {
                    Applicant a;
                    a.block = hash;
                    a.firstFile = fileIndex;
                    a.firstRecord = r.number;
                    if (const auto known = byCode.find(QString::fromLatin1(code))) {
                        a.id = known->id;
                        a.firstFile = -1;
                        TransmissionApplicant t;
                        t.tipo = known->tipo;
                        t.cf = known->cf;
                        t.cognome = known->cognome;
                        t.nome = known->nome;
                        t.sesso = known->sesso;
                        t.dnascita = QDate::fromString(known->dnascita, Qt::ISODate);
                        t.denominazione = known->denominazione;
                        if (known->comune)
                            t.comune = TransmissionComune{known->comuneNome, known->comuneProv};
                        a.block = blockHash(Windows1252::encode(ApplicantBlock(&t, nullptr)));
                        ++out.richiedentiInArchivio;
                    } else {
                        ++out.richiedentiNuovi;
                    }
                    it = applicants.emplace(std::string(stdView(code)), a).first;
                }
                Applicant &a = it->second;
                if (a.block != hash && !a.conflict) {
                    a.conflict = true;
                    ++out.conflitti;
                    const QString here = where(fileIndex, r.number);
                    out.conflicts << (a.firstFile < 0 ? QStringLiteral("Codice %1: dati diversi da quelli in archivio (%2); restano "
                                                                       "quelli in archivio")
                                                            .arg(QString::fromLatin1(code), here)
                                                      : QStringLiteral("Codice %1: dati diversi da quelli di %3 (%2); restano quelli di %3")
                                                            .arg(QString::fromLatin1(code), here, where(a.firstFile, a.firstRecord)));
                }
            },
            &whole);
        if (!checkedFile.readable) {
            out.refusals << checkedFile.failure;
            continue;
        }
        plan.bytes = whole.result();
        plan.size = checkedFile.size;
        if (checkedFile.errors > 0) {
            out.refusals << QStringLiteral("Il file \"%1\" contiene %2.")
                                .arg(fileLabel(path))
                                .arg(checkedFile.errors == 1 ? QStringLiteral("un errore")
                                                             : QStringLiteral("%1 errori").arg(checkedFile.errors));
            continue;
        }
        const QByteArray fileDigest = digest.result();
        if (existing) {
            // Same records as the communication already there: nothing to add. Other records: refused.
            const auto met = inImport.find({plan.anno, plan.progressivo});
            if (met != inImport.end()) {
                // Two files of this import: they clash with each other, the register has nothing to do with it.
                const QString first = fileLabel(files.at(met->second.file));
                if (met->second.requests == fileDigest && met->second.count == plan.details) {
                    plan.skip = true;
                    out.skipped << QStringLiteral("Uguale al file \"%1\", saltato: %2").arg(first, fileLabel(path));
                } else {
                    out.refusals << QStringLiteral("I file \"%1\" e \"%2\" contengono la stessa comunicazione n. %3 / %4 con "
                                                   "richieste diverse.")
                                        .arg(first, fileLabel(path))
                                        .arg(plan.progressivo)
                                        .arg(plan.anno);
                }
                plans << plan;
                continue;
            }
            QCryptographicHash registerDigest(QCryptographicHash::Sha1);
            qint64 theirCount = 0;
            if (const std::optional<qint64> id = ImportQueries::communicationId(m_db, plan.anno, plan.progressivo)) {
                ForEachTransmissionDetail(m_db, *id, plan.progressivo, [&](const TransmissionDetailRow &row) {
                    ++theirCount;
                    // A record the file cannot hold counts as Windows1252::encode() gives it.
                    addRequestPart(registerDigest, row.line.isEmpty() ? Windows1252::encode(row.record()) : row.line.chopped(2));
                    return true;
                });
            }
            if (registerDigest.result() == fileDigest && theirCount == plan.details) {
                plan.skip = true;
                out.skipped << QStringLiteral("Già in archivio con le stesse richieste, saltato: %1").arg(fileLabel(path));
            } else {
                out.refusals << QStringLiteral("La comunicazione n. %1 / %2 è già in archivio con altre richieste: %3")
                                    .arg(plan.progressivo)
                                    .arg(plan.anno)
                                    .arg(fileLabel(path));
            }
        } else {
            inImport[{plan.anno, plan.progressivo}] = {fileIndex, fileDigest, plan.details};
            ++out.comunicazioni;
            out.richieste += plan.details;
        }
        plans << plan;
    }
    if (files.isEmpty())
        out.refusals << QStringLiteral("Nessun file da importare.");
    if (out.refused() || options.prova)
        return out;

    // Everything in one transaction: a failure anywhere leaves the register as it was.
    const Municipalities comuni(m_db);
    // Many rows enter faster into bare tables: their indexes are built again, sorted, at the end.
    IndexQueries::BulkWrite work(m_db, out.richieste + out.richiedentiNuovi >= BulkRows);
    ImportQueries::CommunicationInserter communications(m_db);
    ImportQueries::RequestInserter requests(m_db);
    ApplicantQueries::ApplicantInserter newApplicants(m_db);
    qint64 written = 0;
    report(writeStep(), written, out.richieste);
    for (const FilePlan &plan : std::as_const(plans)) {
        if (plan.skip)
            continue;
        const qint64 denuncia = communications.insert(plan.anno, plan.progressivo, Communications::description(plan.progressivo, plan.anno),
                                                      plan.data, options.stato,
                                                      QDir::toNativeSeparators(QFileInfo(plan.path).absoluteFilePath()));
        ImportQueries::RequestInserter::Row row;
        row.denuncia = denuncia;
        row.dataCreazione = plan.data.isEmpty() ? QVariant() : QVariant(plan.data);
        // The file is read again to be written: it must be, byte for byte, the one checked. Until that is
        // known at its end, a line that the check cannot have let through is only counted, never written.
        QCryptographicHash whole(WholeFile);
        qint64 size = 0, details = 0;
        bool unexpected = false;
        const bool read = forEachLine(plan.path, whole, &size, [&](QByteArrayView line) {
            if (line[0] != '1')
                return;
            ++details;
            const QByteArrayView code = trimmedRight(fieldBytes(line, L::DetailCodiceFiscale));
            const auto found = applicants.find(stdView(code));
            if (found == applicants.end() || details > plan.details) {
                unexpected = true;
                return;
            }
            Applicant &a = found->second;
            if (a.id == 0) {
                const bool person = isPersonDetail(line);
                const L::DetailFields &f = person ? L::Person : L::Company;
                ApplicantQueries::ApplicantInserter::Row n;
                n.cf = QString::fromLatin1(code);
                const QString prov = fieldText(line, f.provincia);
                if (person) {
                    n.tipo = QStringLiteral("P");
                    n.cognome = fieldText(line, f.cognome);
                    n.nome = fieldText(line, f.nome);
                    n.sesso = fieldText(line, f.sesso);
                    n.dnascita = isoOrNull(fieldDate(line, f.dataNascita));
                    const QString belfiore = CodiceFiscaleWithoutOmocodia(QString::fromLatin1(code)).mid(11, 4);
                    if (const auto *c = comuni.find(fieldText(line, f.comune), prov, belfiore)) {
                        n.idComune = c->id;
                        n.belfiore = c->codice;
                        n.prov = c->prov;
                    }
                } else {
                    n.tipo = QStringLiteral("A");
                    n.denominazione = fieldText(line, f.denominazione);
                    if (const auto *c = comuni.find(fieldText(line, f.comune), prov)) {
                        n.idComuneSede = c->id;
                        n.belfiore = c->codice;
                        n.provSede = c->prov;
                    }
                }
                a.id = newApplicants.insert(n);
            }
            row.richiedente = a.id;
            row.codice = fieldText(line, L::DetailCodice);
            QByteArrayView numero = fieldBytes(line, L::DetailNumero);
            while (!numero.isEmpty() && numero[0] == '0')
                numero = numero.sliced(1);
            row.numero = numero.isEmpty() ? QVariant() : QVariant(QString::fromLatin1(numero));
            row.dataInizio = isoOrNull(fieldDate(line, L::DetailDataInizio));
            row.dataFine = isoOrNull(fieldDate(line, L::DetailDataFine));
            requests.insert(row);
            if (++written % ProgressEvery == 0)
                report(writeStep(), written, out.richieste);
        });
        if (!read) {
            out.refusals << QStringLiteral("Impossibile leggere il file \"%1\".").arg(fileLabel(plan.path));
            return out;
        }
        if (unexpected || details != plan.details || size != plan.size || whole.result() != plan.bytes) {
            // Replaced or changed since the check (a copy still arriving, or on purpose): what was read
            // now was never checked. The transaction goes back with everything written so far.
            out.refusals << QStringLiteral("Il file \"%1\" è cambiato dopo la verifica.").arg(fileLabel(plan.path));
            return out;
        }
        report(writeStep(), written, out.richieste);
    }
    work.restoreIndexes();
    // Building the indexes again takes a while with many rows: a stop asked meanwhile still counts.
    report(writeStep(), written, out.richieste);
    work.commit();
    out.written = true;
    return out;
}

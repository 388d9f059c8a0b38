#include "communications/TransmissionImport.h"

#include "applicants/CodiceFiscale.h"
#include "base/Windows1252.h"
#include "communications/Communications.h"
#include "communications/TransmissionFileCheck.h"
#include "communications/TransmissionRows.h"
#include "data/Database.h"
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
    return QDir::toNativeSeparators(path);
}

// Reads a file line by line in pieces; each line without its CR LF.
template <typename Visit>
bool forEachLine(const QString &path, Visit visit)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    QByteArray pending;
    for (;;) {
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        QByteArrayView chunk(buffer.constData(), n);
        qsizetype from = 0;
        for (qsizetype lf = chunk.indexOf('\n'); lf >= 0; lf = chunk.indexOf('\n', from)) {
            QByteArrayView line = chunk.sliced(from, lf - from);
            if (!pending.isEmpty()) {
                pending.append(line);
                line = pending;
            }
            if (line.endsWith('\r'))
                line.chop(1);
            visit(line);
            pending.clear();
            from = lf + 1;
        }
        pending.append(chunk.sliced(from));
    }
    if (!pending.isEmpty())
        visit(QByteArrayView(pending));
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

QStringList TransmissionImport::filesOf(const QStringList &paths, QStringList *missing)
{
    QStringList out;
    for (const QString &p : paths) {
        const QFileInfo info(p);
        if (info.isDir()) {
            QDir dir(p);
            const QStringList names = dir.entryList({QStringLiteral("*.txt"), QStringLiteral("*.TXT")}, QDir::Files,
                                                    QDir::Name | QDir::IgnoreCase);
            for (const QString &n : names)
                out << dir.filePath(n);
        } else if (info.isFile()) {
            out << p;
        } else if (missing) {
            *missing << p;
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
    };
    QList<FilePlan> plans;
    // Communications met in this import: year and number -> the digest and count of their records.
    std::map<std::pair<int, int>, std::pair<QByteArray, qint64>> inImport;

    for (int fileIndex = 0; fileIndex < files.size(); ++fileIndex) {
        const QString &path = files.at(fileIndex);
        FilePlan plan;
        plan.path = path;
        bool existing = false;
        QCryptographicHash digest(QCryptographicHash::Sha1);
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
                    existing = inImport.count({plan.anno, plan.progressivo})
                               || ImportQueries::communicationId(m_db, plan.anno, plan.progressivo).has_value();
                    return;
                }
                if (r.type != '1')
                    return;
                ++plan.details;
                digest.addData(r.line);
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
            });
        if (!checkedFile.readable) {
            out.refusals << QStringLiteral("Impossibile leggere il file \"%1\".").arg(fileLabel(path));
            continue;
        }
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
            QByteArray theirs;
            qint64 theirCount = 0;
            const auto met = inImport.find({plan.anno, plan.progressivo});
            if (met != inImport.end()) {
                theirs = met->second.first;
                theirCount = met->second.second;
            } else {
                QCryptographicHash registerDigest(QCryptographicHash::Sha1);
                const qint64 id = *ImportQueries::communicationId(m_db, plan.anno, plan.progressivo);
                ForEachTransmissionDetail(m_db, id, plan.progressivo, [&](const TransmissionDetailRow &row) {
                    ++theirCount;
                    registerDigest.addData(Windows1252::encode(row.record));
                    return true;
                });
                theirs = registerDigest.result();
            }
            if (theirs == fileDigest && theirCount == plan.details) {
                plan.skip = true;
                out.skipped << fileLabel(path);
            } else {
                out.refusals << QStringLiteral("La comunicazione n. %1 / %2 è già in archivio con altre richieste: %3")
                                    .arg(plan.progressivo)
                                    .arg(plan.anno)
                                    .arg(fileLabel(path));
            }
        } else {
            inImport[{plan.anno, plan.progressivo}] = {fileDigest, plan.details};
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
    Transaction work(m_db.connection());
    // Many rows enter faster into bare tables: their indexes are built again, sorted, at the end.
    QList<IndexQueries::Dropped> indexes;
    if (out.richieste + out.richiedentiNuovi >= BulkRows)
        indexes = IndexQueries::dropIndexes(m_db, {QStringLiteral("RICHIEDENTI"), QStringLiteral("RICHIESTE")});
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
        const bool read = forEachLine(plan.path, [&](QByteArrayView line) {
            if (line.size() != L::RecordLength || line[0] != '1')
                return;
            const QByteArrayView code = trimmedRight(fieldBytes(line, L::DetailCodiceFiscale));
            Applicant &a = applicants.find(stdView(code))->second;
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
        report(writeStep(), written, out.richieste);
    }
    IndexQueries::restoreIndexes(m_db, indexes);
    // Building the indexes again takes a while with many rows: a stop asked meanwhile still counts.
    report(writeStep(), written, out.richieste);
    work.commit();
    out.written = true;
    return out;
}

/*
 * Fills the register with invented data for demonstrations. generate checks the reference tables,
 * then inside one bulk-write transaction appends a new open communication and calls fill, which
 * inserts random applicants and then random requests tied to that communication. All draws come
 * from one generator seeded by the options, so the same seed on the same reference data repeats
 * the register. Any failure refreshes the communications cursor and rethrows; success moves the
 * requests cursor to its first row.
 */
#include "communications/DemoRegister.h"

#include "applicants/CodiceFiscale.h"
#include "base/TextRules.h"
#include "communications/Communications.h"
#include "data/Tdm.h"
#include "data/queries/ApplicantQueries.h"
#include "data/queries/CommunicationQueries.h"
#include "data/queries/IndexQueries.h"
#include "data/queries/ReferenceQueries.h"

#include <QRandomGenerator>

namespace {

const char *const Cognomi[] = {
    "ROSSI",      "RUSSO",    "FERRARI",      "ESPOSITO",  "BIANCHI",    "ROMANO",     "COLOMBO",   "RICCI",      "MARINO",    "GRECO",
    "BRUNO",      "GALLO",    "CONTI",        "DE LUCA",   "MANCINI",    "COSTA",      "GIORDANO",  "RIZZO",      "LOMBARDI",  "MORETTI",
    "BARBIERI",   "FONTANA",  "SANTORO",      "MARIANI",   "RINALDI",    "CARUSO",     "FERRARA",   "GALLI",      "MARTINI",   "LEONE",
    "LONGO",      "GENTILE",  "MARTINELLI",   "VITALE",    "LOMBARDO",   "SERRA",      "COPPOLA",   "DE SANTIS",  "D'ANGELO",  "MARCHETTI",
    "PARISI",     "VILLA",    "CONTE",        "FERRARO",   "FERRI",      "FABBRI",     "BIANCO",    "MARINI",     "GRASSO",    "VALENTINI",
    "MESSINA",    "SALA",     "DE ANGELIS",   "GATTI",     "PELLEGRINI", "PALUMBO",    "SANNA",     "FARINA",     "RIZZI",     "MONTI",
    "CATTANEO",   "MORELLI",  "AMATO",        "SILVESTRI", "MAZZA",      "TESTA",      "GRASSI",    "PELLEGRINO", "CARBONE",   "GIULIANI",
    "BENEDETTI",  "BARONE",   "ROSSETTI",     "CAPUTO",    "MONTANARI",  "GUERRA",     "PALMIERI",  "BERNARDI",   "MARTINO",   "FIORE",
    "DE ROSA",    "FERRANTE", "BRUNI",        "ORLANDO",   "D'AMICO",    "BASILE",     "NERI",      "BATTAGLIA",  "SARTORI",   "GUIDI",
    "CARTA",      "DONATI",   "SORRENTINO",   "MELE",      "CASTELLI",   "PAGANO",     "ORLANDI",   "FUMAGALLI",  "MILANI",    "CIRILLO",
    "FERRETTI",   "BELLINI",  "D'ALESSANDRO", "RUGGIERO",  "MAZZOLA",    "LEONARDI",   "SANTINI",   "PIRAS",      "BRAMBILLA", "MARCHI",
    "POZZI",      "CASALE",   "VENTURA",      "RIVA",      "GIACOMELLI", "FARINELLI",  "BONETTI",   "LUCCHESI",   "POLI",      "ZANETTI",
    "BORTOLOTTI", "DAL MASO", "DELL'ORTO",    "LO PRESTI", "LA ROSA",    "DI STEFANO", "DI PIETRO", "DE SIMONE",  "PAGANI",    "FALCO",
    "NOVELLI",    "BONI",     "BO",           "LI",        "FO",         "PIÙ",        "NICOLÒ",    "MORÈ",       "SAVOIA",    "ZANI",
    "SCOTTI",     "VIOLA",    "MARRA",        "TOSI",      "CALABRESE",  "BELLUCCI",   "ALBANESE",  "GRILLO",     "CAPPELLI",  "PEZZOLI",
    "ROTA",       "BOSCHI",   "SPINELLI",
};

const char *const NomiM[] = {
    "GIUSEPPE",  "GIOVANNI", "ANTONIO", "MARIO",    "LUIGI",    "FRANCESCO", "ANGELO",     "VINCENZO",   "PIETRO",
    "SALVATORE", "CARLO",    "FRANCO",  "DOMENICO", "BRUNO",    "PAOLO",     "MICHELE",    "GIORGIO",    "ALDO",
    "SERGIO",    "LUCIANO",  "MARCO",   "ANDREA",   "ROBERTO",  "STEFANO",   "ALESSANDRO", "LUCA",       "MASSIMO",
    "FABIO",     "MAURIZIO", "DAVIDE",  "MATTEO",   "LORENZO",  "SIMONE",    "RICCARDO",   "GIANFRANCO", "NICOLA",
    "ENRICO",    "FEDERICO", "CLAUDIO", "ALBERTO",  "GIACOMO",  "EMANUELE",  "DANIELE",    "FILIPPO",    "TOMMASO",
    "GABRIELE",  "LEONARDO", "DIEGO",   "EDOARDO",  "RAFFAELE", "UMBERTO",   "GIANLUCA",   "CRISTIAN",   "MATTIA",
    "SAMUELE",   "PIERO",    "GINO",    "NICCOLÒ",  "NOÈ",      "IVO",       "UGO",        "GIAN MARIA", "PIER PAOLO",
    "ELIA",      "OSCAR",    "RENATO",  "ERNESTO",  "GUIDO",    "ARMANDO",   "SILVIO",     "VITTORIO",   "ETTORE",
};

const char *const NomiF[] = {
    "MARIA",    "ANNA",      "GIUSEPPINA",   "ROSA",       "ANGELA", "GIOVANNA", "TERESA",    "LUCIA",     "CARMELA",
    "CATERINA", "FRANCESCA", "ANNAMARIA",    "ANTONIETTA", "CARLA",  "ELENA",    "CONCETTA",  "RITA",      "MARGHERITA",
    "FRANCA",   "PAOLA",     "LAURA",        "GIULIA",     "SARA",   "CHIARA",   "FEDERICA",  "VALENTINA", "SILVIA",
    "ELISA",    "MARTINA",   "ALESSANDRA",   "SIMONA",     "MONICA", "BARBARA",  "CRISTINA",  "ROBERTA",   "DANIELA",
    "PATRIZIA", "GIORGIA",   "SOFIA",        "AURORA",     "ALICE",  "GINEVRA",  "EMMA",      "GRETA",     "BEATRICE",
    "NOEMI",    "IRENE",     "ILARIA",       "ELEONORA",   "SERENA", "VERONICA", "MANUELA",   "LUISA",     "ADA",
    "EVA",      "IDA",       "MARIA GRAZIA", "ANNA MARIA", "ZOE",    "AGNESE",   "NICOLETTA", "LUCREZIA",
};

const char *const Attivita[] = {
    "COSTRUZIONI",   "IMPIANTI ELETTRICI", "TRASPORTI",   "ALIMENTARI", "SERVIZI",     "EDILIZIA",    "COMMERCIO", "RISTORAZIONE",
    "AUTOTRASPORTI", "IMMOBILIARE",        "ARREDAMENTI", "AGRICOLA",   "TURISMO",     "CONSULENZE",  "CALZATURE", "TESSUTI",
    "AUTOFFICINA",   "PANIFICIO",          "FARMACIA",    "FERRAMENTA", "INFORMATICA", "PUBBLICITA'",
};

const char *const Forme[] = {"S.R.L.", "S.P.A.", "S.N.C.", "S.A.S.", "& C. S.N.C.", "S.R.L.S.", "SOCIETA' COOPERATIVA"};

// Draws one entry uniformly from a fixed array, with the bound taken from the array's own size N.
template <typename T, std::size_t N>
QString pick(QRandomGenerator &rng, const T (&list)[N])
{
    // The entries are UTF-8 literals, some with accented letters, so they are decoded rather than
    // read as Latin-1.
    return QString::fromUtf8(list[rng.bounded(int(N))]);
}

QString company(QRandomGenerator &rng)
{
    // Cases 0, 1 and 2 each come up about one time in ten, and the surname-activity-form pattern
    // takes the other seven.
    switch (rng.bounded(10)) {
    case 0: return QStringLiteral("ASSOCIAZIONE CULTURALE ") + pick(rng, Cognomi);
    case 1: return QStringLiteral("BAR ") + pick(rng, NomiM).left(20) + QStringLiteral(" DI ") + pick(rng, Cognomi);
    case 2: return QStringLiteral("PARROCCHIA DI SAN ") + pick(rng, NomiM);
    default: {
        QString s = pick(rng, Cognomi) + QLatin1Char(' ') + pick(rng, Attivita) + QLatin1Char(' ') + pick(rng, Forme);
        // Surname, activity and form can together exceed the length the result is cut to, so the
        // name is truncated to 50 characters.
        return s.left(50);
    }
    }
}

QString isoDay(const QDate &d)
{
    return d.toString(Qt::ISODate);
}

// The applicants, then the requests of the communication on which data.ttDENUNCE stands (the one
// just appended).
void fill(Tdm &data, const DemoRegister::Options &options, QRandomGenerator &rng, const QList<ReferenceQueries::ComuneCode> &comuni,
          const QStringList &codici, DemoRegister::Result *result)
{
    // The cursor stands on the communication NewCommunication just appended, so its key ties every
    // request inserted below to it.
    const qint64 idDenuncia = data.ttDENUNCE->key();
    const int progressivo = int(data.ttDENUNCE->integer(QStringLiteral("PROGRESSIVO")));

    qint64 firstId = 0, lastId = 0;
    {
        // No two companies share a partita IVA, nor with one of the register: a number drawn again
        // gives way to the next free one.
        QSet<QString> taken = ApplicantQueries::companyCodes(data.Database1);
        ApplicantQueries::ApplicantInserter ins(data.Database1, InsertMode::Bulk);
        const QDate oldest(1935, 1, 1);
        // Birth dates are drawn as a day offset from the oldest date, so span is the number of
        // days up to the upper bound.
        const int span = int(oldest.daysTo(QDate(2003, 12, 31)));
        for (int i = 0; i < options.richiedenti; ++i) {
            const ReferenceQueries::ComuneCode &comune = comuni[rng.bounded(quint32(comuni.size()))];
            ApplicantQueries::ApplicantInserter::Row row;
            // About one applicant in five is a company with tipo "A"; the rest are persons with
            // tipo "P".
            if (rng.bounded(5) == 0) {
                row.tipo = QStringLiteral("A");
                quint32 matricola = rng.bounded(1u, 10000000u);
                const int ufficio = int(rng.bounded(1, 122));
                QString code = DemoRegister::partitaIva(matricola, ufficio);
                while (taken.contains(code)) {
                    // Steps to the next matricola and wraps from 9999999 to 1, so the value stays
                    // in the range drawn above, for example 5 becomes 6 and 9999999 becomes 1.
                    matricola = matricola % 9999999 + 1;
                    code = DemoRegister::partitaIva(matricola, ufficio);
                }
                taken.insert(code);
                row.cf = code;
                row.denominazione = company(rng);
                row.idComuneSede = comune.id;
                row.belfiore = comune.codice;
                row.provSede = comune.prov;
            } else {
                const bool male = rng.bounded(2) == 0;
                const QString cognome = pick(rng, Cognomi);
                const QString nome = male ? pick(rng, NomiM) : pick(rng, NomiF);
                const QString sesso = male ? QStringLiteral("M") : QStringLiteral("F");
                const QDate nascita = oldest.addDays(rng.bounded(span));
                row.tipo = QStringLiteral("P");
                // The codice fiscale is computed from the drawn name, sex, birth date (as
                // dd/MM/yy) and comune code, so it matches the person's stored fields.
                row.cf = ComputeCodiceFiscale(cognome, nome, sesso, nascita.toString(QStringLiteral("dd/MM/yy")), comune.codice);
                row.cognome = cognome;
                row.nome = nome;
                row.sesso = sesso;
                row.dnascita = isoDay(nascita);
                row.idComune = comune.id;
                row.belfiore = comune.codice;
                row.prov = comune.prov;
            }
            lastId = ins.insert(row);
            // Remembers the first inserted id so requests can draw applicants from the range
            // between the first and last ids.
            if (i == 0)
                firstId = lastId;
        }
    }

    {
        CommunicationQueries::RequestInserter ins(data.Database1, InsertMode::Bulk);
        const QDate yearStart(options.anno, 1, 1);
        const int days = yearStart.daysInYear();
        for (int i = 0; i < options.richieste; ++i) {
            // Draws an id between firstId and lastId, both included; with ids 100 and 104 the
            // bound is 5, so the result is 100 to 104.
            const qint64 applicant = firstId + qint64(rng.bounded(quint32(lastId - firstId + 1)));
            const QDate inizio = yearStart.addDays(rng.bounded(days));
            // A request lasts one to nine whole years, ending the day before the anniversary; a
            // start of 10 March with 3 years ends on 9 March three years later.
            const QDate fine = inizio.addYears(1 + int(rng.bounded(9))).addDays(-1);
            // The creation date falls 0 to 29 days after the start but is capped at the year's
            // last day, so a start on 20 December never produces a creation date in the next year.
            const QDate creazione = std::min(inizio.addDays(rng.bounded(30)), yearStart.addDays(days - 1));
            ins.insert({applicant, isoDay(inizio), isoDay(fine), isoDay(creazione), idDenuncia,
                        codici.at(int(rng.bounded(quint32(codici.size())))), QString::number(rng.bounded(1u, 1000000u))});
        }
    }
    // The result is written only after both inserts ran, and only when the caller asked for one.
    if (result)
        *result = {options.anno, progressivo, idDenuncia};
}

} // namespace

// Builds an 11-digit company code: a 7-digit zero-padded matricola, a 3-digit zero-padded ufficio,
// then the numeric check digit of those ten digits. For example, matricola 42 and ufficio 7 give
// the body 0000042007 followed by its check digit.
QString DemoRegister::partitaIva(quint32 matricola, int ufficio)
{
    // The modulo operations keep each part to its width, so a larger value never makes the code
    // longer.
    const QString body =
        QStringLiteral("%1%2").arg(matricola % 10000000, 7, 10, QLatin1Char('0')).arg(ufficio % 1000, 3, 10, QLatin1Char('0'));
    return body + QString::number(numericFiscalCodeCheckDigit(body));
}

bool DemoRegister::generate(Tdm &data, const Options &options, Result *result)
{
    Database &db = data.Database1;
    // Every random draw in the run comes from this one seeded generator, so the order of the draws
    // fixes the data that is produced.
    QRandomGenerator rng(options.seed);

    const QList<ReferenceQueries::ComuneCode> comuni = ReferenceQueries::comuneCodes(db);
    // These checks run before the transaction and before any row is written, so a bad request
    // fails with nothing changed.
    if (comuni.empty() && options.richiedenti > 0)
        throw DataError(QStringLiteral("L'archivio dei comuni è vuoto."));
    // Requests pick their applicant from those generated in the same run, so they need at least
    // one applicant.
    if (options.richieste > 0 && options.richiedenti <= 0)
        throw DataError(QStringLiteral("Le richieste hanno bisogno di almeno un richiedente."));
    const QStringList codici = ReferenceQueries::provvedimentoCodes(db);
    if (codici.isEmpty() && options.richieste > 0)
        throw DataError(QStringLiteral("L'archivio dei provvedimenti è vuoto."));

    try {
        // The whole generation in one transaction. Many rows enter faster into bare tables: their indexes
        // are built again, sorted, at the end.
        IndexQueries::BulkWrite work(db, options.richiedenti + options.richieste >= BulkRows);
        // NewCommunication refuses while the year has an open communication; the run then returns
        // false before fill and commit, so nothing is generated.
        if (!Communications::NewCommunication(data, options.anno))
            return false;
        fill(data, options, rng, comuni, codici, result);
        work.commit();
    } catch (...) {
        // The cursors may stand on rows that the rollback took away.
        if (data.ttDENUNCE->isOpen())
            data.ttDENUNCE->refresh();
        throw;
    }
    // After success the requests cursor is moved to its first row.
    if (data.ttRICHIESTE->isOpen())
        data.ttRICHIESTE->first();
    return true;
}

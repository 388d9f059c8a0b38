/*
 * Tests the check of transmission files, whose records are 200 characters each ended by CR LF: a
 * header of type "0", details of type "1" and a trailer of type "9". The helpers build a sound
 * file with the program's own record writers, damage it by 1-based record and column through `put`
 * or directly in its bytes, and run `TransmissionCheck`. The check reports each problem through a
 * callback as a record, a first and last column, and a severity. Every check runs against the same
 * small `TransmissionReference` of municipalities and provision codes. Also covered are the
 * municipality lookup, the line splitter's bounded memory, the absence of control characters in
 * problem texts, and the codice fiscale and partita IVA helpers.
 */
#include "applicants/CodiceFiscale.h"
#include "base/TextRules.h"
#include "communications/TransmissionCheck.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <tuple>

namespace {

using Severity = TransmissionProblem::Severity;

const TransmissionReference &reference()
{
    // Built once and shared by all checks. Code A001 appears under two names, and the company in
    // `soundRecords` uses the former one, which the check must still accept. The second list holds
    // the provision codes accepted in a detail.
    static const TransmissionReference r({{"H501", "ROMA", "RM"},
                                          {"C277", "CASTELVECCHIO DI SANTA MARIA MAGGIORE", "IM"},
                                          {"A001", "ABANO BAGNI", "PD"}, // a former name
                                          {"A001", "ABANO TERME", "PD"}},
                                         {"01", "07"});
    return r;
}

TDatiEnte ente()
{
    // The public body's data, written into both the header and the trailer by
    // `HeaderTrailerRecord`.
    TDatiEnte e;
    e.CodiceFiscale = "02438750586";
    e.Denominazione = "COMUNE DI PROVA";
    e.Citta = "ROMA";
    e.Provincia = "RM";
    e.Indirizzo = "PIAZZA DEL CAMPIDOGLIO 1";
    e.Cap = "00186";
    return e;
}

TransmissionApplicant person(const QString &cognome, const QString &nome, const QString &sesso, const QDate &nascita,
                             const QString &belfiore, const QString &comune, const QString &prov)
{
    TransmissionApplicant p;
    p.tipo = "P";
    p.cognome = cognome;
    p.nome = nome;
    p.sesso = sesso;
    p.dnascita = nascita;
    // The code is computed from the same birth data written into the record, so a sound detail's
    // code agrees with its surname, name, sex, date and place.
    p.cf = ComputeCodiceFiscale(cognome, nome, sesso, nascita.toString("dd/MM/yy"), belfiore);
    p.comune = TransmissionComune{comune, prov};
    return p;
}

// Header, three details (a person born in Rome, a company whose seat has a former name, a person whose
// birth municipality is cut to 35 characters) and the trailer, as the program's own writer makes them.
QStringList soundRecords()
{
    const TransmissionHeader h{2008, 3, 3, QDate(2008, 2, 29)};
    TransmissionApplicant company;
    company.tipo = "A";
    company.cf = "02438750586";
    company.denominazione = "ALFA COSTRUZIONI S.R.L.";
    company.comune = TransmissionComune{"ABANO BAGNI", "PD"};
    const TransmissionApplicant rossi = person("ROSSI", "MARIO", "M", QDate(1971, 3, 5), "H501", "ROMA", "RM");
    const TransmissionApplicant verdi = person("VERDI", "ANNA", "F", QDate(1980, 12, 31), "C277", "CASTELVECCHIO DI SANTA MARIA MAGGIORE",
                                               "IM");
    // Receives any problem the writer meets; all three details share it and the tests never read
    // it.
    QString problem;
    return {HeaderTrailerRecord('0', ente(), h),
            DetailRecord(&rossi, {"01", "123", QDate(2008, 1, 15), QDate(2010, 1, 14)}, 3, 0, &problem),
            DetailRecord(&company, {"07", "4567", QDate(2008, 2, 1), QDate(2008, 2, 1)}, 3, 1, &problem),
            DetailRecord(&verdi, {"01", "89", QDate(2008, 2, 10), QDate(2009, 2, 9)}, 3, 2, &problem), HeaderTrailerRecord('9', ente(), h)};
}

// Every record, the last one included, gets CR LF, so each line takes 202 bytes. The byte cases
// below rely on this: byte 202 + 29 is column 30 of record 2.
QByteArray fileOf(const QStringList &records)
{
    QByteArray out;
    for (const QString &r : records)
        out += r.toLatin1() + "\r\n";
    return out;
}

using Found = std::set<std::tuple<qint64, int, int, Severity>>;

struct Outcome
{
    // A set, so comparisons ignore the order in which problems are reported.
    Found found;
    QStringList texts;
};

Outcome check(const QByteArray &bytes, int piece = 0)
{
    Outcome o;
    TransmissionCheck c(reference(), [&](const TransmissionProblem &p) {
        o.found.insert({p.record, p.firstColumn, p.lastColumn, p.severity});
        o.texts << QStringLiteral("%1:%2-%3: %4: %5").arg(p.record).arg(p.firstColumn).arg(p.lastColumn).arg(p.severityText(), p.text());
    });
    // Feeds the whole buffer at once, or in slices of `piece` bytes with a shorter last slice. The
    // sound file of 1010 bytes fed in pieces of 202 arrives as exactly five slices.
    if (piece <= 0) {
        c.feed(bytes);
    } else {
        for (qsizetype i = 0; i < bytes.size(); i += piece)
            c.feed(QByteArrayView(bytes).sliced(i, std::min<qsizetype>(piece, bytes.size() - i)));
    }
    // End-of-input problems, such as a missing trailer or a missing final line end, are only known
    // here.
    c.finish();
    return o;
}

// Writes `text` over the record (from 1) starting at the column (from 1).
void put(QStringList &records, int record, int column, const QString &text)
{
    // Overwrites in place without changing the record's length, as long as the text fits inside
    // the record.
    records[record - 1].replace(column - 1, text.size(), text);
}

// Thousands of municipalities, provinces of one, two and three letters, one place under two codes and
// a name that only another province has: each is found under its own name and province, nothing else.
TEST(TransmissionReference, FindsEachMunicipalityByNameAndProvince)
{
    const char *provinces[] = {"AB", "ABC", "A"};
    QList<ReferenceComune> list;
    // Codes C0000 to C2999, with provinces taken in turn from the three above by `i % 3`.
    for (int i = 0; i < 3000; ++i)
        list.append({QString("C%1").arg(i, 4, 10, QChar('0')), QString("PAESE %1").arg(i), provinces[i % 3]});
    list.append({"H501", "ROMA", "RM"});
    list.append({"H502", "ROMA", "RM"});
    list.append({"H503", "ROMA", "RMA"});
    const TransmissionReference r(list, {});

    for (int i = 0; i < 3000; ++i) {
        const std::string nome = QString("PAESE %1").arg(i).toStdString(), code = QString("C%1").arg(i, 4, 10, QChar('0')).toStdString();
        const MunicipalityCodes found = r.codesOf(nome, provinces[i % 3]);
        ASSERT_TRUE(found) << i;
        EXPECT_EQ(found.front(), code);
        // The same name under the next province in the rotation must not be found.
        EXPECT_FALSE(r.codesOf(nome, provinces[(i + 1) % 3])) << i;
    }
    const MunicipalityCodes roma = r.codesOf("ROMA", "RM");
    ASSERT_TRUE(roma);
    // ROMA/RM is known under two codes: the first one listed comes first and the second is also
    // held. ROMA/RMA stays separate.
    EXPECT_EQ(roma.front(), "H501");
    EXPECT_TRUE(roma.contains("H502"));
    EXPECT_FALSE(roma.contains("H503"));
    EXPECT_EQ(r.codesOf("ROMA", "RMA").front(), "H503");
    // Near misses: name or province shortened or lengthened, an added character, an empty name,
    // and a number past the list.
    for (const auto &[nome, prov] : {std::pair{"ROM", "ARM"}, {"ROMA|", "RM"}, {"ROMA", "R"}, {"", "RM"}, {"PAESE 3000", "AB"}})
        EXPECT_FALSE(r.codesOf(nome, prov)) << nome << "|" << prov;

    for (const char *known : {"A", "AB", "ABC", "RM", "RMA"})
        EXPECT_TRUE(r.knownProvince(known)) << known;
    // Provinces are matched exactly: case and a trailing space both matter, and an empty province
    // is unknown.
    for (const char *unknown : {"", "B", "AC", "RMX", "ab", "AB "})
        EXPECT_FALSE(r.knownProvince(unknown)) << unknown;
}

TEST(TransmissionCheck, SoundFileOfTheWriterReportsNothing)
{
    const QByteArray file = fileOf(soundRecords());
    // Pieces of 1 byte, of a size that cuts records at odd places, of exactly one line, and larger
    // than the whole file must all give the same result.
    for (int piece : {0, 1, 7, 202, 4096}) {
        const Outcome o = check(file, piece);
        EXPECT_TRUE(o.found.empty()) << piece << ": " << o.texts.join('\n').toStdString();
    }
}

TEST(TransmissionCheck, DamagedRecordsAreReportedWhereTheyAre)
{
    const Severity E = Severity::Errore, W = Severity::Avviso;
    struct Case
    {
        const char *what;
        std::function<void(QStringList &)> damage;
        Found expected;
        std::function<void(QByteArray &)> damageBytes = {};
    };
    // Expected problems are (record, first column, last column, severity), with columns counted
    // from 1. Damaging only the header's check digit at column 12 also flags columns 2 to 12 of
    // the trailer. Turning record 4 into type "5" flags its type, and it also flags the trailer's
    // count at 152 to 158, because only two details remain.
    const Case cases[] = {
        {"ente's code with a wrong check digit, header only", [](QStringList &r) { put(r, 1, 12, "7"); }, {{1, 2, 12, E}, {5, 2, 12, E}}},
        {"a record one character short", [](QStringList &r) { r[1].chop(1); }, {{2, 1, 199, E}}},
        {"a record one character long", [](QStringList &r) { r[1] += "X"; }, {{2, 1, 201, E}}},
        {"unknown record type", [](QStringList &r) { put(r, 4, 1, "5"); }, {{4, 1, 1, E}, {5, 152, 158, E}}},
        {"fixed \"03\"", [](QStringList &r) { put(r, 1, 150, "04"); }, {{1, 150, 151, E}}},
        {"fixed \"CC\" and \"O\" of the trailer",
         [](QStringList &r) { put(r, 5, 163, "CD"), put(r, 5, 180, "0"); },
         {{5, 163, 164, E}, {5, 180, 180, E}}},
        {"filler not blank", [](QStringList &r) { put(r, 3, 170, "X"); }, {{3, 162, 200, E}}},
        {"trailer's year differs from the header's", [](QStringList &r) { put(r, 5, 159, "2009"); }, {{5, 159, 162, E}}},
        {"trailer's denomination differs", [](QStringList &r) { put(r, 5, 13, "X"); }, {{5, 13, 72, E}}},
        {"trailer's date differs: a warning", [](QStringList &r) { put(r, 5, 172, "01032008"); }, {{5, 172, 179, W}}},
        {"trailer's count", [](QStringList &r) { put(r, 5, 152, "0000004"); }, {{5, 152, 158, E}}},
        {"trailer's count with a letter", [](QStringList &r) { put(r, 5, 152, "00000X3"); }, {{5, 152, 158, E}}},
        {"trailer's count blank", [](QStringList &r) { put(r, 5, 152, "       "); }, {{5, 152, 158, E}}},
        {"start date on 30/12/1899, which the writer would turn into blanks",
         [](QStringList &r) { put(r, 2, 133, "30121899"); },
         {{2, 133, 140, E}}},
        {"birth date before 1899", [](QStringList &r) { put(r, 2, 70, "05031871"); }, {{2, 70, 77, E}}},
        {"header date on 30/12/1899", [](QStringList &r) { put(r, 1, 165, "30121899"), put(r, 5, 172, "30121899"); }, {{1, 165, 172, E}, {5, 172, 179, E}}},
        {"birth date after the start: a warning, and the code no longer matches it",
         [](QStringList &r) { put(r, 2, 70, "16012008"); },
         {{2, 70, 77, W}, {2, 2, 17, W}}},
        {"birth date in the future", [](QStringList &r) { put(r, 2, 70, "05032999"); }, {{2, 70, 77, W}, {2, 2, 17, W}}},
        {"year of the communication far ahead",
         [](QStringList &r) { put(r, 1, 152, "2999"), put(r, 5, 159, "2999"); },
         {{1, 152, 155, W}}},
        {"natural person's record with an 11-digit code", [](QStringList &r) { put(r, 2, 2, "02438750586     "); }, {{2, 2, 17, W}}},
        {"a gap in the sequence", [](QStringList &r) { put(r, 3, 156, "000005"); }, {{3, 156, 161, E}, {4, 156, 161, E}}},
        {"communication number differs from the header's", [](QStringList &r) { put(r, 3, 153, "004"); }, {{3, 153, 155, E}}},
        {"header without its date", [](QStringList &r) { put(r, 1, 165, "        "); }, {{1, 165, 172, E}, {5, 172, 179, W}}},
        {"start date not real", [](QStringList &r) { put(r, 2, 133, "31022008"); }, {{2, 133, 140, E}}},
        {"end before start", [](QStringList &r) { put(r, 2, 141, "14012001"); }, {{2, 141, 148, E}}},
        {"missing end date", [](QStringList &r) { put(r, 2, 141, "        "); }, {{2, 141, 148, W}}},
        {"person's code with a wrong check character", [](QStringList &r) { put(r, 2, 17, "A"); }, {{2, 2, 17, E}}},
        {"person's code not in the register's form", [](QStringList &r) { put(r, 2, 2, "1"); }, {{2, 2, 17, E}}},
        {"omocodia variant with its check character: sound",
         [](QStringList &r) {
             // Takes the 16-character code at columns 2 to 17, replaces its 15th character and
             // recomputes its check character, giving a variant the check must accept.
             QString cf = r[1].mid(1, 16);
             cf[14] = 'M'; // 1 -> M
             cf[15] = CodiceFiscaleCheckCharacter(QStringView(cf).first(15));
             put(r, 2, 2, cf);
         },
         {}},
        {"code of other birth data: a warning", [](QStringList &r) { put(r, 2, 70, "06031971"); }, {{2, 2, 17, W}}},
        {"code of another birth municipality: a warning",
         [](QStringList &r) { put(r, 2, 78, AlphaField("ABANO TERME", 35) + "PD"); },
         {{2, 2, 17, W}}},
        {"company's code of ten digits", [](QStringList &r) { put(r, 3, 2, "0243875058 "); }, {{3, 2, 17, E}}},
        {"company's code with a wrong check digit", [](QStringList &r) { put(r, 3, 12, "7"); }, {{3, 2, 17, E}}},
        {"sex", [](QStringList &r) { put(r, 2, 69, "X"); }, {{2, 69, 69, E}}},
        {"birth date missing: a warning", [](QStringList &r) { put(r, 2, 70, "        "); }, {{2, 70, 77, W}}},
        {"unknown municipality", [](QStringList &r) { put(r, 2, 78, "ROMAX"); }, {{2, 78, 112, E}}},
        {"unknown province", [](QStringList &r) { put(r, 3, 113, "ZZ"); }, {{3, 113, 114, E}}},
        {"seat in another province", [](QStringList &r) { put(r, 3, 113, "RM"); }, {{3, 78, 112, E}}},
        {"surname missing", [](QStringList &r) { put(r, 2, 18, "     "); }, {{2, 18, 43, E}}},
        {"denomination missing", [](QStringList &r) { put(r, 3, 18, QString(60, ' ')); }, {{3, 18, 77, E}}},
        {"provision code not in the list", [](QStringList &r) { put(r, 2, 115, "99"); }, {{2, 115, 116, E}}},
        {"number with a letter", [](QStringList &r) { put(r, 2, 117, "000000000000012A"); }, {{2, 117, 132, E}}},
        {"number written as zeros: a warning", [](QStringList &r) { put(r, 2, 117, QString(16, '0')); }, {{2, 117, 132, W}}},
        {"header missing", [](QStringList &r) { r.removeFirst(); }, {{1, 1, 1, E}}},
        {"trailer missing", [](QStringList &r) { r.removeLast(); }, {{4, 1, 1, E}}},
        {"detail after the trailer", [](QStringList &r) { r.move(3, 4); }, {{5, 1, 1, E}, {4, 152, 158, E}}},
        {"header repeated", [](QStringList &r) { r.insert(1, r[0]); }, {{2, 1, 1, E}}},
        {"no detail at all",
         [](QStringList &r) {
             // Keeps the header and the trailer, and sets the trailer's count to zero so that only
             // the missing details are reported.
             r = QStringList{r.first(), r.last()};
             put(r, 2, 152, "0000000");
         },
         {{2, 1, 1, E}}},
        {"a line ended by LF alone", {}, {{2, 201, 201, E}}, [](QByteArray &b) { b.remove(b.indexOf("\r\n", 202), 1); }},
        {"last line without its line break", {}, {{5, 201, 201, E}}, [](QByteArray &b) { b.chop(2); }},
        {"control character", {}, {{2, 30, 30, E}}, [](QByteArray &b) { b[202 + 29] = '\x01'; }},
        {"byte Windows-1252 leaves undefined", {}, {{2, 30, 30, E}}, [](QByteArray &b) { b[202 + 29] = '\x81'; }},
        {"empty file", {}, {{1, 1, 1, E}}, [](QByteArray &b) { b.clear(); }},
    };
    for (const Case &c : cases) {
        QStringList records = soundRecords();
        // String damage is applied first; byte damage then works on the encoded file.
        if (c.damage)
            c.damage(records);
        QByteArray bytes = fileOf(records);
        if (c.damageBytes)
            c.damageBytes(bytes);
        const Outcome o = check(bytes);
        EXPECT_EQ(o.found, c.expected) << c.what << "\n" << o.texts.join('\n').toStdString();
    }
}

// A line of any length is kept to its first bytes: its length is told, its bytes are not held.
TEST(TransmissionCheck, ALineWithoutEndIsMeasuredNotHeld)
{
    struct Case
    {
        const char *what;
        QByteArray bytes;
        QStringList expected;
    };
    const QByteArray sound = fileOf(soundRecords());
    // 3 << 20 is 3145728 bytes, so the first missing line end is reported at column 3145729.
    const QByteArray longLine = QByteArray(3 << 20, 'A');
    // In the second case, the header's 202 bytes come first, then one detail of 3145729
    // characters, then `sound.sliced(808)`, which is the trailer alone. The trailer therefore
    // still counts 3 details while the file holds 1.
    const Case cases[] = {
        {"3 MB without a line end",
         longLine,
         {"1:3145729-3145729: errore: Fine riga: l'ultimo record non termina con CR LF",
          "1:1-1: errore: Tipo record \"A\": il primo record deve essere il record di testa (\"0\")",
          "1:1-1: errore: Tipo record \"A\": tipo di record sconosciuto (ammessi \"0\", \"1\", \"9\")",
          "1:1-1: errore: Tipo record: manca il record di coda (\"9\") alla fine del file",
          "1:1-1: errore: Tipo record: il file non contiene record di dettaglio"}},
        {"a detail of 3 MB between sound records",
         sound.first(202) + "1" + longLine + "\r\n" + sound.sliced(202 * 4),
         {"2:1-3145729: errore: Record: lungo 3145729 caratteri invece di 200",
          "3:152-158: errore: Numero dei record di dettaglio \"0000003\": il file contiene 1 record di dettaglio"}},
    };
    for (const Case &c : cases) {
        for (int piece : {0, 4096, 1 << 20}) {
            EXPECT_EQ(check(c.bytes, piece).texts, c.expected) << c.what << ", pieces of " << piece;
        }
    }

    // The splitter keeps at most its few bytes of a line, whatever its length and however it is fed.
    TransmissionLines lines;
    QList<std::tuple<qsizetype, qint64, bool, bool>> seen;
    const auto visit = [&](const TransmissionLines::Line &l) { seen.append({l.content.size(), l.length, l.lineBreak, l.cr}); };
    for (qsizetype i = 0; i < longLine.size(); i += 4096)
        lines.feed(QByteArrayView(longLine).sliced(i, 4096), visit);
    // The CR LF that ends the long line arrives in a later feed than the line's bytes, followed by
    // "AB", an empty line ended by LF alone, and "C" with no line end.
    lines.feed("\r\nAB\r\n\nC", visit);
    lines.finish(visit);
    using T = std::tuple<qsizetype, qint64, bool, bool>;
    // The long line is held only to `TransmissionLines::Kept` bytes, although its full length is
    // reported. The unterminated "C" is only delivered by `finish`.
    EXPECT_EQ(seen, (QList<T>{T{TransmissionLines::Kept, 3 << 20, true, true}, T{2, 2, true, true}, T{0, 0, true, false},
                              T{1, 1, false, false}}));
}

// Whatever a field holds, the texts of the problems hold no control character: they are written as
// "\x1b", the way the check names the first one it meets.
TEST(TransmissionCheck, ProblemTextsCarryNoControlCharacter)
{
    QStringList r = soundRecords();
    // The birth municipality field, padded to 35 characters, holds escape sequences, a BEL and a
    // CR. Its first control character sits at column 78 + 4 = 82.
    put(r, 2, 78, AlphaField(QString("ROMA\x1b[2J\x1b]0;pwned\x07\r"), 35));
    const Outcome o = check(fileOf(r));
    EXPECT_TRUE(o.texts.contains("2:82-82: errore: Comune di nascita \"\\x1b\": carattere di controllo"))
        << o.texts.join('\n').toStdString();
    EXPECT_TRUE(o.texts.contains("2:78-112: errore: Comune di nascita \"ROMA\\x1b[2J\\x1b]0;pwned\\x07\\x0d\": comune sconosciuto nella "
                                 "provincia RM"))
        << o.texts.join('\n').toStdString();
    for (const QString &t : o.texts)
        EXPECT_FALSE(hasControlCharacters(t)) << t.toStdString();
}

// The header's codice fiscale against the one of the settings: another public body's file is told.
TEST(TransmissionCheck, AnotherPublicBodysFileIsAWarning)
{
    // Three settings are tried: no code, the file's own code, and another body's code. Only the
    // last gives a warning, on the header's columns 2 to 12.
    for (const auto &[ente, expected] :
         {std::pair<QString, Found>{"", {}}, {"02438750586", {}}, {"00123456782", {{1, 2, 12, Severity::Avviso}}}}) {
        TransmissionReference withEnte = reference();
        withEnte.setEnteCodiceFiscale(ente);
        Found found;
        TransmissionCheck c(withEnte, [&](const TransmissionProblem &p) {
            found.insert({p.record, p.firstColumn, p.lastColumn, p.severity});
        });
        c.feed(fileOf(soundRecords()));
        c.finish();
        EXPECT_EQ(found, expected) << ente.toStdString();
    }
}

TEST(TransmissionCheck, CodesOfOtherProgramsFollowTheTaxRegister)
{
    // A two-letter surname: the register writes consonants first (LAX), this program ALX; both are sound.
    for (const QString &surname : {QString("LAX"), QString("ALX")}) {
        QStringList r = soundRecords();
        QString cf = surname + r[1].mid(4, 12) + "?";
        cf[15] = CodiceFiscaleCheckCharacter(QStringView(cf).first(15));
        put(r, 2, 2, cf);
        // Column 18 starts the 26-character surname field.
        put(r, 2, 18, AlphaField("AL", 26));
        const Outcome o = check(fileOf(r));
        EXPECT_TRUE(o.found.empty()) << surname.toStdString() << "\n" << o.texts.join('\n').toStdString();
    }
}

TEST(TransmissionCheck, ProblemTextNamesFieldValueAndReason)
{
    // A value is quoted; where there is none to quote the text says what it means instead of "".
    const struct
    {
        const char *what;
        std::function<void(QStringList &)> damage;
        const char *text;
    } cases[] = {
        {"an end before the start", [](QStringList &r) { put(r, 2, 141, "14012001"); },
         "2:141-148: errore: Data di fine \"14012001\": data di fine precedente alla data di inizio"},
        {"no end date", [](QStringList &r) { put(r, 2, 141, "        "); }, "2:141-148: avviso: Data di fine: mancante"},
        {"a fixed field left blank", [](QStringList &r) { put(r, 1, 150, "  "); }, "(campo vuoto): deve essere \"03\""},
        {"a record one character short", [](QStringList &r) { r[1].chop(1); },
         "2:1-199: errore: Record: lungo 199 caratteri invece di 200"},
    };
    for (const auto &c : cases) {
        QStringList r = soundRecords();
        c.damage(r);
        const Outcome o = check(fileOf(r));
        // Each damage must give exactly one problem, so the text compared is that problem's own.
        ASSERT_EQ(o.texts.size(), 1) << c.what << ": " << o.texts.join(" | ").toStdString();
        EXPECT_TRUE(o.texts.first().endsWith(QString::fromUtf8(c.text))) << c.what << ": " << o.texts.first().toStdString();
    }
    QByteArray noLineEnd = fileOf(soundRecords());
    noLineEnd.chop(2);
    EXPECT_EQ(check(noLineEnd).texts, QStringList{"5:201-201: errore: Fine riga: l'ultimo record non termina con CR LF"});
}

TEST(TransmissionCheck, CodiceFiscaleFormAndPartitaIva)
{
    EXPECT_EQ(CheckCodiceFiscaleForm(u"SMPPRV71C05H501X"), CodiceFiscaleForm::Valid);
    EXPECT_EQ(CheckCodiceFiscaleForm(u"SMPPRV71C05H501A"), CodiceFiscaleForm::WrongCheckCharacter);
    EXPECT_EQ(CheckCodiceFiscaleForm(u"SMPPRV71C05H501"), CodiceFiscaleForm::WrongLength);
    EXPECT_EQ(CheckCodiceFiscaleForm(u"SMPPRV71Z05H501X"), CodiceFiscaleForm::WrongPattern); // no month Z
    EXPECT_EQ(CheckCodiceFiscaleForm(u"SMPPRV71C35H501X"), CodiceFiscaleForm::WrongPattern); // day 35
    // Omocodia: the last digit of the municipality code as a letter (1 -> M), check character recomputed.
    const QString omocodia = "SMPPRV71C05H50M" + QString(CodiceFiscaleCheckCharacter(u"SMPPRV71C05H50M"));
    EXPECT_EQ(CheckCodiceFiscaleForm(omocodia), CodiceFiscaleForm::Valid);
    EXPECT_EQ(CodiceFiscaleWithoutOmocodia(omocodia).left(15), "SMPPRV71C05H501");
    // "AL" has too few letters, so its consonant and vowel are followed by the filler X. With
    // `true`, GIANFRANCO, whose consonants are G N F R N C, gives its first, third and fourth:
    // GFR. The accented È becomes E.
    EXPECT_EQ(StandardCodiceFiscalePart("AL", false), "LAX");
    EXPECT_EQ(StandardCodiceFiscalePart("NOÈ", true), "NOE");
    EXPECT_EQ(StandardCodiceFiscalePart("GIANFRANCO", true), "GFR");

    EXPECT_TRUE(IsValidPartitaIva(u"02438750586"));
    // Differs from the valid number only in its last digit, which the check digit rule rejects.
    EXPECT_FALSE(IsValidPartitaIva(u"02438750587"));
    EXPECT_FALSE(IsValidPartitaIva(u"0243875058"));
    EXPECT_FALSE(IsValidPartitaIva(u"0243875058A"));
}

} // namespace

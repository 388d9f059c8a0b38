/*
 * Tests the fixed-width formatting of the transmission file: the single-field helpers, the
 * 200-character header, trailer and detail records, the 113-character applicant block, the width
 * limits, and the byte-level writer that works from stored rows. Most tests build their inputs by
 * hand and compare exact columns against literal strings. The last test builds each case twice,
 * once as a database row of raw UTF-8 bytes for StoredDetailLine and once as Qt values for
 * DetailRecord. It then requires the encoded text record, the result code and the problem message
 * to agree.
 */
#include "communications/TransmissionFile.h"
#include "communications/TransmissionFormat.h"
#include "data/queries/CommunicationQueries.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

namespace {

TEST(TransmissionFormat, AlphaFieldCutsAndPads)
{
    // Each case pairs an input and a width with the exact padded result; the null QString is
    // checked next to the empty one, and both must still give a full-width field of spaces.
    struct Case
    {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {"ABC", 5, "ABC  "},    {"", 3, "   "},       {QString(), 2, "  "},
        {"ABCDEF", 3, "ABC"},   {" A B", 5, " A B "}, // leading and inner spaces stay
        {"CITTÀ", 6, "CITTÀ "},                       // widths count characters
        {"abc", 3, "abc"},                            // no change of case
    };
    // The input text is streamed into the failure message so a failing row of the table can be
    // told apart from the others.
    for (const Case &c : cases)
        EXPECT_EQ(AlphaField(c.text, c.width), c.expected) << c.text.toStdString();
}

// The expected values show that if any of the first width characters is not a digit, the whole
// field becomes zeros. Shorter text is left-padded with zeros, and longer text is cut to the
// width, so "12A" at width 16 gives sixteen zeros while "1234X" at width 4 gives "1234".
TEST(TransmissionFormat, DigitsFieldLooksAtTheFirstWidthCharacters)
{
    struct Case
    {
        QString text;
        int width;
        QString expected;
    } cases[] = {
        {"123", 16, "0000000000000123"},
        {"", 16, "0000000000000000"},
        {"12A", 16, "0000000000000000"},
        {" 12", 5, "00000"},
        {"-1", 3, "000"},
        {"+1", 3, "000"},
        {"12345678", 4, "1234"}, // only the first four are looked at
        {"1234X", 4, "1234"},    // a non-digit beyond the width does not matter
        {"0000000000000000", 16, "0000000000000000"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DigitsField(c.text, c.width), c.expected) << c.text.toStdString();
}

TEST(TransmissionFormat, NumberFieldPadsButNeverCuts)
{
    // A value narrower than the width is left-padded with zeros; a value wider than the width is
    // written in full, so no width is enforced here.
    EXPECT_EQ(NumberField(185, 5), "00185");
    EXPECT_EQ(NumberField(999, 4), "0999");
    EXPECT_EQ(NumberField(2008, 4), "2008");
    EXPECT_EQ(NumberField(0, 6), "000000");
    EXPECT_EQ(NumberField(1000, 3), "1000");
    // Even the largest int at width 1 comes out whole, ten characters long.
    EXPECT_EQ(NumberField(2147483647, 1), "2147483647");
}

TEST(TransmissionFormat, DateFieldWritesOnlyDatesAfterTheZeroDate)
{
    // Dates are written as DDMMYYYY. 1899-12-31 is the earliest date that is written; the day
    // before it, any earlier date and an invalid QDate all give eight spaces.
    EXPECT_EQ(DateField(QDate(1971, 3, 5)), "05031971");
    EXPECT_EQ(DateField(QDate(1899, 12, 31)), "31121899");
    EXPECT_EQ(DateField(QDate(1899, 12, 30)), "        ");
    EXPECT_EQ(DateField(QDate(1850, 1, 1)), "        ");
    EXPECT_EQ(DateField(QDate()), "        ");
}

TEST(TransmissionFormat, CapMustBeAWholeNumberWithoutSign)
{
    // Leading zeros are accepted. Empty text, a sign, a space anywhere, letters and a value too
    // large for the result all throw TransmissionFormatError.
    EXPECT_EQ(capNumber("00185"), 185);
    EXPECT_EQ(capNumber("35031"), 35031);
    for (const char *bad : {"", "+0185", "-185", " 185", "185 ", "18 5", "ABCDE", "99999999999"})
        EXPECT_THROW(capNumber(bad), TransmissionFormatError) << bad;
}

TDatiEnte longestEnte()
{
    // The denomination fills its 50 places exactly, while city and address run to 40 characters
    // with a marker in place 35, so the cut point shows in the columns.
    TDatiEnte e;
    e.CodiceFiscale = "00123456789";
    e.Denominazione = QString(50, 'D');
    e.Citta = QString(34, 'C') + "Z" + QString(5, 'X'); // 40: cut after the 35th
    e.Provincia = "RM";
    e.Indirizzo = QString(34, 'I') + "Y" + QString(5, 'X');
    e.Cap = "00185";
    return e;
}

TEST(TransmissionFormat, HeaderAndTrailerColumns)
{
    const TDatiEnte e = longestEnte();
    const TransmissionHeader h{999, 7, 3, QDate(2008, 2, 29)};
    const QString header = HeaderTrailerRecord('0', e, h);
    ASSERT_EQ(header.size(), 200);
    // Turns 1-based inclusive column positions into QString::mid's 0-based start and length; for
    // example, col(r, 13, 72) is mid(12, 60).
    auto col = [](const QString &r, int start, int end) { return r.mid(start - 1, end - start + 1); };
    EXPECT_EQ(col(header, 1, 1), "0");
    EXPECT_EQ(col(header, 2, 12), "00123456789");
    EXPECT_EQ(col(header, 13, 72), QString(50, 'D') + QString(10, ' '));
    EXPECT_EQ(col(header, 73, 107), QString(34, 'C') + "Z");
    EXPECT_EQ(col(header, 108, 109), "RM");
    EXPECT_EQ(col(header, 110, 144), QString(34, 'I') + "Y");
    // From the values in h this reads: CAP 00185, 3 as "03", 999 as "0999", the fixed "CC2006",
    // then 7 as "007".
    EXPECT_EQ(col(header, 145, 164), "0018503"
                                     "0999"
                                     "CC2006"
                                     "007");
    // The date of h as DDMMYYYY is followed by a literal "O"; the remaining 27 places are spaces
    // so the record reaches 200.
    EXPECT_EQ(col(header, 165, 173), "29022008O");
    EXPECT_EQ(col(header, 174, 200), QString(27, ' '));

    const QString trailer = HeaderTrailerRecord('9', e, h);
    ASSERT_EQ(trailer.size(), 200);
    EXPECT_EQ(trailer.left(1), "9");
    // Apart from the record type, the trailer matches the header through column 144.
    EXPECT_EQ(trailer.mid(1, 143), header.mid(1, 143));
    // The trailer adds 3 again in seven digits after "03", which moves the rest of the block to
    // end at column 180.
    EXPECT_EQ(col(trailer, 145, 180), "00185"
                                      "03"
                                      "0000003"
                                      "0999"
                                      "CC2006"
                                      "007"
                                      "29022008"
                                      "O");
    EXPECT_EQ(col(trailer, 181, 200), QString(20, ' '));

    TDatiEnte badCap = e;
    badCap.Cap = "+0185";
    // An invalid CAP makes the whole record fail with an exception instead of being written with a
    // blank or zero CAP.
    EXPECT_THROW(HeaderTrailerRecord('0', badCap, h), TransmissionFormatError);
}

TEST(TransmissionFormat, ApplicantBlockOfEachKind)
{
    TransmissionApplicant p;
    p.tipo = "P";
    p.cf = "RSSMRA71C05H501X";
    p.cognome = QString(26, 'C');
    p.nome = QString(25, 'N');
    p.sesso = "F";
    p.comune = TransmissionComune{"CASTELVECCHIO DI SANTA MARIA MAGGIORE", "IM"};
    QString problem;
    const QString person = ApplicantBlock(&p, &problem);
    // 113 places are 16 fiscal code, 26 surname, 25 name, 1 sex, 8 birth date, 35 municipality and
    // 2 province.
    ASSERT_EQ(person.size(), 113);
    EXPECT_EQ(person.left(16), "RSSMRA71C05H501X");
    EXPECT_EQ(person.mid(16, 51), QString(26, 'C') + QString(25, 'N'));
    EXPECT_EQ(person.mid(67, 1), "F");
    EXPECT_EQ(person.mid(68, 8), "        "); // no birth date
    // The 37-character municipality is cut to its first 35 characters and is directly followed by
    // the province.
    EXPECT_EQ(person.mid(76), "CASTELVECCHIO DI SANTA MARIA MAGGIOIM");

    TransmissionApplicant a;
    a.tipo = "A";
    a.cf = "01234567890";
    a.denominazione = QString(50, 'S');
    // The seat is not among the municipalities: spaces, not some other row.
    const QString company = ApplicantBlock(&a, &problem);
    ASSERT_EQ(company.size(), 113);
    // For a company, the 11-character code is padded to 16, the name takes the 60 places that a
    // person's surname, name, sex and birth date use, and with no municipality the last 37 places
    // are spaces.
    EXPECT_EQ(company.left(16), "01234567890     ");
    EXPECT_EQ(company.mid(16, 60), QString(50, 'S') + QString(10, ' '));
    EXPECT_EQ(company.mid(76), QString(37, ' '));

    // A null applicant gives an empty block, and the reason is reported through the problem
    // pointer.
    EXPECT_TRUE(ApplicantBlock(nullptr, &problem).isEmpty());
    EXPECT_EQ(problem, "Richiedente non trovato in archivio");
    // The type must be exactly "P" or "A": lowercase, empty, unknown and longer values are all
    // rejected.
    for (const char *tipo : {"p", "a", "", "X", "PA"}) {
        TransmissionApplicant other = p;
        other.tipo = tipo;
        // The problem text is cleared each round so a message left from an earlier call cannot
        // make a case pass.
        problem.clear();
        EXPECT_TRUE(ApplicantBlock(&other, &problem).isEmpty()) << tipo;
        EXPECT_EQ(problem, "Tipo richiedente non riconosciuto") << tipo;
    }
}

TEST(TransmissionFormat, DetailRecordColumns)
{
    TransmissionApplicant a;
    a.tipo = "A";
    a.cf = "01234567890";
    a.denominazione = "ALFA";
    a.comune = TransmissionComune{"ROMA", "RM"};
    const TransmissionRequest r{"07", "123", QDate(2008, 1, 15), QDate()};
    QString problem;
    const QString d = DetailRecord(&a, r, 12, 41, &problem);
    ASSERT_EQ(d.size(), 200);
    EXPECT_EQ(d.left(1), "1");
    // After the "1" and the 113-character applicant block come: code (2), number as 16 digits,
    // start date, blank end date (no date given), the fixed "2006", 12 as "012" and 41 as
    // "000041", 47 places in all.
    EXPECT_EQ(d.mid(114, 47), "07"
                              "0000000000000123"
                              "15012008"
                              "        "
                              "2006"
                              "012"
                              "000041");
    // 161 + 39 spaces closes the record at 200 characters.
    EXPECT_EQ(d.mid(161), QString(39, ' '));

    EXPECT_TRUE(DetailRecord(nullptr, r, 12, 0, &problem).isEmpty());
    EXPECT_EQ(problem, "Richiedente non trovato in archivio");
}

TEST(TransmissionFormat, ValuesWiderThanTheirFieldAreRefused)
{
    // The arguments are checked against their field widths: year up to 9999, number up to 999, up
    // to 999999 requests and a CAP of at most 5 characters.
    EXPECT_EQ(transmissionLimitsProblem(2008, 999, 999999, "99999"), QString());
    EXPECT_EQ(transmissionLimitsProblem(999, 1, 1, "00185"), QString());
    // Only the CAP's length is checked here; a sign in it is caught later, when
    // HeaderTrailerRecord throws.
    EXPECT_EQ(transmissionLimitsProblem(2008, 1, 1, "+185"), QString()); // left to the header's own error

    EXPECT_EQ(transmissionLimitsProblem(10000, 1, 1, "00185"),
              "Impossibile creare il file: l'anno della comunicazione (10000) non sta nelle 4 cifre del tracciato.");
    EXPECT_EQ(transmissionLimitsProblem(2008, 1000, 1, "00185"),
              "Impossibile creare il file: il numero della comunicazione (1000) non sta nelle 3 cifre del tracciato.");
    EXPECT_EQ(transmissionLimitsProblem(2008, 1, 1000000, "00185"),
              "Impossibile creare il file: la comunicazione contiene 1000000 richieste, il tracciato ne ammette al "
              "massimo 999999.");
    EXPECT_EQ(transmissionLimitsProblem(2008, 1, 1, "123456"),
              "Impossibile creare il file: il CAP dell'ente (123456) non sta nelle 5 cifre del tracciato.");
    // A negative year is refused as well.
    EXPECT_FALSE(transmissionLimitsProblem(-1, 1, 1, "00185").isEmpty());
}

} // namespace

// The writer builds each record straight from the stored UTF-8 into the file's bytes; the record as
// text, encoded, must come out the same in every case, also where a field is cut, holds what the file
// cannot, or a date is not real.
TEST(TransmissionFormat, StoredDetailLineIsTheEncodedDetailRecord)
{
    // The defaults describe a plain person who is found in the register; each case changes only
    // what it tests.
    struct Case
    {
        const char *what;
        QByteArray tipo = "P", cf = "RSSMRA71C05H501Q", cognome = "ROSSI", nome = "MARIO", sesso = "M", dnascita = "1971-03-05",
                   denominazione, comuneNome = "ROMA", comuneProv = "RM", codice = "01", numero = "123", inizio = "2008-01-15",
                   fine = "2008-12-31";
        bool found = true, comune = true;
        int progressivo = 12;
        DetailLine expected = DetailLine::Written;
    };
    // The expected result is set after change runs, so a case lambda cannot overwrite it; it
    // defaults to Written.
    auto with = [](const char *what, auto change, DetailLine expected = DetailLine::Written) {
        Case c;
        c.what = what;
        change(c);
        c.expected = expected;
        return c;
    };
    const QByteArray longName = QByteArray(30, 'A'); // wider than every name field
    const Case cases[] = {
        with("plain", [](Case &) {}),
        with("accents inside the width",
             [](Case &c) {
                 // Accented letters within the width must still be written.
                 c.nome = "NICCOLÒ";
                 c.comuneNome = "FORLÌ";
                 c.comuneProv = "FC";
             }),
        with("cut names",
             [&](Case &c) {
                 c.cognome = longName;
                 c.nome = longName;
                 // A 60-character municipality is cut at its 35th character in both paths.
                 c.comuneNome = longName + longName;
             }),
        with("accent where the name is cut", [&](Case &c) { c.cognome = QByteArray(25, 'B') + "ÈÈÈ"; }),
        with("no place in the file, beyond the width", [&](Case &c) { c.cognome = longName + "Ω\t"; }),
        with(
            "no place in the file", [](Case &c) { c.nome = "MΩRIO"; }, DetailLine::Unwritable),
        with(
            "control character", [](Case &c) { c.comuneNome = "RO\tMA"; }, DetailLine::Unwritable),
        with(
            "undefined byte of the code page", [](Case &c) { c.cognome = "RO\xC2\x81SSI"; }, DetailLine::Unwritable),
        with(
            "broken UTF-8", [](Case &c) { c.cognome = "RO\xFFSSI"; }, DetailLine::Unwritable),
        with(
            "half a pair at the field's end", [](Case &c) { c.nome = QByteArray(24, 'N') + "😀"; }, DetailLine::Unwritable),
        with("pair beyond the field's end", [](Case &c) { c.nome = QByteArray(25, 'N') + "😀"; }),
        with("company",
             [](Case &c) {
                 c.tipo = "A";
                 c.cf = "01234567890";
                 // A company name with an accent is written; with comune false, the municipality
                 // columns stay blank.
                 c.denominazione = "ALFA S.R.L. À";
                 c.comune = false;
             }),
        with("company named beyond its field",
             [&](Case &c) {
                 c.tipo = "A";
                 // The Ω falls at character 61, past the 60-place field, so it is dropped and the
                 // line is still written.
                 c.denominazione = longName + longName + "Ω";
             }),
        with("numbers",
             [](Case &c) {
                 // Twenty digits are cut to the first sixteen, and a one-character code is padded
                 // into its two-place field.
                 c.numero = "12345678901234567890";
                 c.codice = "7";
             }),
        with("number with a letter", [](Case &c) { c.numero = "12A"; }),
        with("number with a character the file lacks", [](Case &c) { c.numero = "Ω12"; }),
        with("number with an accent beyond its width", [](Case &c) { c.numero = "1234567890123456È"; }),
        with("empty texts", [](Case &c) { c.cf = c.cognome = c.nome = c.sesso = c.codice = c.numero = ""; }),
        with("dates not real or not given",
             [](Case &c) {
                 // Before the zero date, not a real day, and not in strict ISO form: each must
                 // come out as blanks in both paths.
                 c.dnascita = "1899-12-30";
                 c.inizio = "2018-02-30";
                 c.fine = "2018-1-5";
             }),
        with("dates at the edges",
             [](Case &c) {
                 c.dnascita = "1899-12-31";
                 c.inizio = "0000-01-01";
                 c.fine = "9999-12-31";
             }),
        with("date with other characters",
             [](Case &c) {
                 // A stray character makes the date unreadable, and an empty end date is treated
                 // as not given.
                 c.dnascita = "1971-03-0x";
                 c.fine = "";
             }),
        with("communication number wider than its field", [](Case &c) { c.progressivo = 1234; }),
        with(
            "applicant not in the register", [](Case &c) { c.found = false; }, DetailLine::NoApplicant),
        with(
            "applicant of no known type", [](Case &c) { c.tipo = "p"; }, DetailLine::NoApplicant),
    };
    // The output buffer is reused and refilled with leftover text before each call, so every
    // outcome must replace or clear it.
    QByteArray line;
    for (const Case &c : cases) {
        CommunicationQueries::TransmissionRow row;
        row.codice = c.codice;
        row.numero = c.numero;
        row.dataInizio = c.inizio;
        row.dataFine = c.fine;
        row.found = c.found;
        row.tipo = c.tipo;
        row.cf = c.cf;
        row.cognome = c.cognome;
        row.nome = c.nome;
        row.sesso = c.sesso;
        row.dnascita = c.dnascita;
        row.denominazione = c.denominazione;
        row.comune = c.comune;
        row.comuneNome = c.comuneNome;
        row.comuneProv = c.comuneProv;

        TransmissionApplicant a;
        a.tipo = QString::fromUtf8(c.tipo);
        a.cf = QString::fromUtf8(c.cf);
        a.cognome = QString::fromUtf8(c.cognome);
        a.nome = QString::fromUtf8(c.nome);
        a.sesso = QString::fromUtf8(c.sesso);
        // Dates are parsed from the same ISO text that the row stores, so an unreadable text gives
        // an invalid QDate on the text side as well.
        a.dnascita = QDate::fromString(QString::fromLatin1(c.dnascita), Qt::ISODate);
        a.denominazione = QString::fromUtf8(c.denominazione);
        if (c.comune)
            a.comune = TransmissionComune{QString::fromUtf8(c.comuneNome), QString::fromUtf8(c.comuneProv)};
        const TransmissionRequest r{QString::fromUtf8(c.codice), QString::fromUtf8(c.numero),
                                    QDate::fromString(QString::fromLatin1(c.inizio), Qt::ISODate),
                                    QDate::fromString(QString::fromLatin1(c.fine), Qt::ISODate)};

        QString textProblem, bytesProblem;
        // found false is passed as a null applicant, which must give the NoApplicant result on the
        // byte side.
        const QString record = DetailRecord(c.found ? &a : nullptr, r, c.progressivo, 41, &textProblem);
        QByteArray encoded;
        // encodable holds only when a record was built and encodeRecordLine returns false;
        // otherwise the stored line is expected to be empty.
        const bool encodable = !record.isEmpty() && !encodeRecordLine(record, encoded);
        line = "left over from the record before";
        // For each case the byte writer must give the expected result code, the same bytes as the
        // encoded record, and the same problem message as the text path.
        EXPECT_EQ(StoredDetailLine(row, c.progressivo, 41, line, &bytesProblem), c.expected) << c.what;
        EXPECT_EQ(line, encodable ? encoded : QByteArray()) << c.what;
        EXPECT_EQ(bytesProblem, textProblem) << c.what;
        EXPECT_EQ(record.isEmpty(), c.expected == DetailLine::NoApplicant) << c.what;
    }
}

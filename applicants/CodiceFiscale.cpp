/*
 * Builds, checks and reads the codice fiscale of a natural person. ComputeCodiceFiscale fills a
 * fixed 16-character buffer in this order: three letters of the surname and three of the name from
 * part(), the year, the month letter, the day (plus 40 for a woman), the cadastral code, and last
 * the check character over the first 15 characters. CheckCodiceFiscaleForm tests a typed code
 * place by place and then calls CodiceFiscaleCheckCharacter. ReadCodiceFiscale reads only a Valid
 * code, after CodiceFiscaleWithoutOmocodia has turned its letters back into digits.
 */
#include "applicants/CodiceFiscale.h"

#include "base/TextRules.h"

namespace {

// Works on fixed buffers: the routine runs once per person of the register in the consistency check.

struct Letters
{
    char16_t c[31];
    int n = 0;
};

// The letters A-Z among the first 31 characters, a-z read as A-Z; everything else (accented letters
// included) is dropped.
Letters lettersOf(const QString &s)
{
    Letters out;
    // Characters past the 31st are never looked at, so the 31-slot buffer cannot overflow.
    const int n = int(std::min<qsizetype>(s.size(), 31));
    const QChar *p = s.constData();
    for (int i = 0; i < n; ++i) {
        char16_t u = p[i].unicode();
        if (u >= u'a' && u <= u'z')
            u = char16_t(u - 32);
        if (u >= u'A' && u <= u'Z')
            out.c[out.n++] = u;
    }
    return out;
}

bool isVowel(char16_t c)
{
    return c == u'A' || c == u'E' || c == u'I' || c == u'O' || c == u'U';
}

// Three characters of the surname part (name: the first, third and fourth of four or more consonants).
void part(const Letters &l, bool name, char16_t *out)
{
    // Exactly two letters are kept in their own order, without putting consonants first, so "AL"
    // gives "ALX".
    if (l.n == 2) {
        out[0] = l.c[0];
        out[1] = l.c[1];
        out[2] = u'X';
        return;
    }
    char16_t cons[31], vow[31];
    int nc = 0, nv = 0;
    for (int i = 0; i < l.n; ++i)
        (isVowel(l.c[i]) ? vow[nv++] : cons[nc++]) = l.c[i];
    // A name with four or more consonants skips the second one: GIANFRANCO has G N F R N C and
    // gives GFR.
    if (name && nc >= 4) {
        out[0] = cons[0];
        out[1] = cons[2];
        out[2] = cons[3];
        return;
    }
    // Consonants first, then vowels, then "X" for a part still short of three.
    int k = 0;
    // ROSSI gives RSS, and MARIO, which has only M and R, gives MRA. A lone "O" gives OXX, and a
    // text with no letters gives XXX.
    for (int i = 0; i < nc && k < 3; ++i)
        out[k++] = cons[i];
    for (int i = 0; i < nv && k < 3; ++i)
        out[k++] = vow[i];
    while (k < 3)
        out[k++] = u'X';
}

const int oddValues[26] = {1, 0, 5, 7, 9, 13, 15, 17, 19, 21, 2, 4, 18, 20, 11, 3, 6, 8, 12, 14, 16, 10, 22, 25, 24, 23};

int placeOf(char16_t c)
{
    // Digits and letters share the places 0-9, and anything else counts as 0, the same as '0' and
    // 'A'.
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'Z')
        return c - u'A';
    return 0;
}

// The code under construction keeps at most 16 characters.
struct Code
{
    char16_t c[16];
    int n = 0;
    void add(char16_t ch)
    {
        // Characters past the 16th are dropped without a word, so a long cadastral code cannot
        // overrun c.
        if (n < 16)
            c[n++] = ch;
    }
    void add(const QString &s)
    {
        for (QChar ch : s)
            add(ch.unicode());
    }
};

} // namespace

QString ComputeCodiceFiscale(const QString &cognome, const QString &nome, const QString &sesso, const QString &dnascita,
                             const QString &belfiore)
{
    // Upper-casing a-z keeps the length: the test counts every character of the texts as given.
    if (cognome.size() < 2 || nome.size() < 2 || sesso.isEmpty() || dnascita.isEmpty() || belfiore.isEmpty()
        || dnascita == QLatin1String("00/00/00"))
        return QString();

    static const char16_t months[] = u"ABCDEHLMPRST";
    // Only the exact text "M" means male; "m" or "Maschio" are read as female.
    const bool male = (sesso == QLatin1String("M"));

    Code code;
    char16_t p[3];
    part(lettersOf(cognome), false, p);
    code.add(p[0]), code.add(p[1]), code.add(p[2]);
    part(lettersOf(nome), true, p);
    code.add(p[0]), code.add(p[1]), code.add(p[2]);

    const qsizetype len = dnascita.size();
    // The year is the characters at indexes 6 and 7 as typed, so "15/03/75" gives "75"; a shorter
    // date gives fewer characters.
    for (qsizetype i = 6; i < 8 && i < len; ++i)
        code.add(dnascita.at(i).unicode());
    // Two ASCII digits are read directly, and anything else goes through toInt, which gives 0 for
    // text it cannot read. With "15/03/75", 03 is month 3, letter C; a month outside 1-12 adds no
    // letter.
    const int month = (len >= 5 && isAsciiDigit(dnascita.at(3)) && isAsciiDigit(dnascita.at(4)))
                          ? (dnascita.at(3).unicode() - '0') * 10 + (dnascita.at(4).unicode() - '0')
                          : dnascita.mid(3, 2).toInt();
    if (month >= 1 && month <= 12)
        code.add(months[month - 1]);
    if (male) {
        // A man's day is copied as typed, so "15/03/75" gives "15".
        for (qsizetype i = 0; i < 2 && i < len; ++i)
            code.add(dnascita.at(i).unicode());
    } else {
        const int day = (len >= 2 && isAsciiDigit(dnascita.at(0)) && isAsciiDigit(dnascita.at(1)))
                            ? (dnascita.at(0).unicode() - '0') * 10 + (dnascita.at(1).unicode() - '0')
                            : dnascita.left(2).toInt();
        // A woman's day gains 40: 15 becomes "55" and 5 becomes "45". An unreadable day is 0 and
        // gives "40".
        code.add(QString::number(day + 40));
    }
    code.add(belfiore);

    // The check character follows the first 15 characters (the consistency check reads codes the same way).
    if (code.n > 15)
        code.n = 15;
    const int checked = code.n;
    int sum = 0;
    for (int i = 0; i < checked; ++i) {
        const int v = placeOf(code.c[i]);
        sum += (i % 2 == 0) ? oddValues[v] : v; // position 1 is odd
    }
    // The remainder of the sum divided by 26 picks the check letter, counting from A. It becomes
    // the 16th character because code.n was cut to at most 15 before it.
    code.add(char16_t(u'A' + sum % 26));
    return QString(reinterpret_cast<const QChar *>(code.c), code.n);
}

namespace {

// The digit that an omocodia letter stands for, or -1.
int omocodiaDigit(QChar c)
{
    static const char16_t letters[] = u"LMNPQRSTUV";
    for (int i = 0; i < 10; ++i) {
        if (c.unicode() == letters[i])
            return i;
    }
    return -1;
}

// 0-based places of the code that hold digits (or their omocodia letters).
constexpr int DigitPlaces[] = {6, 7, 9, 10, 12, 13, 14};

bool isDigitPlace(int i)
{
    for (int p : DigitPlaces) {
        if (p == i)
            return true;
    }
    return false;
}

bool isUpperLetter(QChar c)
{
    return c >= QLatin1Char('A') && c <= QLatin1Char('Z');
}

} // namespace

QChar CodiceFiscaleCheckCharacter(QStringView first15)
{
    int sum = 0;
    for (int i = 0; i < 15 && i < first15.size(); ++i) {
        const int v = placeOf(first15.at(i).unicode());
        sum += (i % 2 == 0) ? oddValues[v] : v;
    }
    return QChar(u'A' + sum % 26);
}

CodiceFiscaleForm CheckCodiceFiscaleForm(QStringView code)
{
    if (code.size() != 16)
        return CodiceFiscaleForm::WrongLength;
    static const QString months = QStringLiteral("ABCDEHLMPRST");
    // Indexes 6, 7, 9, 10, 12, 13 and 14 must hold digits or omocodia letters, index 8 a month
    // letter, and every other index A-Z; lower case fails.
    for (int i = 0; i < 16; ++i) {
        const QChar c = code.at(i);
        bool ok;
        if (isDigitPlace(i))
            ok = isAsciiDigit(c) || omocodiaDigit(c) >= 0;
        else if (i == 8)
            ok = months.contains(c);
        else
            ok = isUpperLetter(c);
        if (!ok)
            return CodiceFiscaleForm::WrongPattern;
    }
    // The day, read through omocodia, is 1-31 or 41-71.
    auto digit = [&](int at) { return isAsciiDigit(code.at(at)) ? code.at(at).unicode() - '0' : omocodiaDigit(code.at(at)); };
    // Both places have already passed as digits or omocodia letters, so digit() never returns -1
    // here: "8M" reads as 81 and fails, while "4M" reads as 41 and passes.
    const int day = digit(9) * 10 + digit(10);
    if (!((day >= 1 && day <= 31) || (day >= 41 && day <= 71)))
        return CodiceFiscaleForm::WrongPattern;
    // The check character is tested last, on the code as typed, so omocodia letters count as
    // letters in the sum.
    if (CodiceFiscaleCheckCharacter(code.left(15)) != code.at(15))
        return CodiceFiscaleForm::WrongCheckCharacter;
    return CodiceFiscaleForm::Valid;
}

QString CodiceFiscaleWithoutOmocodia(QStringView code)
{
    QString out = code.toString();
    for (int p : DigitPlaces) {
        if (p < out.size()) {
            const int d = omocodiaDigit(out.at(p));
            if (d >= 0)
                out[p] = QChar(u'0' + d);
        }
    }
    return out;
}

QString StandardCodiceFiscalePart(const QString &text, bool name)
{
    QString cons, vow;
    // Decomposition splits an accented letter into its base letter and a combining mark, and the
    // mark is dropped below, so "NICOLÒ" gives NCL.
    const QString plain = text.normalized(QString::NormalizationForm_D).toUpper();
    for (QChar c : plain) {
        if (!isUpperLetter(c))
            continue;
        (isVowel(c.unicode()) ? vow : cons).append(c);
    }
    if (name && cons.size() >= 4)
        return QString(cons.at(0)) + cons.at(2) + cons.at(3);
    // There is no two-letter case as in part(), so "AL" gives "LAX".
    QString out = (cons + vow).left(3);
    while (out.size() < 3)
        out.append(QLatin1Char('X'));
    return out;
}

bool IsValidPartitaIva(QStringView code)
{
    return isValidNumericFiscalCode(code);
}

std::optional<CodiceFiscaleData> ReadCodiceFiscale(QStringView code)
{
    if (CheckCodiceFiscaleForm(code) != CodiceFiscaleForm::Valid)
        return std::nullopt;
    const QString plain = CodiceFiscaleWithoutOmocodia(code);
    // Every digit place holds an ASCII digit here, because the code passed as Valid and its
    // omocodia letters were turned back.
    auto number = [&](int at) { return (plain.at(at).unicode() - '0') * 10 + (plain.at(at + 1).unicode() - '0'); };
    CodiceFiscaleData d;
    d.year2 = number(6);
    // The month letter is in the string because the form check required it; its index plus one is
    // the month, so C gives 3.
    d.month = int(QStringLiteral("ABCDEHLMPRST").indexOf(plain.at(8))) + 1;
    const int day = number(9);
    // A day above 40 marks a woman: 55 gives "F" and day 15.
    d.sesso = day > 40 ? QStringLiteral("F") : QStringLiteral("M");
    d.day = day > 40 ? day - 40 : day;
    // The letter at index 11 and the three digits after it.
    d.belfiore = plain.mid(11, 4);
    return d;
}

QString CodiceFiscaleProblem(CodiceFiscaleForm form)
{
    switch (form) {
    case CodiceFiscaleForm::Valid: return QString();
    case CodiceFiscaleForm::WrongLength: return QStringLiteral("deve essere di 16 caratteri");
    case CodiceFiscaleForm::WrongPattern: return QStringLiteral("lettere e cifre non sono al loro posto");
    case CodiceFiscaleForm::WrongCheckCharacter: return QStringLiteral("carattere di controllo errato");
    }
    return QString();
}

/*
 * Takes a libpq keyword=value connection string apart into the settings page's fields and puts it
 * back together. split reads the pairs with pairsOf, moves the first host, port, dbname, user and
 * sslmode values into their fields, and re-quotes every other pair into other; a URI, or a string
 * pairsOf rejects, goes into other whole. join writes the non-blank fields first, each quoted by
 * quoted, then other, except that a URI in other is returned alone. hasPassword checks URIs by
 * pattern and keyword strings both by pattern and by their parsed pairs.
 */
#include "base/ConnectionString.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

namespace {

// One keyword and its value, with quotes and backslash escapes already removed from the value.
struct Pair
{
    QString key, value;
};

// The keyword=value pairs of the string, the way libpq reads them; false when it is not of that form.
bool pairsOf(const QString &text, QList<Pair> *pairs)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    // Each turn skips blanks, reads one key up to '=' or a blank, then reads its value; text that
    // holds only blanks ends here with true.
    while (true) {
        while (i < n && text.at(i).isSpace())
            ++i;
        if (i >= n)
            return true;
        Pair p;
        while (i < n && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace())
            p.key += text.at(i++);
        while (i < n && text.at(i).isSpace())
            ++i;
        // An empty key, a key at the end of the text, or a key followed by anything but '='
        // rejects the whole string: in "a b=1" the key a is followed by b, so the result is false.
        if (p.key.isEmpty() || i >= n || text.at(i) != QLatin1Char('='))
            return false;
        ++i;
        while (i < n && text.at(i).isSpace())
            ++i;
        // A quoted value runs to the next unescaped quote, and a backslash takes the next
        // character as it is, so 'it\'s' gives it's; the end of text before the closing quote
        // rejects the string.
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            for (++i;; ++i) {
                if (i >= n)
                    return false;
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n) {
                    p.value += text.at(++i);
                    continue;
                }
                if (text.at(i) == QLatin1Char('\''))
                    break;
                p.value += text.at(i);
            }
            // Steps past the closing quote; no blank is required after it, so the next key may
            // start right there.
            ++i;
        } else {
            while (i < n && !text.at(i).isSpace()) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < n)
                    ++i;
                p.value += text.at(i++);
            }
        }
        pairs->append(p);
    }
}

QString quoted(const QString &value)
{
    // Values with no blank, quote or backslash go out bare, and all others are escaped and
    // single-quoted, so O'Brien becomes 'O\'Brien'. An empty value fails the + of the pattern and
    // comes out as ''.
    static const QRegularExpression plain(QStringLiteral("^[^\\s'\\\\]+$"));
    if (plain.match(value).hasMatch())
        return value;
    QString v = value;
    v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    v.replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

bool isUri(const QString &text)
{
    // Only these two schemes count as a URI, in any letter case and after leading blanks.
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
           || t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

} // namespace

namespace ConnectionString {

Parts split(const QString &conninfo)
{
    Parts parts;
    QList<Pair> pairs;
    // Every field stays empty here, so join gives the text back as it was, trimmed.
    if (isUri(conninfo) || !pairsOf(conninfo, &pairs)) {
        parts.other = conninfo.trimmed();
        return parts;
    }
    QStringList other;
    for (const Pair &p : std::as_const(pairs)) {
        // field points at the Parts member for the five shown keywords and is null for any other
        // keyword.
        QString *field = p.key == QLatin1String("host")      ? &parts.host
                         : p.key == QLatin1String("port")    ? &parts.port
                         : p.key == QLatin1String("dbname")  ? &parts.dbname
                         : p.key == QLatin1String("user")    ? &parts.user
                         : p.key == QLatin1String("sslmode") ? &parts.sslmode
                                                             : nullptr;
        // A keyword given twice counts for its last value, as in libpq; only the first of the fields is
        // shown, the rest stays as written.
        if (field && field->isEmpty())
            *field = p.value;
        else
            other << p.key + QLatin1Char('=') + quoted(p.value);
    }
    // Other pairs keep their order. For example, "sslmode=require connect_timeout=5 host=db"
    // splits into host db, sslmode require and other connect_timeout=5, and join rebuilds it as
    // "host=db sslmode=require connect_timeout=5".
    parts.other = other.join(QLatin1Char(' '));
    return parts;
}

QString join(const Parts &parts)
{
    QStringList out;
    const std::pair<const char *, const QString *> fields[] = {
        {"host", &parts.host}, {"port", &parts.port}, {"dbname", &parts.dbname}, {"user", &parts.user}, {"sslmode", &parts.sslmode}};
    for (const auto &[key, value] : fields) {
        // Blank fields are left out, and each field value is trimmed before it is quoted.
        if (!value->trimmed().isEmpty())
            out << QLatin1String(key) + QLatin1Char('=') + quoted(value->trimmed());
    }
    if (!parts.other.trimmed().isEmpty()) {
        // A URI cannot be followed by keywords: the fields then go unused, so the URI must stand alone.
        if (isUri(parts.other))
            return parts.other.trimmed();
        out << parts.other.trimmed();
    }
    return out.join(QLatin1Char(' '));
}

bool hasPassword(const QString &conninfo)
{
    if (isUri(conninfo)) {
        static const QRegularExpression userInfo(QStringLiteral("^[a-z]+://[^/@?]*:[^/@?]*@"), QRegularExpression::CaseInsensitiveOption);
        static const QRegularExpression query(QStringLiteral("[?&]password="), QRegularExpression::CaseInsensitiveOption);
        return userInfo.match(conninfo.trimmed()).hasMatch() || query.match(conninfo).hasMatch();
    }
    // What libpq might still read as a password in a string this reader finds malformed.
    static const QRegularExpression keyword(QStringLiteral("(^|\\s)password\\s*="));
    if (keyword.match(conninfo).hasMatch())
        return true;
    QList<Pair> pairs;
    // The result of pairsOf is ignored on purpose: the pairs read before a failure are still in
    // the list and are still checked.
    pairsOf(conninfo, &pairs);
    return std::any_of(pairs.cbegin(), pairs.cend(), [](const Pair &p) { return p.key == QLatin1String("password"); });
}

} // namespace ConnectionString

/*
 * Loads the chosen columns of every municipality into one byte buffer with start offsets. Each key
 * maps to its entry either through an array indexed by key or through a hash map, whichever the
 * spread of keys suits. find hands out views into that buffer, and wholeNumber parses the key text
 * the engine returns.
 */
#include "data/queries/MunicipalityColumns.h"

#include "data/Database.h"

MunicipalityColumns::MunicipalityColumns(Database &db, const QString &columns, int count) : m_count(count)
{
    Statement s(db.connection(), QStringLiteral("SELECT ID, %1 FROM COMUNI").arg(columns));
    std::vector<std::pair<qint64, quint32>> keys;
    while (s.step()) {
        qint64 key = 0;
        if (!wholeNumber(s.utf8(0), &key))
            continue; // no row's key equals it
        keys.emplace_back(key, quint32(keys.size()));
        for (int c = 0; c < count; ++c) {
            // Each entry adds count starts, and the next start (or the final one pushed after the
            // loop) closes each column. With count 2 and rows "ROMA","RM" then "MILANO","MI", the
            // bounds are 0,4,6,12,14, and the second entry's columns span [6,12) and [12,14).
            m_bounds.push_back(m_bytes.size());
            m_bytes.append(s.utf8(c + 1));
        }
    }
    m_bounds.push_back(m_bytes.size());
    qint64 highest = 0;
    for (const auto &k : keys)
        highest = std::max(highest, k.first);
    // Keys handed out from 1 go into an array; far sparser ones into a map.
    if (highest <= 4 * qint64(keys.size()) + 4096) {
        m_dense.assign(size_t(highest) + 1, 0);
        for (const auto &[key, entry] : keys) {
            if (key > 0)
                m_dense[size_t(key)] = entry + 1;
            else
                m_sparse.emplace(key, entry);
        }
    } else {
        for (const auto &[key, entry] : keys)
            m_sparse.emplace(key, entry);
    }
}

bool MunicipalityColumns::find(qint64 key, QByteArrayView *out) const
{
    qint64 entry = -1;
    if (key > 0 && quint64(key) < m_dense.size()) {
        entry = qint64(m_dense[size_t(key)]) - 1;
    } else if (!m_sparse.empty()) {
        const auto it = m_sparse.find(key);
        if (it != m_sparse.end())
            entry = it->second;
    }
    if (entry < 0)
        return false;
    // The entry's count columns start at entry·count in m_bounds; each ends where the next starts.
    const qsizetype *b = m_bounds.data() + size_t(entry) * size_t(m_count);
    for (int c = 0; c < m_count; ++c)
        out[c] = QByteArrayView(m_bytes).sliced(b[c], b[c + 1] - b[c]);
    return true;
}

bool wholeNumber(QByteArrayView text, qint64 *value)
{
    const bool negative = !text.isEmpty() && text.front() == '-';
    const QByteArrayView digits = negative ? text.sliced(1) : text;
    // At most 18 digits keeps the value below 10^18, inside qint64, so the loop cannot overflow. A
    // '+', spaces or a decimal point make the result false. value is written only on success; for
    // example "-42" gives -42.
    if (digits.isEmpty() || digits.size() > 18)
        return false;
    qint64 v = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *value = negative ? -v : v;
    return true;
}

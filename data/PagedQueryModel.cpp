/*
 * A table model reads a segmented, ordered listing on demand in pages of PageSize rows. The model
 * keeps at most m_maxPages pages in an LRU cache, with m_recent holding the order of use. `row()`
 * finds or fetches a page. `fetchPage` continues by key from a cached neighbour page
 * (`after`/`before`) and otherwise falls back to `atOffset`. Each `Row` keeps its segment and its
 * order values beside the selected values, so that it can be used to continue the listing by key.
 * Segment row counts are computed lazily into m_counts, where -1 means not yet counted. The free
 * functions at the end stream or count a listing without paging.
 */
#include "data/PagedQueryModel.h"

#include "base/Ui.h"
#include "data/Database.h"

#include <QTimer>

#include <algorithm>

namespace {

QString tuple(const QStringList &exprs)
{
    return QLatin1Char('(') + exprs.join(QStringLiteral(", ")) + QLatin1Char(')');
}

QString marks(qsizetype n)
{
    return tuple(QStringList(n, QStringLiteral("?")));
}

// Rows past (or before) the given order values. The bound on the leading values repeats what the
// row comparison says, so that an index on them can start the scan there even across a join.
QString beyond(const PagedSegment &s, bool forward, QVariantList &params, const QVariantList &values)
{
    // Reading forward through an ascending segment, or backward through a descending one, wants
    // larger order values. Example with ascending (CF, ID) read forward: "(CF, ID) > (?, ?) AND
    // (CF) >= (?)", with params v1, v2, v1.
    const bool greater = (forward != s.descending);
    QString cond = tuple(s.order) + (greater ? QStringLiteral(" > ") : QStringLiteral(" < ")) + marks(s.order.size());
    params += values;
    if (s.order.size() >= 2) {
        const QStringList lead = s.order.mid(0, s.order.size() - 1);
        cond += QStringLiteral(" AND ") + tuple(lead) + (greater ? QStringLiteral(" >= ") : QStringLiteral(" <= ")) + marks(lead.size());
        params += values.mid(0, lead.size());
    }
    return cond;
}

} // namespace

PagedQueryModel::PagedQueryModel(Database &db, QObject *parent) : QAbstractTableModel(parent), m_db(db) {}

int PagedQueryModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_total;
}

int PagedQueryModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_headers.size());
}

QVariant PagedQueryModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < m_headers.size())
        return m_headers.at(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}

QVariant PagedQueryModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const Row *r = row(index.row());
    // values[0] is the key, so view column c shows values[c + 1].
    if (!r || index.column() + 1 >= r->values.size())
        return {};
    return r->values.at(index.column() + 1);
}

qint64 PagedQueryModel::keyAt(int index) const
{
    const Row *r = row(index);
    return r && !r->values.isEmpty() ? r->values.first().toLongLong() : 0;
}

int PagedQueryModel::cachedRows() const
{
    int n = 0;
    for (const Rows &p : m_pages)
        n += int(p.size());
    return n;
}

void PagedQueryModel::setListing(const PagedListing &listing, const QStringList &headers)
{
    m_select = listing.select;
    m_headers = headers;
    m_segments = listing.segments;
    m_pages.clear();
    m_recent.clear();
    // -1 marks a segment not yet counted; `segmentCount` fills it in on first use.
    m_counts = QList<int>(m_segments.size(), -1);
    int total = listing.total;
    // A negative total means the listing could not give it cheaply, so every segment is counted
    // now.
    if (total < 0) {
        total = 0;
        for (int i = 0; i < m_segments.size(); ++i)
            total += segmentCount(i);
    }
    m_total = total;
}

const PagedQueryModel::Row *PagedQueryModel::row(int index) const
{
    if (index < 0 || index >= m_total)
        return nullptr;
    const int page = index / PageSize;
    auto it = m_pages.constFind(page);
    // `fetchPage` stores the page through `keep`, which already marks it most recent. An empty
    // page is stored too, so a failed page is not read again until it is evicted or the listing is
    // reset.
    if (it == m_pages.constEnd()) {
        fetchPage(page);
        it = m_pages.constFind(page);
        if (it == m_pages.constEnd())
            return nullptr;
    } else if (m_recent.isEmpty() || m_recent.last() != page) {
        m_recent.removeOne(page);
        m_recent.append(page);
    }
    const int at = index % PageSize;
    // A page can be shorter than PageSize when the rows changed since counting; the missing rows
    // read as null.
    return at < it->size() ? &it->at(at) : nullptr;
}

void PagedQueryModel::keep(int page, const Rows &rows) const
{
    m_pages.insert(page, rows);
    m_recent.removeOne(page);
    m_recent.append(page);
    // The oldest pages are dropped first.
    while (m_recent.size() > m_maxPages)
        m_pages.remove(m_recent.takeFirst());
}

void PagedQueryModel::fetchPage(int page) const
{
    const int start = page * PageSize;
    // Example: with m_total 300, page 2 starts at row 256 and holds min(128, 44) = 44 rows.
    const int n = std::min(PageSize, m_total - start);
    if (n <= 0 || m_segments.isEmpty())
        return;
    Rows rows;
    try {
        // A grid may read while a dialog's transaction is open: a failed read must not end it.
        Savepoint savepoint(m_db.connection());
        const auto prev = m_pages.constFind(page - 1);
        const auto next = m_pages.constFind(page + 1);
        // The previous page counts only when it is full, because only then does its last row sit
        // directly before `start`.
        if (prev != m_pages.constEnd() && prev->size() == PageSize)
            rows = after(prev->last(), n);
        else if (next != m_pages.constEnd() && !next->isEmpty())
            rows = before(next->first(), n);
        else
            rows = atOffset(start, n);
        savepoint.release();
    } catch (const DataError &e) {
        // A table closed under the view (maintenance): the rows read as empty until the next reload.
        // A damaged file reads as empty too, and says so once, outside the painting that asked.
        rows.clear();
        // The error is shown by a zero-delay timer, outside the paint or data call that triggered
        // the read, and only once per model.
        if (e.isDamage() && !m_damageReported) {
            m_damageReported = true;
            QTimer::singleShot(0, this, [text = e.message()] { ui().showError(text); });
        }
    }
    keep(page, rows);
}

int PagedQueryModel::segmentCount(int segment) const
{
    if (m_counts.at(segment) < 0) {
        const PagedSegment &s = m_segments.at(segment);
        QString sql = QStringLiteral("SELECT count(*) FROM ") + s.from;
        if (!s.where.isEmpty())
            sql += QStringLiteral(" WHERE ") + s.where;
        m_counts[segment] = m_db.connection().scalar(sql, s.params).toInt();
    }
    return m_counts.at(segment);
}

QString PagedQueryModel::orderBy(const PagedSegment &s, bool reversed) const
{
    // The direction is flipped when the segment is descending or the read is reversed, but not
    // when both hold.
    const bool desc = s.descending != reversed;
    QStringList parts;
    for (const QString &o : s.order)
        parts << o + (desc ? QStringLiteral(" DESC") : QString());
    return parts.join(QStringLiteral(", "));
}

PagedQueryModel::Rows PagedQueryModel::query(int segment, const QString &extraWhere, const QVariantList &extraParams, bool reversed,
                                             int limit, int offset) const
{
    const PagedSegment &s = m_segments.at(segment);
    // The order expressions are selected first, so that each row carries the values needed to
    // continue the listing by key after it.
    QString sql = QStringLiteral("SELECT %1, %2 FROM %3 WHERE (%4)")
                      .arg(s.order.join(QStringLiteral(", ")), m_select.join(QStringLiteral(", ")), s.from,
                           s.where.isEmpty() ? QStringLiteral("true") : s.where);
    if (!extraWhere.isEmpty())
        sql += QStringLiteral(" AND ") + extraWhere;
    sql += QStringLiteral(" ORDER BY ") + orderBy(s, reversed) + QStringLiteral(" LIMIT ? OFFSET ?");
    Statement st(m_db.connection(), sql);
    // The parameter order matches the placeholders in the text: the segment's WHERE, then
    // extraWhere, then LIMIT and OFFSET.
    st.bindAll(s.params + extraParams + QVariantList{limit, offset});
    Rows rows;
    const int m = int(s.order.size());
    const int columns = st.columnCount();
    while (st.step()) {
        Row r;
        r.segment = segment;
        for (int i = 0; i < m; ++i)
            r.order << st.value(i);
        for (int i = m; i < columns; ++i)
            r.values << st.value(i);
        rows.append(std::move(r));
    }
    // A reversed read fetches the n rows closest before the bound; reversing the list returns them
    // in listing order.
    if (reversed)
        std::reverse(rows.begin(), rows.end());
    return rows;
}

PagedQueryModel::Rows PagedQueryModel::after(const Row &last, int n) const
{
    QVariantList params;
    const QString cond = beyond(m_segments.at(last.segment), true, params, last.order);
    Rows rows = query(last.segment, cond, params, false, n, 0);
    // Following segments are read from their start until n rows are gathered.
    for (int seg = last.segment + 1; rows.size() < n && seg < m_segments.size(); ++seg)
        rows += query(seg, QString(), {}, false, n - int(rows.size()), 0);
    return rows;
}

PagedQueryModel::Rows PagedQueryModel::before(const Row &first, int n) const
{
    QVariantList params;
    const QString cond = beyond(m_segments.at(first.segment), false, params, first.order);
    Rows rows = query(first.segment, cond, params, true, n, 0);
    // Earlier segments are read backward and prepended. Example: with n 128 and 40 rows found, the
    // previous segment gives its last 88 rows.
    for (int seg = first.segment - 1; rows.size() < n && seg >= 0; --seg)
        rows = query(seg, QString(), {}, true, n - int(rows.size()), 0) + rows;
    // The view wants the n rows that end right before `first`; a short read aligns them at its end.
    return rows;
}

PagedQueryModel::Rows PagedQueryModel::atOffset(int offset, int n) const
{
    Rows rows;
    for (int seg = 0; seg < m_segments.size() && rows.size() < n; ++seg) {
        if (!rows.isEmpty()) {
            rows += query(seg, QString(), {}, false, n - int(rows.size()), 0);
            continue;
        }
        const bool last = seg + 1 == m_segments.size();
        // A segment whose count is known and lies wholly before the offset is skipped without a
        // query. The last segment is always queried with the remaining offset.
        if (!last && m_counts.at(seg) >= 0 && offset >= m_counts.at(seg)) {
            offset -= m_counts.at(seg);
            continue;
        }
        rows = query(seg, QString(), {}, false, n, offset);
        // An empty read means the offset passed this segment, so its count, computed now if
        // needed, is taken off before moving on.
        if (rows.isEmpty() && !last)
            offset = std::max(0, offset - segmentCount(seg));
    }
    return rows;
}

int PagedQueryModel::rowNear(qint64 key, int row) const
{
    if (key == 0 || m_total == 0)
        return -1;
    const int page = std::clamp(row, 0, m_total - 1) / PageSize;
    // The key is searched in the page of `row`, then in the page before and the page after.
    // `keyAt` fetches any of these pages that is not cached.
    for (int p : {page, page - 1, page + 1}) {
        const int first = p * PageSize;
        if (first < 0 || first >= m_total)
            continue;
        for (int i = first; i < std::min(first + PageSize, m_total); ++i) {
            if (keyAt(i) == key)
                return i;
        }
    }
    return -1;
}

int PagedQueryModel::rowOfKey(qint64 key) const
{
    if (key == 0)
        return -1;
    // The cached pages are searched first without any query.
    for (auto it = m_pages.constBegin(); it != m_pages.constEnd(); ++it) {
        for (int i = 0; i < it->size(); ++i) {
            if (it->at(i).values.value(0).toLongLong() == key)
                return it.key() * PageSize + i;
        }
    }
    for (const PagedSegment &s : m_segments) {
        // One segment that cannot count cheaply makes the whole search stop at the cached rows.
        if (!s.countable)
            return -1;
    }
    try {
        Savepoint savepoint(m_db.connection());
        int before = 0;
        for (int seg = 0; seg < m_segments.size(); ++seg) {
            const PagedSegment &s = m_segments.at(seg);
            const Rows found = query(seg, s.keyExpr + QStringLiteral(" = ?"), {key}, false, 1, 0);
            if (found.isEmpty()) {
                before += segmentCount(seg);
                continue;
            }
            QVariantList params = s.params;
            // Rows strictly before the found row in listing order are counted. Because the last
            // order expression is unique, that count is the row's position inside the segment.
            const QString cond = tuple(s.order) + (s.descending ? QStringLiteral(" > ") : QStringLiteral(" < ")) + marks(s.order.size());
            params += found.first().order;
            QString sql = QStringLiteral("SELECT count(*) FROM %1 WHERE (%2) AND %3")
                              .arg(s.from, s.where.isEmpty() ? QStringLiteral("true") : s.where, cond);
            const int pos = before + m_db.connection().scalar(sql, params).toInt();
            savepoint.release();
            // A position at or beyond the current total means the rows changed since counting, so
            // the key counts as not found.
            return pos < m_total ? pos : -1;
        }
        savepoint.release();
    } catch (const DataError &) {
    }
    return -1;
}

namespace {

QString segmentSql(const QString &select, const PagedSegment &s, bool count)
{
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(count ? QStringLiteral("COUNT(*)") : select, s.from);
    if (!s.where.isEmpty())
        sql += QStringLiteral(" WHERE ") + s.where;
    // The count form drops ORDER BY, which changes nothing in COUNT(*).
    if (!count && !s.order.isEmpty()) {
        QStringList order;
        for (const QString &o : s.order)
            order << (s.descending ? o + QStringLiteral(" DESC") : o);
        sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", "));
    }
    return sql;
}

} // namespace

bool forEachListingRow(Database &db, const PagedListing &listing, const std::function<bool(const QVariantList &)> &visit)
{
    const QString select = listing.select.join(QStringLiteral(", "));
    QVariantList row;
    // Segments are read one after the other, each by one statement in full order, so that the rows
    // come in listing order. `row` is reused for each row.
    for (const PagedSegment &segment : listing.segments) {
        Statement q(db.connection(), segmentSql(select, segment, false));
        q.bindAll(segment.params);
        while (q.step()) {
            row.clear();
            for (int i = 0; i < listing.select.size(); ++i)
                row << q.value(i);
            if (!visit(row))
                return false;
        }
    }
    return true;
}

qint64 listingRowCount(Database &db, const PagedListing &listing)
{
    // A total supplied by the listing is trusted; otherwise each segment's COUNT(*) is added.
    if (listing.total >= 0)
        return listing.total;
    qint64 total = 0;
    for (const PagedSegment &segment : listing.segments) {
        Statement q(db.connection(), segmentSql(QString(), segment, true));
        q.bindAll(segment.params);
        if (q.step())
            total += q.value(0).toLongLong();
    }
    return total;
}

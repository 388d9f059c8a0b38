#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <algorithm>

// Splits the bytes of a transmission file, fed in pieces of any size, into lines at LF. Of each line it
// keeps only the first `Kept` bytes and counts the rest: a file without line ends (or /dev/zero) is read
// in the same small memory as a sound one, and a line that long is refused by its length anyway.
class TransmissionLines
{
public:
    // A record and its CR, and one byte more to tell a longer line.
    static constexpr qsizetype Kept = 202;

    struct Line
    {
        QByteArrayView content; // at most Kept bytes, without the LF and without a CR that ended the line
        qint64 length = 0;      // the whole line's length without LF and ending CR
        bool lineBreak = false; // ended by LF (false: the last line of a file without a final LF)
        bool cr = false;        // the LF was preceded by CR
    };

    template <typename Visit>
    void feed(QByteArrayView bytes, Visit &&visit)
    {
        while (!bytes.isEmpty()) {
            const qsizetype lf = bytes.indexOf('\n');
            const QByteArrayView piece = lf < 0 ? bytes : bytes.first(lf);
            if (m_length == 0 && lf >= 0 && piece.size() <= Kept) {
                // The usual case: the whole line lies in this piece.
                m_last = piece.isEmpty() ? 0 : piece.back();
                m_length = piece.size();
                deliver(piece, true, visit);
            } else {
                const qsizetype room = std::max<qsizetype>(0, Kept - m_pending.size());
                if (room > 0)
                    m_pending.append(piece.first(std::min(room, piece.size())));
                if (!piece.isEmpty())
                    m_last = piece.back();
                m_length += piece.size();
                if (lf >= 0)
                    deliver(m_pending, true, visit);
            }
            if (lf < 0)
                return;
            bytes = bytes.sliced(lf + 1);
        }
    }

    // The end of the input: a last line without LF, if any.
    template <typename Visit>
    void finish(Visit &&visit)
    {
        if (m_length > 0)
            deliver(m_pending, false, visit);
    }

private:
    template <typename Visit>
    void deliver(QByteArrayView kept, bool lineBreak, Visit &visit)
    {
        Line line;
        line.lineBreak = lineBreak;
        line.length = m_length;
        line.content = kept;
        // A CR before the LF ends the line; one at the end of the last line counts too, as a record's end.
        if (m_length > 0 && m_last == '\r') {
            line.cr = true;
            --line.length;
            if (line.content.size() > line.length)
                line.content.chop(1);
        }
        if (line.content.size() > line.length)
            line.content.truncate(line.length);
        m_length = 0;
        m_last = 0;
        visit(line);
        m_pending.clear();
    }

    QByteArray m_pending;
    qint64 m_length = 0;
    char m_last = 0;
};

/*
 * Shows a laid-out report as a vertical strip of pages in a scroll area, each page Gap pixels
 * below the previous one and centred across. The zoom gives the page size in screen pixels, and
 * from it the pitch that the scroll ranges, the current page and the painting all divide by.
 * Because of that, a zoom change clears the kept images and redoes the scroll ranges. A fit mode,
 * by width or by whole page, recomputes the zoom on every resize until an explicit zoom sets it to
 * None. Painting asks pageImage for each page in sight; pageImage either paints it through the
 * layout or reuses one of the last Kept images.
 */
#include "report/gui/ReportPreviewPages.h"

#include "report/ReportLayout.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {
// Device pixels per metre of the layout's 300 dpi: a page image at this resolution gets the layout's
// font sizes, and the painter's scale brings them to the screen.
constexpr int LayoutDotsPerMetre = 11811;
} // namespace

ReportPreviewPages::ReportPreviewPages(QWidget *parent) : QAbstractScrollArea(parent)
{
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
}

void ReportPreviewPages::setReportLayout(const ReportLayout *layout)
{
    m_layout = layout;
    m_kept.clear();
    m_lastCurrent = -1;
    // With a fit mode set, applyFit derives the zoom from the new paper size; updateScrollBars
    // still runs for Fit::None, where the zoom stays as it was.
    applyFit();
    updateScrollBars();
    viewport()->update();
}

int ReportPreviewPages::pageCount() const
{
    return m_layout ? m_layout->pageCount() : 0;
}

QSize ReportPreviewPages::pageSize() const
{
    if (!m_layout)
        return {};
    const QSizeF paper = m_layout->paperSize() * m_zoom;
    // Both sides are at least 1 pixel, so a page image is never null. Example: a paper of 2480 by
    // 3508 at zoom 0.25 gives 620 by 877.
    return {std::max(1, int(std::lround(paper.width()))), std::max(1, int(std::lround(paper.height())))};
}

void ReportPreviewPages::setZoomFactor(qreal zoom)
{
    m_fit = Fit::None;
    // The page is taken at the old pitch, so showPage can put the same page back at the top under
    // the new pitch.
    const int page = currentPage();
    // Out-of-range zooms are clamped, so zoomIn past 2.0 leaves the zoom at 2.0.
    m_zoom = std::clamp<qreal>(zoom, 0.02, 2.0);
    m_kept.clear();
    updateScrollBars();
    showPage(page);
    viewport()->update();
    emit zoomChanged();
}

void ReportPreviewPages::fitToWidth()
{
    m_fit = Fit::Width;
    applyFit();
}

void ReportPreviewPages::fitInView()
{
    m_fit = Fit::Page;
    applyFit();
}

void ReportPreviewPages::applyFit()
{
    if (!m_layout || m_fit == Fit::None)
        return;
    const QSizeF paper = m_layout->paperSize();
    // Example: a viewport 800 wide and a paper 2480 wide give (800 - 24) / 2480, about 0.313.
    const qreal w = (viewport()->width() - 2 * Gap) / paper.width();
    const qreal h = (viewport()->height() - 2 * Gap) / paper.height();
    // setZoomFactor resets m_fit to None, so the mode is saved here and restored after the call.
    const Fit fit = m_fit;
    setZoomFactor(fit == Fit::Width ? w : std::min(w, h));
    m_fit = fit;
}

void ReportPreviewPages::updateScrollBars()
{
    const QSize page = pageSize();
    // The total is kept in 64 bits so that many pages at a high zoom cannot overflow; it is one
    // Gap above each page plus one below the last, and is clamped to int for the range.
    const qint64 total = qint64(pageCount()) * pitch() + Gap;
    verticalScrollBar()->setRange(0, int(std::clamp<qint64>(total - viewport()->height(), 0, INT_MAX)));
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setSingleStep(std::max(1, page.height() / 20));
    horizontalScrollBar()->setRange(0, std::max(0, page.width() + 2 * Gap - viewport()->width()));
    horizontalScrollBar()->setPageStep(viewport()->width());
}

int ReportPreviewPages::currentPage() const
{
    if (pageCount() == 0)
        return 0;
    // The third-of-a-pitch bias makes a page current once its top is less than a third of a pitch
    // below the view's top. Example: with pitch 889, a value of 593 gives (593 + 296) / 889 = 1.
    return std::clamp(int((verticalScrollBar()->value() + pitch() / 3) / pitch()), 0, pageCount() - 1);
}

void ReportPreviewPages::showPage(int page)
{
    // The value puts the page's gap at the top; QScrollBar clamps it to the range, so the last
    // pages may stop short of the top.
    verticalScrollBar()->setValue(std::clamp(page, 0, std::max(0, pageCount() - 1)) * pitch());
}

QImage ReportPreviewPages::pageImage(int page)
{
    // A hit is moved to the end of the list, which keeps the list in least-recently-used order for
    // eviction.
    for (int i = 0; i < m_kept.size(); ++i) {
        if (m_kept.at(i).page == page) {
            m_kept.move(i, m_kept.size() - 1);
            return m_kept.last().image;
        }
    }
    QImage image(pageSize(), QImage::Format_RGB32);
    // At the layout's resolution, fonts get the sizes the layout measured with, and the zoom scale
    // alone brings them to the screen.
    image.setDotsPerMeterX(LayoutDotsPerMetre);
    image.setDotsPerMeterY(LayoutDotsPerMetre);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.scale(m_zoom, m_zoom);
        // The translation comes after the scale, so the paint rectangle's offset is given in
        // layout units and is scaled with the page.
        p.translate(m_layout->paintRect().topLeft());
        m_layout->paintPage(p, page);
    }
    // The counter counts only fresh paints, not reuses from m_kept.
    ++m_painted;
    m_kept.append({page, image});
    // Past Kept entries, the least recently used image is dropped.
    if (m_kept.size() > Kept)
        m_kept.removeFirst();
    return image;
}

void ReportPreviewPages::paintEvent(QPaintEvent *)
{
    if (!m_layout || pageCount() == 0)
        return;
    QPainter p(viewport());
    const QSize size = pageSize();
    const int top = verticalScrollBar()->value();
    // A page narrower than the viewport is centred; a wider one starts Gap in from the left.
    // Either way it moves with the horizontal scroll.
    const int left = std::max(Gap, (viewport()->width() - size.width()) / 2) - horizontalScrollBar()->value();
    // Example: with top 1000 and pitch 889, first is 1, and page 1 is drawn at y = 12 + 889 - 1000
    // = -99, partly in sight.
    const int first = std::max(0, (top - Gap) / pitch());
    for (int page = first; page < pageCount(); ++page) {
        const int y = Gap + page * pitch() - top;
        if (y >= viewport()->height())
            break;
        p.fillRect(QRect(QPoint(left + 3, y + 3), size), QColor(0, 0, 0, 90));
        p.drawImage(QPoint(left, y), pageImage(page));
    }
    const int current = currentPage();
    // setReportLayout sets m_lastCurrent to -1, so the first paint of a new layout always emits.
    if (current != m_lastCurrent) {
        m_lastCurrent = current;
        emit currentPageChanged(current);
    }
}

void ReportPreviewPages::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // In a fit mode the zoom follows the viewport's new size.
    if (m_fit != Fit::None)
        applyFit();
    updateScrollBars();
}

void ReportPreviewPages::scrollContentsBy(int, int)
{
    // Positions are computed from the scroll bar values at paint time, so a scroll repaints the
    // viewport instead of moving pixels.
    viewport()->update();
}

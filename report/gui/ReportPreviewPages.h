#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QList>

class ReportLayout;

// The pages of a laid-out report, one under the other. Only the pages in sight are painted, each
// asked of the layout when it comes into view; the last few painted are kept.
class ReportPreviewPages : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ReportPreviewPages(QWidget *parent = nullptr);

    // The layout must outlive the view or be replaced; nullptr shows nothing.
    void setReportLayout(const ReportLayout *layout);
    int pageCount() const;
    // The page at the top of the view, counted from 0.
    int currentPage() const;
    void showPage(int page);
    // Screen pixels per device pixel of the layout.
    qreal zoomFactor() const { return m_zoom; }
    void setZoomFactor(qreal zoom);
    void zoomIn(qreal factor) { setZoomFactor(m_zoom * factor); }
    void zoomOut(qreal factor) { setZoomFactor(m_zoom / factor); }
    void fitToWidth();
    void fitInView();
    // How many pages have been painted so far (made into images).
    int pagesPainted() const { return m_painted; }
    // One page as the view shows it, at the current zoom.
    QImage pageImage(int page);

signals:
    void currentPageChanged(int page);
    void zoomChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    enum class Fit { None, Width, Page };
    QSize pageSize() const;
    int pitch() const { return pageSize().height() + Gap; }
    void updateScrollBars();
    void applyFit();

    static constexpr int Gap = 12;
    static constexpr int Kept = 6;
    const ReportLayout *m_layout = nullptr;
    qreal m_zoom = 0.25;
    Fit m_fit = Fit::Width;
    int m_painted = 0;
    int m_lastCurrent = -1;
    struct Kept_
    {
        int page;
        QImage image;
    };
    QList<Kept_> m_kept; // most recently used last
};

/*
 * Gives an icon a picture of exactly `size` by scaling its widest picture, unless the icon is null
 * or already yields `size`.
 */
#include "base/gui/FullSizeIcon.h"

#include <QPixmap>

QIcon fullSizeIcon(const QIcon &icon, const QSize &size)
{
    if (icon.isNull() || icon.actualSize(size) == size)
        return icon;
    QSize largest;
    for (const QSize &s : icon.availableSizes()) {
        if (s.width() > largest.width())
            largest = s;
    }
    // With no listed sizes, `largest` stays invalid and the icon is asked for `size` itself.
    const QPixmap picture = icon.pixmap(largest.isValid() ? largest : size);
    QIcon out(picture.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    out.addPixmap(picture);
    return out;
}

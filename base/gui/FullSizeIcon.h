#pragma once

#include <QIcon>
#include <QSize>

// The icon with a picture of `size`, its largest one scaled up where it has none so large (QIcon never
// scales up): the tiles of one toolbar then show their icons at one size and their labels at one height.
QIcon fullSizeIcon(const QIcon &icon, const QSize &size);

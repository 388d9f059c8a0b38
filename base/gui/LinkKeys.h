#pragma once

#include <QStringList>

class QLabel;

// A label of links walked by keys: Tab moves from link to link as the label does by itself; the arrows
// do too without ever leaving the label; Home and End reach the first and the last link; typing digits
// reaches the first link whose text begins with them (or else ends with them: "25" finds 2025). Enter
// follows the focused link.
namespace LinkKeys {

// `texts`: the text each link of the label shows, in the label's order (an image link shows none).
void install(QLabel *label, const QStringList &texts);

// The index of the link the keys last moved to, -1 when none is focused.
int focusedLink(const QLabel *label);

} // namespace LinkKeys

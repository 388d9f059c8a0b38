#pragma once

#include <QList>
#include <functional>

class QProgressBar;
class QString;
struct PagedListing;
class QWidget;
class TdlgDenunce;
struct Communication;

// The buttons "Copia in..." and "Stampa" of the communication window, and "Stampa" of the register.
namespace CopyPrintActions {
// "Copia in..." of the communication window: its selected requests, its bar, its busy switch.
void copiaIn(TdlgDenunce &window);
// The same for any window: copies the requests `selectedKeys` (in the order of the selection) of
// `source` into the communication chosen in "Selezione Denuncia", showing the run on `bar`.
// setBusy(true/false) disables and re-enables the window around the run; clearSelection is called
// once the copies are saved. A failure reaches the default error display after the copy's message.
void copySelected(QWidget *parent, const Communication &source, const QList<qint64> &selectedKeys, QProgressBar *bar,
                  const std::function<void(bool)> &setBusy, const std::function<void()> &clearSelection);

// "Stampa" of the communication window: the preview of the window's communication, its rows read under
// a progress box.
void stampa(TdlgDenunce &window);
// "Stampa" of the applicant register: the preview of what its grid lists (`shown`, in its order; `filter`
// the find box's text), the rows read under a progress box.
void stampaRichiedenti(QWidget *parent, const PagedListing &shown, const QString &filter);
} // namespace CopyPrintActions

#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// Where the creation of a transmission file reports how far it got (the communication window's bar).
class TransmissionProgress
{
public:
    virtual ~TransmissionProgress() = default;
    virtual void setMaximum(int maximum) = 0;
    virtual void setValue(int value) = 0;
    // What the run is doing now ("Controllo dei codici fiscali"), shown beside how far it is.
    virtual void setStep(const QString &) {}
};

class Tdm;
class Ui;
struct Communication;

// Shows the folder of a file just written, the file selected (the window's "Crea file").
using ShowFileInFolder = std::function<void(const QString &path)>;

// "Crea file": writes the transmission file of `communication` into data.AppPath/Trasmissioni, then
// records its path and the state "C". `selectedRequest` (a key of RICHIESTE, 0 for none) is the
// request whose applicant CheckEnteData checks. Questions and messages go to `ui`, the bar's steps to
// `progress` (may be null). Every refusal and failure speaks through `ui` and leaves the communication,
// and any earlier file of the same name, unchanged. Returns true when the file was created. A file
// that cannot be opened at all raises an exception for the default error display.
// With `showFile` the end tells where the file is and that its folder opens, then opens it; without it
// (the command line, which prints the path) nothing is said and nothing opens.
bool CreateTransmissionFile(Tdm &data, const Communication &communication, qint64 selectedRequest, Ui &ui,
                            TransmissionProgress *progress = nullptr, const ShowFileInFolder &showFile = {});

// The public body's data and the selected request's applicant reference; true when in order,
// otherwise the list of problems has been shown.
bool CheckEnteData(Tdm &data, qint64 selectedRequest, Ui &ui);

// "TARVIDO_<anno>_<progressivo>.txt"
QString transmissionFileName(int anno, int progressivo);

// A record as the file holds it: Windows-1252, CR LF. Null when done, else why the record cannot be
// written (a control character, a character Windows-1252 lacks).
const char *encodeRecordLine(const QString &record, QByteArray &line);

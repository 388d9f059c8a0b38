/*
 * Builds a support e-mail about the ente and hands it to the system's mail handler. compose
 * refuses an ente with a blank name; otherwise it fills the subject, the recipient and the body
 * lines. mailtoUrl percent-encodes these into a mailto URL. send shows a message when compose
 * refuses, and throws std::runtime_error when the URL could not be opened.
 */
#include "maintenance/SupportMail.h"

#include "base/Ui.h"
#include "data/Tdm.h"

#include <stdexcept>

std::optional<SupportMail> SupportMail::compose(const TDatiEnte &ente, const QString &supportAddress)
{
    // A name made only of spaces counts as blank. Responsabile is tested untrimmed, so any
    // non-empty value adds its line.
    if (ente.Denominazione.trimmed().isEmpty())
        return std::nullopt;
    SupportMail m;
    m.m_subject = QStringLiteral("Messaggio da :") + ente.Denominazione;
    m.m_recipientName = QStringLiteral("Assistenza Quorvel");
    m.m_recipientAddress = supportAddress.trimmed();
    m.m_body << QStringLiteral("Prodotto: Tarvido") << QStringLiteral("Versione: ") + QString::fromLatin1(ProgramVersion)
             << QStringLiteral("Cliente: ") + ente.Denominazione;
    if (!ente.Responsabile.isEmpty())
        m.m_body << QStringLiteral("Responsabile: ") + ente.Responsabile;
    // The empty string becomes a blank line between the header lines and the placeholder once the
    // body is joined with CR LF.
    m.m_body << QString() << QStringLiteral("Inserire qui i Vostri commenti .......");
    return m;
}

QUrl SupportMail::mailtoUrl() const
{
    // Every component percent-encoded as UTF-8; line breaks in the body are CR LF.
    const QByteArray to = QUrl::toPercentEncoding(QStringLiteral("%1 <%2>").arg(m_recipientName, m_recipientAddress), "@");
    const QByteArray url = "mailto:" + to + "?subject=" + QUrl::toPercentEncoding(m_subject)
                           + "&body=" + QUrl::toPercentEncoding(m_body.join(QStringLiteral("\r\n")));
    // In strict mode a malformed encoding yields an invalid QUrl.
    return QUrl::fromEncoded(url, QUrl::StrictMode);
}

void SupportMail::send(const TDatiEnte &ente, const QString &supportAddress)
{
    const std::optional<SupportMail> mail = compose(ente, supportAddress);
    if (!mail) {
        Tdm::ShowMsg(QStringLiteral("Dati dell'Ente non impostati: operazione annullata"));
        return;
    }
    // The throw leaves reporting to the caller, unlike the refusal above, which shows its own
    // message.
    if (!ui().openUrl(mail->mailtoUrl()))
        throw std::runtime_error("Impossibile preparare il messaggio: nessun programma di posta elettronica "
                                 "risulta configurato su questo computer.");
}

/*
 * Decodes the verification key, checks the detached signature of the update information with
 * libsodium, and turns the result into the text shown when the check fails. keyFor picks the key
 * that verify needs, and verify reports each way a check can fail as its own Result so that detail
 * can name it.
 */
#include "maintenance/UpdateSignature.h"

#include "base/Settings.h"

#include <sodium.h>

#ifndef TARVIDO_UPDATE_KEY
#error "TARVIDO_UPDATE_KEY (resources/update-key.pub) is not defined"
#endif

namespace UpdateSignature {

namespace {

// Strict base64: anything but the alphabet and its padding is not a signature or a key.
QByteArray decode(const QByteArray &text)
{
    // A decoding error gives an empty array, which then fails every size check.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return decoded ? decoded.decoded : QByteArray();
}

} // namespace

QByteArray builtInKey()
{
    return decode(QByteArrayLiteral(TARVIDO_UPDATE_KEY));
}

QByteArray keyFor(const QString &appPath)
{
    const QString configured = Settings::updateKey(appPath);
    if (configured.isEmpty())
        return builtInKey();
    // A CHIAVE that is not valid base64 decodes to empty, so verify answers BadKey instead of
    // falling back to the built-in key.
    return decode(configured.toLatin1());
}

Result verify(const QByteArray &message, const QByteArray &signatureFile, const QByteArray &publicKey)
{
    if (publicKey.size() != KeySize)
        return Result::BadKey;
    // A null or blank file is Missing. Any other content that is not one 64-byte base64 line is
    // Malformed.
    if (signatureFile.isNull() || signatureFile.trimmed().isEmpty())
        return Result::Missing;
    // One line: a final line end is allowed, nothing else around the base64.
    QByteArray line = signatureFile;
    // Only one final line ending is removed: "sig\r\n" loses both characters, while any other line
    // break left inside makes the file Malformed.
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    const QByteArray signature = decode(line);
    if (signature.size() != SignatureSize || line.contains('\n') || line.contains('\r'))
        return Result::Malformed;
    // If libsodium cannot be initialised, the signature is treated as wrong and never as valid.
    if (sodium_init() < 0)
        return Result::Wrong;
    const int rc = crypto_sign_verify_detached(reinterpret_cast<const unsigned char *>(signature.constData()),
                                               reinterpret_cast<const unsigned char *>(message.constData()),
                                               static_cast<unsigned long long>(message.size()),
                                               reinterpret_cast<const unsigned char *>(publicKey.constData()));
    return rc == 0 ? Result::Valid : Result::Wrong;
}

QString reason()
{
    return QStringLiteral("le informazioni di aggiornamento non sono firmate dal produttore");
}

QString detail(Result result)
{
    switch (result) {
    case Result::Valid: return {};
    case Result::Missing: return reason() + QStringLiteral(" (firma assente sul server)");
    case Result::Malformed: return reason() + QStringLiteral(" (firma malformata)");
    case Result::Wrong: return reason() + QStringLiteral(" (firma non valida)");
    case Result::BadKey:
        return reason() + QStringLiteral(" (chiave di verifica non valida: TARVIDO.INI, sezione AGGIORNAMENTI, chiave CHIAVE)");
    }
    return reason();
}

} // namespace UpdateSignature

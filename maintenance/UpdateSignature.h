#pragma once

#include <QByteArray>
#include <QString>

// The maker's signature of the update information: release.inf.sig beside release.inf holds the
// Ed25519 signature (64 bytes, base64 on one line) of release.inf's exact bytes. Checked with
// libsodium against the maker's public key built into the program, or the key that TARVIDO.INI
// gives in [AGGIORNAMENTI] CHIAVE (an office with its own update server).
namespace UpdateSignature {

enum class Result { Valid, Missing, Malformed, Wrong, BadKey };

constexpr int KeySize = 32;
constexpr int SignatureSize = 64;

// The key built into the program (32 bytes).
QByteArray builtInKey();
// CHIAVE of the program folder's TARVIDO.INI decoded when given (empty or not 32 bytes when it is
// not a key: nothing then verifies), else the built-in key.
QByteArray keyFor(const QString &appPath);

// `signatureFile` is the content of release.inf.sig (a null array when the server has none).
Result verify(const QByteArray &message, const QByteArray &signatureFile, const QByteArray &publicKey);

// The reason shown to the user when the information is not signed as it should be.
QString reason();
// A few words on why the check failed, for the administration tool.
QString detail(Result result);

} // namespace UpdateSignature

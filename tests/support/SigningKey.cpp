/*
 * Makes a fresh Ed25519 key pair with libsodium on construction and signs messages with its secret
 * half. publish serves a message on the loopback server with its base64 detached signature beside
 * it at path + ".sig".
 */
#include "tests/support/SigningKey.h"

#include "tests/support/LoopbackHttpServer.h"

#include <sodium.h>

SigningKey::SigningKey() : m_public(crypto_sign_PUBLICKEYBYTES, '\0'), m_secret(crypto_sign_SECRETKEYBYTES, '\0')
{
    // sodium_init must succeed before any other libsodium call; a failure ends the test run at
    // once.
    if (sodium_init() < 0)
        qFatal("libsodium non inizializzata");
    crypto_sign_keypair(reinterpret_cast<unsigned char *>(m_public.data()), reinterpret_cast<unsigned char *>(m_secret.data()));
}

QByteArray SigningKey::signatureFile(const QByteArray &message) const
{
    QByteArray signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char *>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char *>(message.constData()), static_cast<unsigned long long>(message.size()),
                         reinterpret_cast<const unsigned char *>(m_secret.constData()));
    return signature.toBase64() + '\n';
}

void SigningKey::publish(LoopbackHttpServer &server, const QString &path, const QByteArray &info) const
{
    server.file(path, info);
    server.file(path + QStringLiteral(".sig"), signatureFile(info));
}

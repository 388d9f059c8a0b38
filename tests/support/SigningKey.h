#pragma once

#include <QByteArray>
#include <QString>

class LoopbackHttpServer;

// A throwaway Ed25519 key pair made for one test, standing in for the maker's key.
class SigningKey
{
public:
    SigningKey();
    QByteArray publicKey() const { return m_public; } // 32 bytes
    QString publicKeyBase64() const { return QString::fromLatin1(m_public.toBase64()); }
    // The content of release.inf.sig for `message`: the signature in base64 on one line.
    QByteArray signatureFile(const QByteArray &message) const;
    // Serves `info` at `path` with its signature beside it (`path` + ".sig").
    void publish(LoopbackHttpServer &server, const QString &path, const QByteArray &info) const;

private:
    QByteArray m_public;
    QByteArray m_secret;
};

#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace corvane {

// An Ed25519 key pair, made for one test or read from the maker's key file, signing files
// as the maker signs them: the
// payload and the signature, each in base64url without padding, joined by one ".".
class TestSigner {
public:
    TestSigner();
    // The maker's key, from its PEM text; throws std::runtime_error when it is no Ed25519 key.
    explicit TestSigner(const QByteArray &privateKeyPem);

    // The public key as the build setting holds it: standard base64 of its 32 bytes.
    QString publicKey() const;
    QByteArray signature(const QByteArray &payload) const;
    QByteArray envelope(const QByteArray &payload) const;
    static QByteArray base64url(const QByteArray &bytes);

private:
    std::shared_ptr<EVP_PKEY> key;
};

} // namespace corvane

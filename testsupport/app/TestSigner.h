#pragma once

#include <QByteArray>
#include <QString>

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace corvane {

// An Ed25519 key pair made for one test, signing files as the maker signs them: the
// payload and the signature, each in base64url without padding, joined by one ".".
class TestSigner {
public:
    TestSigner();

    // The public key as the build setting holds it: standard base64 of its 32 bytes.
    QString publicKey() const;
    QByteArray signature(const QByteArray &payload) const;
    QByteArray envelope(const QByteArray &payload) const;
    static QByteArray base64url(const QByteArray &bytes);

private:
    std::shared_ptr<EVP_PKEY> key;
};

} // namespace corvane

/*
 * Signs payloads with Ed25519 through OpenSSL's EVP calls. Both constructors end by giving the key
 * to a shared pointer whose deleter is EVP_PKEY_free, so copies of a signer share one key. An
 * envelope encodes the payload and the signature separately, and the signature covers the raw
 * payload, not its base64url text.
 */
#include "testsupport/app/TestSigner.h"

#include <openssl/evp.h>
#include <openssl/pem.h>

#include <stdexcept>

namespace corvane {

TestSigner::TestSigner() {
    EVP_PKEY *made = nullptr;
    EVP_PKEY_CTX *context = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(context);
    EVP_PKEY_keygen(context, &made);
    EVP_PKEY_CTX_free(context);
    key.reset(made, &EVP_PKEY_free);
}

TestSigner::TestSigner(const QByteArray &privateKeyPem) {
    // The BIO reads the PEM text in place without copying it, so it is freed here while that text
    // still exists.
    BIO *text = BIO_new_mem_buf(privateKeyPem.constData(), static_cast<int>(privateKeyPem.size()));
    EVP_PKEY *read = PEM_read_bio_PrivateKey(text, nullptr, nullptr, nullptr);
    BIO_free(text);
    if (read == nullptr || EVP_PKEY_get_id(read) != EVP_PKEY_ED25519) {
        // EVP_PKEY_free accepts null, so this branch serves both unreadable text and a key of
        // another kind.
        EVP_PKEY_free(read);
        throw std::runtime_error("not an Ed25519 private key");
    }
    key.reset(read, &EVP_PKEY_free);
}

QString TestSigner::publicKey() const {
    QByteArray raw(32, '\0');
    size_t length = static_cast<size_t>(raw.size());
    EVP_PKEY_get_raw_public_key(key.get(), reinterpret_cast<unsigned char *>(raw.data()), &length);
    return QString::fromLatin1(raw.toBase64());
}

QByteArray TestSigner::signature(const QByteArray &payload) const {
    QByteArray signature(64, '\0');
    size_t length = static_cast<size_t>(signature.size());
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Ed25519 does its own hashing, so no digest is named, and it signs the whole payload in one
    // EVP_DigestSign call.
    EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context, reinterpret_cast<unsigned char *>(signature.data()), &length,
                   reinterpret_cast<const unsigned char *>(payload.data()),
                   static_cast<size_t>(payload.size()));
    EVP_MD_CTX_free(context);
    return signature;
}

QByteArray TestSigner::envelope(const QByteArray &payload) const {
    return base64url(payload) + '.' + base64url(signature(payload));
}

QByteArray TestSigner::base64url(const QByteArray &bytes) {
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

} // namespace corvane

/*
 * Splits a text at its dots, decodes both fields and returns the payload only after OpenSSL has
 * accepted the signature over it. open() runs that chain: decodeField() brings a field into
 * standard base64, strictBase64() decodes it and verifies() does the check. publicKey() shares the
 * decoder but takes only the standard alphabet. Failures come back as no value or false, without a
 * reason, and nothing is kept between calls.
 */
#include "app/services/SignedEnvelope.h"

#include <QList>

#include <openssl/evp.h>

#include <memory>

namespace corvane::SignedEnvelope {

namespace {

constexpr qsizetype keyBytes = 32;
constexpr qsizetype signatureBytes = 64;

// The six bits a base64 character stands for. "=" gives -1 too, so padding anywhere but at the end
// is refused.
int sextet(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Standard base64, padded to a multiple of four, "=" only at the end and at most two.
std::optional<QByteArray> strictBase64(QByteArrayView text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    qsizetype padding = 0;
    // Counts two "=" at most; a third stays among the data, where sextet() refuses it.
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=')
        ++padding;
    QByteArray bytes;
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t bits = 0;
    int count = 0;
    for (qsizetype at = 0; at < text.size() - padding; ++at) {
        const int value = sextet(text[at]);
        if (value < 0)
            return std::nullopt;
        // "TWFu" gives 19, 22, 5 and 46, together 0x4D616E, which the casts below cut into "M",
        // "a" and "n".
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        if (++count == 4) {
            bytes.append(static_cast<char>(bits >> 16))
                .append(static_cast<char>(bits >> 8))
                .append(static_cast<char>(bits));
            bits = 0;
            count = 0;
        }
    }
    // Three characters left over hold 18 bits, two bytes and 2 spare bits; two hold 12 bits, one
    // byte and 4 spare. The shifts drop the spare bits.
    if (count == 3) {
        bytes.append(static_cast<char>(bits >> 10)).append(static_cast<char>(bits >> 2));
    } else if (count == 2) {
        bytes.append(static_cast<char>(bits >> 4));
    } else if (count != 0) {
        return std::nullopt;
    }
    return bytes;
}

bool verifies(const QByteArray &key, const QByteArray &signature, const QByteArray &payload) {
    if (key.size() != keyBytes || signature.size() != signatureBytes)
        return false;
    const std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char *>(key.data()),
                                    static_cast<size_t>(key.size())),
        &EVP_PKEY_free);
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null and the payload is passed
    // whole in one call. Only a result of 1 means valid: 0 and negative values are failures.
    if (!publicKey || !context ||
        EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char *>(signature.data()),
                            static_cast<size_t>(signature.size()),
                            reinterpret_cast<const unsigned char *>(payload.data()),
                            static_cast<size_t>(payload.size())) == 1;
}

} // namespace

std::optional<QByteArray> publicKey(const QString &base64) {
    // toLatin1() turns characters it can't hold into "?", which the decoder refuses.
    std::optional<QByteArray> key = strictBase64(base64.toLatin1());
    if (base64.size() != 44 || !key || key->size() != keyBytes)
        return std::nullopt;
    return key;
}

std::optional<QByteArray> decodeField(QByteArrayView field) {
    QByteArray text = field.toByteArray();
    text.replace('-', '+').replace('_', '/');
    // A 64-byte signature comes as 86 characters and gets two "=". A length one above a multiple
    // of four gets three, which the decoder refuses.
    while (text.size() % 4 != 0)
        text.append('=');
    return strictBase64(text);
}

std::optional<QByteArray> open(QByteArrayView text, const QByteArray &key) {
    // Invalid UTF-8 would only become characters that no field may hold.
    const QString trimmed = QString::fromUtf8(text).trimmed();
    const QList<QByteArray> fields = trimmed.toUtf8().split('.');
    // Empty fields don't count, so a leading, trailing or doubled dot changes nothing.
    QList<QByteArray> present;
    for (const QByteArray &field : fields)
        if (!field.isEmpty())
            present.append(field);
    if (present.size() != 2)
        return std::nullopt;
    std::optional<QByteArray> payload = decodeField(present[0]);
    const std::optional<QByteArray> signature = decodeField(present[1]);
    // The tests for both values must stand before verifies(), which reads them.
    if (!payload || !signature || !verifies(key, *signature, *payload))
        return std::nullopt;
    return payload;
}

} // namespace corvane::SignedEnvelope

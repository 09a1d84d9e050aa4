#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace corvane {

// The form both signed files of the maker take, the status file and an update's manifest:
// "payload.signature", each field base64url with or without "=" padding, the signature an
// Ed25519 signature over exactly the payload's bytes.
namespace SignedEnvelope {

// The 32 bytes of an Ed25519 public key written as standard base64 (44 characters); none
// for any other text.
std::optional<QByteArray> publicKey(const QString &base64);

// One field: "-" and "_" stand for "+" and "/", missing "=" padding is added, and then it
// must be strict standard base64 (white space included, any other character refuses it).
std::optional<QByteArray> decodeField(QByteArrayView field);

// The payload of `text`, trimmed of white space around it, when it holds exactly two
// non-empty fields between dots and `key` accepts the signature; none otherwise.
std::optional<QByteArray> open(QByteArrayView text, const QByteArray &key);

} // namespace SignedEnvelope

} // namespace corvane

#include "app/platform/Convert.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

namespace corvane::Convert {

QString toQString(std::string_view utf8) {
    // A byte-order mark at the start is a character of the text, as a phone's name may
    // begin with one: dropping it would make the name look like another.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return decoder(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
}

std::string toStdString(const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

QString fromPath(const std::filesystem::path &path) {
    const std::string &native = path.native();
    return QFile::decodeName(QByteArray(native.data(), static_cast<qsizetype>(native.size())));
}

std::filesystem::path toPath(const QString &path) {
    const QByteArray native = QFile::encodeName(path);
    return std::filesystem::path(std::string(native.constData(), static_cast<std::size_t>(native.size())));
}

} // namespace corvane::Convert

#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// A place on a phone, named by its phone path, that is not there (any more).
class PhonePathError : public std::exception {
public:
    enum class Kind {
        notFound, // carries the phone path or name that was not found
        nameTaken // carries a file name that another file now has
    };

    static PhonePathError notFound(QString path) { return PhonePathError(Kind::notFound, std::move(path)); }
    static PhonePathError nameTaken(QString name) { return PhonePathError(Kind::nameTaken, std::move(name)); }

    Kind kind() const { return kind_; }
    const QString &text() const { return text_; }

    QString description() const;
    const char *what() const noexcept override { return what_.c_str(); }

    bool operator==(const PhonePathError &other) const {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    PhonePathError(Kind kind, QString text);

    Kind kind_;
    QString text_;
    std::string what_;
};

} // namespace corvane

#pragma once

#include <QMimeType>
#include <QString>

#include <cstdint>

namespace corvane {

// The type of a file as the desktop's MIME catalogue knows it, with the few families the
// browser sorts files into: what kind of document it is, and whether a preview can be
// drawn for it. A type conforms to a family when its MIME name, or one of its ancestors,
// belongs to that family.
class UTType {
public:
    enum class Family : std::uint16_t {
        pdf = 1 << 0,
        text = 1 << 1, // text/plain and every type below it
        rtf = 1 << 2,
        presentation = 1 << 3,
        spreadsheet = 1 << 4,
        compositeContent = 1 << 5, // laid-out documents: PDF and word processing files
        epub = 1 << 6,
        image = 1 << 7,
        movie = 1 << 8,
        audio = 1 << 9,
        content = 1 << 10, // anything a person reads, watches or listens to
    };

    explicit UTType(const QMimeType &mime);

    // The MIME name, such as "image/jpeg".
    const QString &identifier() const { return identifier_; }
    // The catalogue's description in the user's language; empty when it has none.
    const QString &localizedDescription() const { return description; }
    bool conforms(Family family) const { return (families & static_cast<std::uint16_t>(family)) != 0; }

    bool operator==(const UTType &) const = default;

private:
    QString identifier_;
    QString description;
    std::uint16_t families = 0;
};

} // namespace corvane

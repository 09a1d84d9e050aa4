#include "app/transfers/detail/FreeName.h"

#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/runtime/POSIXError.h"

#include <cerrno>
#include <sys/stat.h>

namespace corvane {

namespace fs = std::filesystem;

bool FreeName::isTaken(const fs::path &path) {
    // A dangling link holds its name too: a file placed there would fail.
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) == 0)
        return true;
    if (errno == ENOENT)
        return false;
    // A name too long, or a folder that cannot be read: no other name would do better.
    throw mtpkit::posixError(errno, path);
}

fs::path FreeName::onThisComputer(const fs::path &folder, const QString &name) {
    const QString cleaned = LocalName::safe(name);
    fs::path candidate = folder / Convert::toPath(cleaned);
    const LocalName::Parts parts = LocalName::split(cleaned);
    for (long long number = 1; isTaken(candidate); ++number)
        candidate = folder / Convert::toPath(LocalName::numbered(parts.stem, number, parts.ext,
                                                                 LocalName::Side::thisComputer));
    return candidate;
}

QString FreeName::onPhone(const QString &proposed, const std::set<QString> &avoiding) {
    return onPhone(proposed, TakenNames(avoiding));
}

QString FreeName::onPhone(const QString &proposed, const TakenNames &taken) {
    const QString name = LocalName::cleaned(proposed);
    if (!taken.contains(name))
        return name;
    const LocalName::Parts parts = LocalName::split(name);
    for (long long number = 1;; ++number) {
        const QString candidate = LocalName::numbered(parts.stem, number, parts.ext, LocalName::Side::phone);
        if (!taken.contains(candidate))
            return candidate;
    }
}

} // namespace corvane

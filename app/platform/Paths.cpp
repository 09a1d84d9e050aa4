#include "app/platform/Paths.h"

#include <QDir>

#include <cstdlib>
#include <sys/stat.h>

namespace corvane::Paths {

std::optional<std::filesystem::path> below(const std::filesystem::path &path,
                                           const std::filesystem::path &folder) {
    auto inside = path.begin();
    for (const std::filesystem::path &component : folder) {
        if (component.empty())
            continue;
        if (inside == path.end() || *inside != component)
            return std::nullopt;
        ++inside;
    }
    std::filesystem::path rest;
    for (; inside != path.end(); ++inside)
        if (!inside->empty())
            rest /= *inside;
    return rest;
}

std::optional<std::filesystem::path> real(const std::filesystem::path &path) {
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return std::nullopt;
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

std::filesystem::path nearestExisting(const std::filesystem::path &path) {
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return "/";
    struct stat status;
    while (::stat(existing.c_str(), &status) != 0 && existing.has_relative_path())
        existing = existing.parent_path();
    return existing;
}

QString homeRelative(const QString &path, const QString &home) {
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString homeRelative(const QString &path) { return homeRelative(path, QDir::homePath()); }

} // namespace corvane::Paths

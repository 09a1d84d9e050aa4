/*
 * Compares and resolves file system paths, mostly component by component. real() leaves the work
 * to the C library and fails on a missing part, while resolved() follows the links itself and so
 * can go on past one. nearestExisting() climbs from a path until stat succeeds, and homeRelative()
 * works on text alone.
 */
#include "app/platform/Paths.h"

#include <QDir>

#include <cstdlib>
#include <sys/stat.h>
#include <vector>

namespace corvane::Paths {

std::optional<std::filesystem::path> below(const std::filesystem::path &path,
                                           const std::filesystem::path &folder) {
    auto inside = path.begin();
    for (const std::filesystem::path &component : folder) {
        // A trailing slash yields an empty last component: "/media/Disk/" must still match
        // "/media/Disk/a", leaving "a".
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
    // realpath allocated the buffer, so the text is copied before free releases it.
    std::filesystem::path result(resolved);
    std::free(resolved);
    return result;
}

namespace {

// The components of `path` in the order they are taken from the back of the list.
void pushComponents(std::vector<std::filesystem::path> &list, const std::filesystem::path &path) {
    const std::vector<std::filesystem::path> components(path.begin(), path.end());
    list.insert(list.end(), components.rbegin(), components.rend());
}

} // namespace

std::filesystem::path resolved(const std::filesystem::path &path) {
    namespace fs = std::filesystem;
    // As the kernel gives up on a loop of links.
    constexpr int mostLinks = 40;
    std::error_code error;
    const fs::path absolute = fs::absolute(path, error);
    if (error)
        return path.lexically_normal();
    fs::path done = absolute.root_path();
    std::vector<fs::path> left; // the components still to walk, the next one last
    pushComponents(left, absolute.relative_path());
    int links = 0;
    while (!left.empty()) {
        const fs::path part = std::move(left.back());
        left.pop_back();
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            // `done` holds no links by now, so its parent is the real one; the parent of the root
            // is the root.
            done = done.parent_path();
            continue;
        }
        done /= part;
        struct stat facts;
        const bool exists = ::lstat(done.c_str(), &facts) == 0;
        if (exists && !S_ISLNK(facts.st_mode))
            continue;
        fs::path target;
        // Past 40 links the target stays empty, so a loop of links ends in the branch below with
        // the rest kept as written.
        if (exists && ++links <= mostLinks)
            target = fs::read_symlink(done, error);
        if (target.empty()) {
            // Nothing below a part that is missing can be a link.
            for (auto rest = left.rbegin(); rest != left.rend(); ++rest)
                done /= *rest;
            return done.lexically_normal();
        }
        // A relative target starts from the link's own folder: for /a/link leading to ../b, `done`
        // becomes /a, then ".." and "b" lead to /b.
        done = target.is_absolute() ? target.root_path() : done.parent_path();
        pushComponents(left, target.relative_path());
    }
    return done;
}

std::filesystem::path nearestExisting(const std::filesystem::path &path) {
    std::error_code error;
    std::filesystem::path existing = std::filesystem::absolute(path, error).lexically_normal();
    if (error)
        return "/";
    struct stat status;
    // stat follows links, so a link to nowhere is climbed past; the root has no relative path and
    // ends the loop.
    while (::stat(existing.c_str(), &status) != 0 && existing.has_relative_path())
        existing = existing.parent_path();
    return existing;
}

QString homeRelative(const QString &path, const QString &home) {
    if (home.isEmpty())
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The added slash keeps "/home/annex" from matching the home "/home/ann".
    if (path.startsWith(home + u'/'))
        return u'~' + path.mid(home.size());
    return path;
}

QString homeRelative(const QString &path) { return homeRelative(path, QDir::homePath()); }

} // namespace corvane::Paths

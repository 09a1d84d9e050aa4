/*
 * Builds the list of folders that hold the current user's removable drives, and maps a path to the
 * entry under the deepest of them that contains it.
 */
#include "app/platform/VolumeRoots.h"

#include "app/platform/Paths.h"

#include <cstdlib>
#include <iterator>
#include <pwd.h>
#include <string>
#include <unistd.h>

namespace corvane {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> userName() {
    struct passwd entry;
    struct passwd *found = nullptr;
    std::string buffer(16384, '\0');
    // A return of 0 with `found` still null means the user has no entry, so both are checked. The
    // name points into `buffer` and is copied before that goes.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return std::string(found->pw_name);
    if (const char *name = std::getenv("USER"); name != nullptr && *name != '\0')
        return std::string(name);
    return std::nullopt;
}

} // namespace

std::vector<fs::path> VolumeRoots::userRemovableParents() {
    std::vector<fs::path> parents;
    if (const std::optional<std::string> user = userName()) {
        parents.push_back(fs::path("/media") / *user);
        parents.push_back(fs::path("/run/media") / *user);
    }
    parents.emplace_back("/media");
    return parents;
}

std::optional<fs::path> VolumeRoots::removableMountPoint(const fs::path &path) const {
    const fs::path normal = path.lexically_normal();
    std::optional<fs::path> best;
    std::size_t bestDepth = 0;
    for (const fs::path &parent : removableParents) {
        const fs::path normalParent = parent.lexically_normal();
        const std::optional<fs::path> rest = Paths::below(normal, normalParent);
        const auto depth = static_cast<std::size_t>(std::distance(normalParent.begin(), normalParent.end()));
        // /media/ann/Disk/a lies below both /media and /media/ann. The latter has depth 3 against
        // 2, so the result is /media/ann/Disk and not /media/ann, whatever the order of the
        // parents.
        if (rest && (!best || depth > bestDepth)) {
            // For a parent itself the empty path is kept as the best match, so that a shallower
            // parent cannot replace it.
            best = rest->empty() ? fs::path() : normalParent / *rest->begin();
            bestDepth = depth;
        }
    }
    if (!best || best->empty())
        return std::nullopt;
    return best;
}

} // namespace corvane

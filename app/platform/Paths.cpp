#include "app/platform/Paths.h"

#include <cstdlib>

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

} // namespace corvane::Paths

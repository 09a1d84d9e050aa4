#pragma once

#include <QByteArray>
#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace corvane {

// Points HOME and the XDG folders at a new temporary folder for the life of the object,
// then restores the environment as it was. The folder stays short, because local socket
// paths are limited to 108 bytes.
class TemporaryXdg {
public:
    TemporaryXdg();
    ~TemporaryXdg();
    TemporaryXdg(const TemporaryXdg &) = delete;
    TemporaryXdg &operator=(const TemporaryXdg &) = delete;

    // The temporary HOME; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
    // XDG_RUNTIME_DIR are "config", "data", "cache" and "runtime" inside it.
    std::filesystem::path home() const;

private:
    QTemporaryDir folder;
    std::map<std::string, std::optional<QByteArray>> saved;
};

} // namespace corvane

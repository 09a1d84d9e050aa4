/*
 * Redirects HOME and the XDG variables into a fresh temporary folder and puts the old values back
 * at the end. The constructor walks the table and saves as it goes; the destructor walks what was
 * saved.
 */
#include "testsupport/app/TemporaryXdg.h"

#include "app/platform/Convert.h"

#include <QDir>

#include <sys/stat.h>

namespace corvane {

namespace {
const std::map<std::string, std::string> variables = {{"HOME", ""},
                                                      {"XDG_CONFIG_HOME", "config"},
                                                      {"XDG_DATA_HOME", "data"},
                                                      {"XDG_CACHE_HOME", "cache"},
                                                      {"XDG_RUNTIME_DIR", "runtime"}};
} // namespace

// QTemporaryDir replaces the Xs to get a unique name.
TemporaryXdg::TemporaryXdg() : folder(QDir::tempPath() + "/cvx-XXXXXX") {
    for (const auto &[name, subfolder] : variables) {
        // An unset variable is saved as nullopt, apart from one set to nothing, so that the
        // destructor removes it instead of setting it.
        saved[name] =
            qEnvironmentVariableIsSet(name.c_str()) ? std::optional(qgetenv(name.c_str())) : std::nullopt;
        const std::filesystem::path path = subfolder.empty() ? home() : home() / subfolder;
        std::filesystem::create_directories(path);
        qputenv(name.c_str(), QByteArray::fromStdString(path.native()));
    }
    ::chmod((home() / "runtime").c_str(), 0700);
}

TemporaryXdg::~TemporaryXdg() {
    for (const auto &[name, value] : saved) {
        if (value)
            qputenv(name.c_str(), *value);
        else
            qunsetenv(name.c_str());
    }
}

std::filesystem::path TemporaryXdg::home() const { return Convert::toPath(folder.path()); }

} // namespace corvane

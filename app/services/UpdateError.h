#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// Why an update was not made ready or not installed: the text the event log shows.
class UpdateError : public std::exception {
public:
    explicit UpdateError(QString text) : text(std::move(text)), utf8(this->text.toStdString()) {}

    QString description() const { return text; }
    const char *what() const noexcept override { return utf8.c_str(); }

    static UpdateError notFound() { return UpdateError(QStringLiteral("the download wasn't found")); }
    static UpdateError noCorvane() { return UpdateError(QStringLiteral("the disk image holds no Corvane")); }
    static UpdateError notVersion(const QString &version) {
        return UpdateError(QStringLiteral("the downloaded app isn't version ") + version);
    }
    static UpdateError uncheckable() {
        return UpdateError(QStringLiteral("the downloaded app couldn't be checked"));
    }
    // 1: the manifest's signature; 2: the archive's size or hash; 3: the tree against the manifest.
    static UpdateError signature(int code) {
        return UpdateError(QStringLiteral("the downloaded app's signature isn't Corvane's (%1)").arg(code));
    }
    static UpdateError notOwnFolder(const QString &folder) {
        return UpdateError(QStringLiteral("“%1” holds files that aren't Corvane's").arg(folder));
    }
    static UpdateError unsafeEntry(const QString &name) {
        return UpdateError(QStringLiteral("the update holds an unsafe entry “%1”").arg(name));
    }

private:
    QString text;
    std::string utf8;
};

} // namespace corvane

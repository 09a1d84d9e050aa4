#pragma once

#include <QObject>
#include <QString>

#include "app/platform/Installed.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/SerialQueue.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace corvane {

// The user's settings: one JSON object kept in memory and saved to a file. Reads are
// typed and keep JSON's types, so a rule such as "absent or not a Bool" holds exactly: a
// reader gets an empty value for a missing key and for a value of another type. A
// structured setting is a nested JSON value under its key, so 64-bit integers inside it
// stay exact. Changes are saved together at most 0.5 s after the first of them, and at
// quit. Used on the main thread only; the saves themselves, which wait for the disk, run
// on a queue of their own, in order.
class Defaults : public QObject {
    Q_OBJECT

public:
    static constexpr auto saveDelay = std::chrono::milliseconds(500);

    // Reads `file`. A file that cannot be read or is not a JSON object is renamed to
    // "<name>.unreadable" (replacing an older one) and the settings start empty; the
    // event-log line saying so goes to `eventLog`.
    Defaults(std::filesystem::path file, std::function<void(const QString &)> eventLog);
    ~Defaults() override;

    // $XDG_CONFIG_HOME/Corvane/Defaults.json.
    static std::filesystem::path standardFile();
    // The settings saved in `file` when it holds a readable JSON object, without touching
    // the file: also how the earlier product's settings file, of the same form, is read.
    static std::optional<nlohmann::json> read(const std::filesystem::path &file);

    // The installed settings. The application installs them at start-up; tests install
    // their own on a temporary file.
    static Defaults &shared();
    static void setShared(std::shared_ptr<Defaults> defaults);
    using Scope = Installed<Defaults>::Scope;

    std::optional<bool> boolean(const QString &key) const;
    std::optional<QString> string(const QString &key) const;
    // A JSON integer that fits in 64 signed bits.
    std::optional<std::int64_t> integer(const QString &key) const;
    // Any JSON number.
    std::optional<double> number(const QString &key) const;
    // A moment, stored as UTC text to the nanosecond ("2026-10-17T09:30:00.123456789Z"), so
    // that a file's modification time read back compares equal to the file's own. Text of
    // fewer fraction digits (the millisecond form of earlier versions) reads as well.
    std::optional<mtpkit::Date> date(const QString &key) const;
    // The stored value as it is, for structured settings.
    std::optional<nlohmann::json> value(const QString &key) const;

    void set(const QString &key, nlohmann::json value);
    void setDate(const QString &key, mtpkit::Date date);
    void remove(const QString &key);

    // Writes pending changes now and waits until every save has reached the disk: the
    // quit path calls it, so that a change made just before quitting is kept.
    void flush();

signals:
    // Emitted after a key's value changed (set to a different value, or removed).
    void changed(const QString &key);

private:
    const nlohmann::json *find(const QString &key) const;
    void load(const std::function<void(const QString &)> &eventLog);
    void scheduleSave();
    QCoro::Task<> saveAfterDelay(std::stop_token stop);
    // The settings as they are now, ready to be written.
    std::string snapshot() const;
    // Runs on the saves' queue.
    static void save(const std::filesystem::path &file, const std::string &bytes);

    const std::filesystem::path file;
    nlohmann::json values = nlohmann::json::object();
    bool savePending = false;
    std::stop_source pendingSave;
    const std::shared_ptr<mtpkit::SerialQueue> saves =
        std::make_shared<mtpkit::SerialQueue>("Corvane.Defaults");
};

} // namespace corvane

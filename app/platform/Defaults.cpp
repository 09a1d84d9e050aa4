/*
 * Keeps the settings as one JSON object in memory, which the typed readers look into and set() and
 * remove() change. The first change starts a delayed save, and later ones join it until it fires.
 * The main thread then turns the whole object into text and hands that copy to the serial queue,
 * so the writing never touches the live values. flush() takes over a save still waiting for its
 * delay and blocks until the queue is empty; both the quit signal and the destructor call it.
 */
#include "app/platform/Defaults.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QPointer>
#include <QRegularExpression>

#include "app/platform/AtomicFile.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"

#include <fstream>
#include <limits>
#include <sstream>

namespace corvane {

Defaults::Defaults(std::filesystem::path file, std::function<void(const QString &)> eventLog)
    : file(std::move(file)) {
    load(eventLog);
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &Defaults::flush);
}

// Catches changes made after the quit signal's flush, while the members are still alive.
Defaults::~Defaults() { flush(); }

std::optional<nlohmann::json> Defaults::read(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::stringstream bytes;
    bytes << in.rdbuf();
    if (in.bad())
        return std::nullopt;
    // With exceptions turned off, bad JSON comes back as a discarded value.
    nlohmann::json parsed = nlohmann::json::parse(bytes.str(), nullptr, false);
    if (parsed.is_discarded() || !parsed.is_object())
        return std::nullopt;
    return parsed;
}

std::filesystem::path Defaults::standardFile() {
    return Folders::configuration() / "Corvane" / "Defaults.json";
}

Defaults &Defaults::shared() {
    // There is no fallback as with the clock, because the settings need a file and an event log to
    // start from.
    Defaults *defaults = Installed<Defaults>::get();
    if (defaults == nullptr)
        qFatal("The settings were used before the application installed them");
    return *defaults;
}

void Defaults::setShared(std::shared_ptr<Defaults> defaults) {
    Installed<Defaults>::set(std::move(defaults));
}

void Defaults::load(const std::function<void(const QString &)> &eventLog) {
    std::error_code error;
    // A missing file is an ordinary first start. read() gives none for it just as for a damaged
    // one, so it has to be told apart here.
    if (!std::filesystem::exists(file, error))
        return;
    if (std::optional<nlohmann::json> object = read(file)) {
        values = std::move(*object);
        return;
    }
    std::filesystem::path aside = file;
    aside += ".unreadable";
    std::filesystem::rename(file, aside, error);
    if (error)
        qCWarning(logPlatform).noquote()
            << "Could not keep the unreadable settings file aside:" << Convert::toQString(error.message());
    eventLog(QStringLiteral("Settings: the settings file could not be read and was kept aside"));
}

// The pointer leads into the live object, so it must not be kept across a change to the settings.
const nlohmann::json *Defaults::find(const QString &key) const {
    auto found = values.find(Convert::toStdString(key));
    return found == values.end() ? nullptr : &*found;
}

namespace {

// The type is tested before get(), which would throw for a mismatch such as a string read as a
// bool.
template <class T>
std::optional<T> readAs(const nlohmann::json *stored, bool (nlohmann::json::*isOfType)() const noexcept) {
    if (stored == nullptr || !(stored->*isOfType)())
        return std::nullopt;
    return stored->get<T>();
}

} // namespace

std::optional<bool> Defaults::boolean(const QString &key) const {
    return readAs<bool>(find(key), &nlohmann::json::is_boolean);
}

std::optional<QString> Defaults::string(const QString &key) const {
    return readAs<QString>(find(key), &nlohmann::json::is_string);
}

std::optional<std::int64_t> Defaults::integer(const QString &key) const {
    const nlohmann::json *stored = find(key);
    // An unsigned value above the signed range is not an integer this program can hold.
    if (stored != nullptr && stored->is_number_unsigned() &&
        stored->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return std::nullopt;
    // is_number_integer() holds for signed and unsigned values alike, hence the range test above;
    // 5.0 is a float and gives none.
    return readAs<std::int64_t>(stored, &nlohmann::json::is_number_integer);
}

std::optional<double> Defaults::number(const QString &key) const {
    return readAs<double>(find(key), &nlohmann::json::is_number);
}

std::optional<mtpkit::Date> Defaults::date(const QString &key) const {
    const std::optional<QString> text = string(key);
    if (!text)
        return std::nullopt;
    // Whole seconds, up to nine digits of their fraction, and the zone; the seconds go
    // through Qt, the fraction is counted here, as Qt keeps milliseconds only.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(?:\.(\d{1,9}))?(Z|[+-]\d\d:\d\d)$)"));
    const QRegularExpressionMatch parts = form.match(*text);
    if (!parts.hasMatch())
        return std::nullopt;
    // The form checks digits only, so a date such as month 13 is turned away here.
    const QDateTime whole = QDateTime::fromString(parts.captured(1) + parts.captured(3), Qt::ISODate);
    if (!whole.isValid())
        return std::nullopt;
    // Padding on the right makes the digits nanoseconds: "5" becomes "500000000", half a second,
    // and a missing fraction becomes zero.
    const std::chrono::nanoseconds fraction(parts.captured(2).leftJustified(9, u'0').toLongLong());
    return mtpkit::Date(std::chrono::duration_cast<mtpkit::Date::duration>(
        std::chrono::seconds(whole.toSecsSinceEpoch()) + fraction));
}

std::optional<nlohmann::json> Defaults::value(const QString &key) const {
    const nlohmann::json *stored = find(key);
    if (stored == nullptr)
        return std::nullopt;
    return *stored;
}

void Defaults::set(const QString &key, nlohmann::json value) {
    const std::string name = Convert::toStdString(key);
    auto found = values.find(name);
    // An equal value neither writes the file nor emits the signal.
    if (found != values.end() && *found == value)
        return;
    values[name] = std::move(value);
    scheduleSave();
    // Emitted last, so that a receiver reads the new value; if it sets another key, that change
    // joins the save already scheduled.
    emit changed(key);
}

void Defaults::setDate(const QString &key, mtpkit::Date date) {
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(date.time_since_epoch());
    // Rounded down so that the fraction is never negative: 0.25 s before 1970 is stored as second
    // -1 plus 750000000 ns, and date() adds the two back together.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const QString whole = QDateTime::fromSecsSinceEpoch(seconds.count(), Qt::UTC)
                              .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    set(key, whole + u'.' + QStringLiteral("%1").arg((since - seconds).count(), 9, 10, QChar(u'0')) + u'Z');
}

void Defaults::remove(const QString &key) {
    if (values.erase(Convert::toStdString(key)) == 0)
        return;
    scheduleSave();
    emit changed(key);
}

void Defaults::scheduleSave() {
    // The delay runs from the first change and is not extended: changes at 0 and 400 ms are both
    // written at 500 ms.
    if (savePending)
        return;
    savePending = true;
    // A stop source stays stopped once used, so each delayed save gets a new one.
    pendingSave = std::stop_source();
    saveAfterDelay(pendingSave.get_token());
}

// The changes of the last half second go to the disk together, without waiting for it.
QCoro::Task<> Defaults::saveAfterDelay(std::stop_token stop) {
    // The object may be destroyed during the sleep; the guarded pointer is then null and no member
    // may be touched.
    QPointer<Defaults> self(this);
    if (!co_await Clock::shared().sleep(saveDelay, stop) || !self)
        co_return;
    // Cleared before the snapshot is queued, so a change made while the disk is busy schedules a
    // save of its own.
    savePending = false;
    co_await queueCall(saves, {}, [file = file, bytes = snapshot()] { save(file, bytes); });
}

void Defaults::flush() {
    if (savePending) {
        savePending = false;
        // Ends the sleeping coroutine without a save, since the snapshot posted next already holds
        // its changes.
        pendingSave.request_stop();
        saves->post([file = file, bytes = snapshot()] { save(file, bytes); });
    }
    // Saves already on their way end first: the queue keeps their order.
    saves->runSync([] {});
}

std::string Defaults::snapshot() const { return values.dump(2); }

// No exception leaves the queue's job: a failure is logged and the values stay in memory, so the
// next save writes them in full again.
void Defaults::save(const std::filesystem::path &file, const std::string &bytes) {
    try {
        std::filesystem::create_directories(file.parent_path());
        writeFileAtomically(file, bytes);
    } catch (...) {
        qCWarning(logPlatform).noquote()
            << "Could not save the settings:" << describe(std::current_exception());
    }
}

} // namespace corvane

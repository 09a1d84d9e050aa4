/*
 * Builds the plain-text report in one Lines object, which the add… helpers fill section by section
 * and `report` joins into a single string at the end. Header, app and computer come first, then
 * the phones, where the coroutine suspends for each device's own record of its link. Transfers,
 * events and crash reports are read after those waits, so they show the state at the end, not at
 * the start. The text returned is still unmasked: writePackage passes it through the Redactor, and
 * the one-line rule that Lines keeps is what that masking builds on.
 */
#include "app/services/Diagnostics.h"

#include <QStringList>
#include <QTimeZone>

#include "app/appmodel/AppModel.h"
#include "app/phones/Prefs.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/Format.h"
#include "app/services/SystemFacts.h"
#include "app/transfers/LocalFile.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/device/MTPDevice.h"
#include "app/platform/ShownText.h"

#include <map>

namespace corvane::Diagnostics {

namespace {

// Pads to at least four digits and cuts nothing off: 0x2F comes out as "0x002F", and a code wider
// than 16 bits is shown in full.
QString hex(std::uint32_t code) { return QString::asprintf("0x%04X", code); }

QString onOff(bool on) { return on ? QStringLiteral("on") : QStringLiteral("off"); }

QString time(mtpkit::Date date) { return EventLog::displayTime(date); }

// Texts that come from phones and other programs stay on their line: a line break in a
// phone's name would otherwise start a line of its own and slip past the masking of
// quoted names, which works line by line.
QString oneLine(QString text) {
    // Each such character is swapped for one space in place, so a name made of "My", a line break
    // and "Phone" becomes "My Phone" at the same length. The two separator categories are tested
    // on their own because U+2028 and U+2029 do not count as control characters.
    for (QChar &character : text)
        if (character.category() == QChar::Other_Control || character.category() == QChar::Separator_Line ||
            character.category() == QChar::Separator_Paragraph)
            character = u' ';
    return text;
}

// Collects the report's lines in order. Text goes in through `add`, which runs it through
// `oneLine`, so one call gives exactly one line; a helper that wants two lines has to call it
// twice.
class Lines {
public:
    void add(const QString &line) { lines << oneLine(line); }
    void section(const QString &title) {
        lines << QString();
        add(QStringLiteral("== ") + title + QStringLiteral(" =="));
    }
    // The join puts breaks only between entries, so the last line gets its own here.
    QString text() const { return lines.join(u'\n') + u'\n'; }

private:
    QStringList lines;
};

// Puts all storages on one line, separated by "; ", because the report gives them a single entry.
// A phone that lists none says so instead of leaving the entry blank.
QString storagesOf(const ConnectedDevice &phone) {
    if (phone.storages().empty())
        return QStringLiteral("none");
    QStringList storages;
    for (const mtpkit::MTPStorage &storage : phone.storages())
        storages << ShownText::of(Convert::toQString(storage.displayName())) + u' ' + Format::bytes(storage.freeSpace) +
                        QStringLiteral(" free of ") + Format::bytes(storage.capacity);
    return storages.join(QStringLiteral("; "));
}

// A missing extension reads "unknown", while one that is present but has nothing left after
// trimming reads "none".
QString extensionOf(const std::optional<std::string> &extension) {
    if (!extension)
        return QStringLiteral("unknown");
    QString text = ShownText::of(Convert::toQString(*extension));
    // Spaces and semicolons are cut from both ends because addLink puts its own "; " after this
    // text: "vendor: 1.0; " becomes "vendor: 1.0", and "; ;" becomes empty. Those inside the text
    // stay.
    const auto trimmed = [](QChar character) { return character == u' ' || character == u';'; };
    while (!text.isEmpty() && trimmed(text.front()))
        text.remove(0, 1);
    while (!text.isEmpty() && trimmed(text.back()))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("none") : text;
}

void addHeader(Lines &lines) {
    lines.add(QStringLiteral("Corvane Diagnostics"));
    lines.add(QStringLiteral("Created: ") + time(Clock::shared().now()) + QStringLiteral(" (") +
              QString::fromUtf8(QTimeZone::systemTimeZoneId()) + u')');
    // These two lines speak for the finished package. Here the text is still unmasked, so a new
    // caller of `report` has to apply the Redactor, as writePackage does, before the text leaves
    // the computer.
    lines.add(QStringLiteral("Left out: phone serial numbers,"));
    lines.add(QStringLiteral("the user name and computer name, and file names."));
}

void addApp(Lines &lines) {
    lines.section(QStringLiteral("App"));
    const std::optional<QString> built = AppInfo::buildDate();
    lines.add(QStringLiteral("Version: ") + AppInfo::version() + QStringLiteral(" (build ") +
              AppInfo::build() + u')' + (built ? QStringLiteral(". ") + *built : QString()));
    const std::optional<mtpkit::Date> launched = EventLog::launched();
    lines.add(QStringLiteral("Running since: ") + (launched ? time(*launched) : QStringLiteral("?")));
    const Defaults &defaults = Defaults::shared();
    // The fallbacks are what is reported for a setting that was never stored: history on, last
    // folder off. They have to agree with the defaults used where the settings take effect, or the
    // report would misstate them.
    lines.add(QStringLiteral("Settings: resume transfers ") + onOff(Prefs::resumesTransfers()) +
              QStringLiteral(", transfer history ") +
              onOff(defaults.boolean(QStringLiteral("rememberTransferHistory")).value_or(true)) +
              QStringLiteral(", return to last folder ") +
              onOff(defaults.boolean(QStringLiteral("rememberBrowserLocation")).value_or(false)));
}

void addComputer(Lines &lines) {
    const SystemFacts facts = SystemFacts::current();
    lines.section(QStringLiteral("Computer"));
    lines.add(QStringLiteral("System: ") + facts.system + QStringLiteral(" (kernel ") + facts.kernel + u')');
    lines.add(QStringLiteral("Architecture: ") + facts.machine);
    lines.add(QStringLiteral("Model: ") + facts.model.value_or(QStringLiteral("?")));
    // The shift divides by 2^30 and rounds down: 17,179,869,184 bytes give 16, while
    // 16,500,000,000 give 15.
    lines.add(QStringLiteral("Memory: ") + QString::number(facts.memoryBytes >> 30) + QStringLiteral(" GB"));
}

// What the report says of a phone before it waits for the phone's queue.
void addPhone(Lines &lines, int number, const ConnectedDevice &phone) {
    const mtpkit::MTPInterfaceDescriptor &usb = phone.descriptor();
    lines.add(QStringLiteral("Phone ") + QString::number(number) + QStringLiteral(": ") +
              ShownText::of(phone.manufacturer()) + u' ' + ShownText::of(phone.name()));
    lines.add(QStringLiteral("  USB: vendor ") + hex(std::uint32_t(usb.vendorID)) +
              QStringLiteral(", product ") + hex(std::uint32_t(usb.productID)) + QStringLiteral(", ") +
              (usb.isPTP ? QStringLiteral("PTP/MTP") : QStringLiteral("MTP")) + QStringLiteral(" interface"));
    // Where no link is found for the registry ID, both connection lines are left out and the rest
    // of the phone's entry still follows.
    if (const std::optional<mtpkit::USBConnection> link = mtpkit::USBConnection::of(usb.registryID)) {
        lines.add(QStringLiteral("  Connection: ") + Convert::toQString(link->speed) + QStringLiteral("; ") +
                  portSummary(*link));
        if (link->note)
            lines.add(QStringLiteral("  Connection note: ") + Convert::toQString(*link->note));
    }
    // A missing nickname falls back to the phone's name and so compares equal, as does a nickname
    // that merely repeats the name; both read "none". The nickname itself is not written, only
    // that there is one.
    const bool named = phone.nickname().value_or(phone.name()) != phone.name();
    lines.add(QStringLiteral("  Serial number: redacted. Nickname: ") +
              (named ? QStringLiteral("set (not shown)") : QStringLiteral("none")));
    lines.add(QStringLiteral("  Software: ") +
              (phone.firmware().isEmpty() ? QStringLiteral("unknown") : ShownText::of(phone.firmware())));
    lines.add(QStringLiteral("  State: ") + phone.stateDescription());
    // The owner and its process id can each be missing: without an owner the line reads "unknown",
    // and an owner without a pid is named alone.
    if (phone.state().kind == ConnectedDevice::State::Kind::inUse) {
        const std::optional<mtpkit::USBOwner> &owner = phone.state().owner;
        lines.add(QStringLiteral("  Conflicting app: ") +
                  (owner ? Convert::toQString(owner->displayName()) : QStringLiteral("unknown")) +
                  (owner && owner->pid ? QStringLiteral(" (pid ") + QString::number(*owner->pid) + u')'
                                       : QString()));
    }
    lines.add(QStringLiteral("  Storages: ") + storagesOf(phone));
    if (phone.batteryLevel())
        lines.add(QStringLiteral("  Battery: ") + QString::number(*phone.batteryLevel()) + u'%');
}

// What the report says of the phone's own record of its link.
void addLink(Lines &lines, const mtpkit::MTPDiagnostics &link) {
    const auto openOrClosed = [](bool open) {
        return open ? QStringLiteral("open") : QStringLiteral("closed");
    };
    lines.add(QStringLiteral("  MTP: interface ") + openOrClosed(link.interfaceOpen) +
              QStringLiteral(", session ") + openOrClosed(link.sessionOpen) +
              (link.needsReconnect ? QStringLiteral(", needs reconnect") : QString()) +
              QStringLiteral(", last transaction ") + QString::number(link.lastTransactionID));
    lines.add(QStringLiteral("  MTP extension: ") + extensionOf(link.mtpExtension) + QStringLiteral("; ") +
              QString::number(link.supportedOperations) + QStringLiteral(" operations; partial reads ") +
              (link.supportsPartialRead ? QStringLiteral("yes") : QStringLiteral("no")));
    if (link.recentErrors.empty()) {
        lines.add(QStringLiteral("  Recent protocol errors: none"));
        return;
    }
    lines.add(QStringLiteral("  Recent protocol errors (oldest first):"));
    // The response code is written only where the record has one; otherwise the line goes straight
    // from the operation to the message.
    for (const mtpkit::MTPDiagnostics::ErrorRecord &error : link.recentErrors)
        lines.add(QStringLiteral("    ") + time(error.date) + QStringLiteral("  ") + opName(error.operation) +
                  (error.responseCode ? QStringLiteral(" response ") + hex(*error.responseCode) : QString()) +
                  QStringLiteral("  ") + Convert::toQString(error.message));
}

void addTransfers(Lines &lines, const TransferManager &transfers) {
    using Kind = TransferItem::State::Kind;
    lines.section(QStringLiteral("Transfers"));
    // Holds only the kinds that occur. Reading with [] below adds a zero for the others, so a kind
    // with no transfers prints 0. The chained arg calls fill the lowest marker left, so their
    // order must match the order of words in the text.
    std::map<Kind, int> counts;
    for (const TransferManager::Item &item : transfers.items())
        ++counts[item->state().kind];
    lines.add(QStringLiteral("Queued %1, running %2, completed %3, cancelled %4, failed %5")
                  .arg(counts[Kind::queued])
                  .arg(counts[Kind::running])
                  .arg(counts[Kind::completed])
                  .arg(counts[Kind::cancelled])
                  .arg(counts[Kind::failed]));
    // Running and queued transfers are listed together in the manager's order, not grouped.
    // Completed ones appear only in the counts above, and failed or cancelled ones follow from
    // `latestUnfinished`, which caps their number.
    for (const TransferManager::Item &item : transfers.items()) {
        const Kind kind = item->state().kind;
        if (kind == Kind::queued || kind == Kind::running)
            lines.add((kind == Kind::running ? QStringLiteral("  Running: ") : QStringLiteral("  Queued: ")) +
                      describe(*item));
    }
    const std::vector<const TransferItem *> unfinished = latestUnfinished(transfers);
    if (unfinished.empty())
        return;
    lines.add(QStringLiteral("Latest that didn't complete:"));
    for (const TransferItem *item : unfinished)
        lines.add(QStringLiteral("  ") +
                  (item->finishedAt() ? time(*item->finishedAt()) : QStringLiteral("?")) +
                  QStringLiteral("  ") + describe(*item));
}

void addEvents(Lines &lines) {
    lines.section(QStringLiteral("Events (oldest first)"));
    if (EventLog::events().empty())
        lines.add(QStringLiteral("None"));
    // Nothing here sorts, so the heading's "oldest first" rests on the order in which EventLog
    // hands the events out.
    for (const EventLog::Event &event : EventLog::events())
        lines.add(time(event.date) + QStringLiteral("  ") + event.message);
}

void addCrashReports(Lines &lines, const std::vector<std::filesystem::path> &reports) {
    lines.section(QStringLiteral("Crash reports"));
    if (reports.empty()) {
        lines.add(QStringLiteral("No Corvane crash reports from the last 30 days."));
        return;
    }
    lines.add(QString::number(reports.size()) +
              QStringLiteral(" included in Crash Reports, with the user name and computer name removed:"));
    // The date is read again now, after the waits for the phones. A file that has gone since the
    // list was made keeps its name here but gets no date.
    for (const std::filesystem::path &report : reports) {
        const std::optional<LocalFile::Info> file = LocalFile::stat(report);
        lines.add(QStringLiteral("  ") + Convert::fromPath(report.filename()) + QStringLiteral("  ") +
                  (file ? time(file->modified) : QString()));
    }
}

} // namespace

QString opName(std::uint16_t code) {
    // Built on the first call and kept. The number follows the name even for a listed code, so two
    // unlisted operations can still be told apart in the report.
    static const std::map<std::uint16_t, QString> names = {
        {0x1001, QStringLiteral("GetDeviceInfo")},      {0x1002, QStringLiteral("OpenSession")},
        {0x1003, QStringLiteral("CloseSession")},       {0x1004, QStringLiteral("GetStorageIDs")},
        {0x1005, QStringLiteral("GetStorageInfo")},     {0x1007, QStringLiteral("GetObjectHandles")},
        {0x1008, QStringLiteral("GetObjectInfo")},      {0x1009, QStringLiteral("GetObject")},
        {0x100A, QStringLiteral("GetThumb")},           {0x100B, QStringLiteral("DeleteObject")},
        {0x100C, QStringLiteral("SendObjectInfo")},     {0x100D, QStringLiteral("SendObject")},
        {0x101B, QStringLiteral("GetPartialObject")},   {0x1015, QStringLiteral("GetDevicePropValue")},
        {0x9803, QStringLiteral("GetObjectPropValue")}, {0x9804, QStringLiteral("SetObjectPropValue")},
        {0x9805, QStringLiteral("GetObjectPropList")},  {0x95C1, QStringLiteral("GetPartialObject64")},
    };
    const auto found = names.find(code);
    return (found != names.end() ? found->second : QStringLiteral("Operation")) + QStringLiteral(" (") +
           hex(code) + u')';
}

// The pointers are borrowed from the manager's items, so they hold only as long as those items do;
// addTransfers uses them at once, with no wait in between.
std::vector<const TransferItem *> latestUnfinished(const TransferManager &transfers) {
    using Kind = TransferItem::State::Kind;
    constexpr std::size_t listed = 15;
    std::vector<const TransferItem *> unfinished;
    for (const TransferManager::Item &item : transfers.items())
        if (item->state().kind == Kind::failed || item->state().kind == Kind::cancelled)
            unfinished.push_back(item.get());
    // Drops from the front, which keeps the end of the manager's list: of 20 unfinished transfers
    // the first 5 go and the last 15 stay in their order.
    if (unfinished.size() > listed)
        unfinished.erase(unfinished.begin(), unfinished.end() - listed);
    return unfinished;
}

QString describe(const TransferItem &item) {
    using Kind = TransferItem::State::Kind;
    QStringList parts;
    parts << (item.direction == TransferItem::Direction::download ? QStringLiteral("download")
                                                                  : QStringLiteral("upload"));
    // Only the extension is taken from the name, in lower case; a name without one reads "file".
    const QString extension = LocalName::split(item.name).ext;
    parts << (extension.isEmpty() ? QStringLiteral("file") : u'.' + extension.toLower());
    parts << Format::bytes(item.totalBytes());
    // The size check avoids dividing by zero when the total is not known or empty. Dividing as
    // doubles keeps the fraction, and the cast then rounds down: 1,999 of 2,000 bytes is 99.95 and
    // shows as 99%, so 100% appears only once all bytes are counted.
    if (item.state().kind == Kind::running && item.totalBytes() > 0)
        parts << QString::number(qint64(double(item.transferredBytes()) / double(item.totalBytes()) * 100)) +
                     u'%';
    if (item.bytesPerSecond() > 0)
        parts << Format::speed(item.bytesPerSecond());
    if (item.startedAt())
        parts << QStringLiteral("started ") + time(*item.startedAt());
    // A transfer cut off by a lost connection also ends in the cancelled state, so the flag is
    // what separates it from one that was simply cancelled.
    if (item.state().kind == Kind::cancelled)
        parts << (item.interruptedByDisconnect() ? QStringLiteral("interrupted by disconnect")
                                                 : QStringLiteral("cancelled"));
    if (item.state().kind == Kind::failed)
        parts << QStringLiteral("failed: ") + item.state().message;
    return parts.join(QStringLiteral(", "));
}

QString portSummary(const mtpkit::USBConnection &connection) {
    if (!connection.port)
        return QStringLiteral("Computer port not found");
    // Joins the names with "+", leaving out "CC": a list of "CC", "USB2" and "USB3" gives
    // "USB2+USB3". A missing list counts as an empty one.
    const auto transports = [](const std::optional<std::vector<std::string>> &list) {
        QStringList names;
        for (const std::string &name : list.value_or(std::vector<std::string>()))
            if (name != "CC")
                names << Convert::toQString(name);
        return names.join(u'+');
    };
    // A hub is mentioned only when the connection is known to go through one; an unknown answer
    // reads like a direct connection.
    return Convert::toQString(*connection.port) +
           (connection.viaHub.value_or(false) ? QStringLiteral(" through a hub") : QString()) +
           QStringLiteral(", ready ") + transports(connection.portProvisioned) + QStringLiteral(", in use ") +
           transports(connection.portActive);
}

// The model is held by reference and read again after the waits, so the caller must keep it alive
// until the task finishes. The paths are taken by value, so the coroutine owns its copy of them.
QCoro::Task<QString> report(const AppModel &model, std::vector<std::filesystem::path> crashReports) {
    Lines lines;
    addHeader(lines);
    addApp(lines);
    addComputer(lines);
    // Taken once: a phone that comes or goes while the report waits does not change it.
    const std::vector<AppModel::Device> phones = model.devices();
    lines.section(QStringLiteral("Phones (") + QString::number(phones.size()) +
                  QStringLiteral(" connected)"));
    if (phones.empty())
        lines.add(QStringLiteral("None"));
    int number = 0;
    for (const AppModel::Device &phone : phones) {
        // The phone's own lines are written before the wait, so they show what the app knew at
        // that moment, and the link's lines then land right below them.
        addPhone(lines, ++number, *phone);
        // An empty stop token can't ask for a stop, so this wait can't be cut short through it. An
        // exception from the call isn't caught here and ends the whole report.
        addLink(lines, co_await deviceCall(phone->mtp(), std::stop_token(),
                                           [](mtpkit::MTPDevice &device) { return device.diagnostics(); }));
    }
    if (!model.ejected().empty())
        lines.add(QStringLiteral("Ejected, still plugged in: ") + QString::number(model.ejected().size()));
    addTransfers(lines, model.transfers());
    addEvents(lines);
    addCrashReports(lines, crashReports);
    co_return lines.text();
}

} // namespace corvane::Diagnostics

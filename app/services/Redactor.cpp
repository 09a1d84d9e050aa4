/*
 * Turns what is known about the user, the phones and the listed transfers into a list of
 * find-and-replace pairs, then runs a text through it. The constructor from the model only gathers
 * the inputs; the other one filters them by length in add() and sorts them. apply() takes the
 * pairs in that order, so each one works on the text the earlier ones left, and deals with curly
 * quotes last. The list doesn't change after construction, so one object can mask several texts.
 */
#include "app/services/Redactor.h"

#include <QRegularExpression>

#include "app/appmodel/AppModel.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/services/Diagnostics.h"
#include "app/transfers/TransferItem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace corvane {

namespace {

// A home folder as a path to mask: without a trailing "/", and none at all when that
// leaves the root, which would turn every "/" of the report into "~".
QString homeToMask(QString home) {
    // "/home/ann//" becomes "/home/ann", while "/" becomes empty, which add() drops because it is
    // shorter than 2.
    while (home.endsWith(u'/'))
        home.chop(1);
    return home;
}

std::vector<Redactor::Phone> phonesOf(const AppModel &model) {
    std::vector<Redactor::Phone> phones;
    for (const AppModel::Device &device : model.devices()) {
        const QString usbSerial = Convert::toQString(device->descriptor().serial).trimmed();
        // A phone without a serial in its USB descriptor has its MTP serial stand in for both, so
        // neither field is left blank for that reason.
        phones.push_back({device->serial(), usbSerial.isEmpty() ? device->serial() : usbSerial,
                          Prefs::nickname(device->historyKey())});
    }
    return phones;
}

// What the report's listed transfers carry: a failure's message may name the file without
// quotes ("… so report.pdf was not replaced").
std::vector<QString> fileNamesOf(const AppModel &model) {
    std::vector<QString> names;
    // One transfer can appear in a message under up to three names, so each of them is taken.
    for (const TransferItem *item : Diagnostics::latestUnfinished(model.transfers())) {
        names.push_back(item->name);
        names.push_back(item->listedName());
        if (const std::optional<std::filesystem::path> local = item->macURL())
            names.push_back(Convert::fromPath(local->filename()));
    }
    // std::unique drops only neighbouring duplicates, hence the sort first.
    std::ranges::sort(names);
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Replaces `find` where no letter or digit stands right before or after it.
QString replaceWhole(QString text, const QString &find, const QString &replacement) {
    // `text` is held by reference, so the test sees the replacements already made; a position
    // outside the text counts as a word boundary. `find` must not be empty, or the loop would
    // insert replacements for ever; add() ensures that. With "report.pdf" in "myreport.pdf
    // report.pdf", the match at 2 is passed over because of the "y" before it, and the one at 13
    // is replaced.
    const auto inWord = [&text](qsizetype at) {
        return at >= 0 && at < text.size() && text[at].isLetterOrNumber();
    };
    qsizetype at = text.indexOf(find, 0, Qt::CaseInsensitive);
    while (at >= 0) {
        if (inWord(at - 1) || inWord(at + find.size())) {
            at = text.indexOf(find, at + 1, Qt::CaseInsensitive);
            continue;
        }
        text.replace(at, find.size(), replacement);
        // The search goes on behind the inserted text, so a replacement is never searched itself.
        at = text.indexOf(find, at + replacement.size(), Qt::CaseInsensitive);
    }
    return text;
}

} // namespace

Redactor::Person Redactor::Person::current() {
    Person person;
    person.home = qEnvironmentVariable("HOME");
    // sysconf gives -1 when the system names no size; 16384 is then only a first try, as the loop
    // below doubles the buffer while the entry doesn't fit.
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    // Without a password entry these fields stay empty and add() skips them. The strings of
    // `entry` point into `buffer`, so they are copied here while it lives.
    if (found != nullptr) {
        person.account = QString::fromUtf8(entry.pw_name);
        person.fullName =
            QString::fromUtf8(entry.pw_gecos != nullptr ? entry.pw_gecos : "").section(u',', 0, 0);
        person.passwordHome = QString::fromUtf8(entry.pw_dir != nullptr ? entry.pw_dir : "");
    }
    // One zeroed byte is kept back from gethostname, so the name is terminated even if it was cut
    // short.
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        person.host = QString::fromUtf8(host);
    return person;
}

Redactor::Redactor(const Person &person, const std::vector<Phone> &phones,
                   const std::vector<QString> &fileNames) {
    add(homeToMask(person.home), 2, QStringLiteral("~"));
    add(homeToMask(person.passwordHome), 2, QStringLiteral("~"));
    add(person.account, 2, QStringLiteral("<user>"));
    add(person.fullName, 2, QStringLiteral("<user>"));
    add(person.host, 2, QStringLiteral("<computer>"));
    for (const Phone &phone : phones) {
        add(phone.serial, 4, QStringLiteral("<serial>"));
        add(phone.usbSerial, 4, QStringLiteral("<serial>"));
        if (phone.nickname)
            add(*phone.nickname, 2, QStringLiteral("<nickname>"));
    }
    for (const QString &name : fileNames)
        add(name, 2, QStringLiteral("<file>"), true);
    // With the home folder "/home/ann" and the account "ann", the folder must go first: the other
    // way round "/home/<user>" would remain and never match.
    std::ranges::stable_sort(pairs_, std::ranges::greater(),
                             [](const Pair &pair) { return pair.find.size(); });
}

Redactor::Redactor(const AppModel &model)
    : Redactor(Person::current(), phonesOf(model), fileNamesOf(model)) {}

// The minimum keeps very short texts from matching all over the report, and drops empty ones as
// well.
void Redactor::add(const QString &find, qsizetype minimum, const QString &replacement, bool wholeName) {
    if (find.size() >= minimum)
        pairs_.push_back({find, replacement, wholeName});
}

QString Redactor::apply(QString text) const {
    // One list, longest first: a file named after its owner goes whole, not as "<user>.pdf".
    for (const Pair &pair : pairs_)
        if (pair.wholeName)
            text = replaceWhole(std::move(text), pair.find, pair.replacement);
        else
            text.replace(pair.find, pair.replacement, Qt::CaseInsensitive);
    static const QRegularExpression quoted(QStringLiteral("“[^”\n]*”"));
    return text.replace(quoted, QStringLiteral("“<file>”"));
}

} // namespace corvane

#include "app/services/Redactor.h"

#include <QRegularExpression>

#include "app/appmodel/AppModel.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"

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
    while (home.endsWith(u'/'))
        home.chop(1);
    return home;
}

std::vector<Redactor::Phone> phonesOf(const AppModel &model) {
    std::vector<Redactor::Phone> phones;
    for (const AppModel::Device &device : model.devices()) {
        const QString usbSerial = Convert::toQString(device->descriptor().serial).trimmed();
        phones.push_back({device->serial(), usbSerial.isEmpty() ? device->serial() : usbSerial,
                          Prefs::nickname(device->historyKey())});
    }
    return phones;
}

} // namespace

Redactor::Person Redactor::Person::current() {
    Person person;
    person.home = qEnvironmentVariable("HOME");
    const long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? std::size_t(suggested) : 16384);
    struct passwd entry {};
    struct passwd *found = nullptr;
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE)
        buffer.resize(buffer.size() * 2);
    if (found != nullptr) {
        person.account = QString::fromUtf8(entry.pw_name);
        person.fullName =
            QString::fromUtf8(entry.pw_gecos != nullptr ? entry.pw_gecos : "").section(u',', 0, 0);
        person.passwordHome = QString::fromUtf8(entry.pw_dir != nullptr ? entry.pw_dir : "");
    }
    char host[HOST_NAME_MAX + 1] = {};
    if (::gethostname(host, sizeof host - 1) == 0)
        person.host = QString::fromUtf8(host);
    return person;
}

Redactor::Redactor(const Person &person, const std::vector<Phone> &phones) {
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
    std::ranges::stable_sort(pairs_, std::ranges::greater(),
                             [](const Pair &pair) { return pair.find.size(); });
}

Redactor::Redactor(const AppModel &model) : Redactor(Person::current(), phonesOf(model)) {}

void Redactor::add(const QString &find, qsizetype minimum, const QString &replacement) {
    if (find.size() >= minimum)
        pairs_.push_back({find, replacement});
}

QString Redactor::apply(QString text) const {
    for (const Pair &pair : pairs_)
        text.replace(pair.find, pair.replacement, Qt::CaseInsensitive);
    static const QRegularExpression quoted(QStringLiteral("“[^”\n]*”"));
    return text.replace(quoted, QStringLiteral("“<file>”"));
}

} // namespace corvane

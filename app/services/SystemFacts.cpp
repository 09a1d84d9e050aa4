/*
 * Gathers the computer's facts from os-release, uname, the firmware's product name and sysconf.
 * Each source is read on its own, so one that fails leaves its field at a fallback and the others
 * still count. current() prefers installed facts and otherwise reads afresh on each call.
 */
#include "app/services/SystemFacts.h"

#include <QFile>
#include <QStringList>

#include "app/platform/Convert.h"

#include <sys/utsname.h>
#include <unistd.h>

namespace corvane {

namespace {

QString contentsOf(const std::filesystem::path &file) {
    QFile read(Convert::fromPath(file));
    if (!read.open(QIODevice::ReadOnly))
        return {};
    // A few lines at most; a file that never ends (a FIFO, a device) is not read on.
    return QString::fromUtf8(read.read(64 * 1024));
}

// A value of os-release: in double or single quotes, or bare, with backslash escapes.
QString unquoted(QString value) {
    // The size test keeps a lone quote character from being taken as both the opening and the
    // closing one.
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    QString plain;
    for (qsizetype at = 0; at < value.size(); ++at) {
        // Drops the backslash and keeps the character after it, so \" gives a plain quote. A
        // backslash at the very end has nothing to escape and stays.
        if (value[at] == u'\\' && at + 1 < value.size())
            ++at;
        plain += value[at];
    }
    return plain;
}

QString prettyName(const std::filesystem::path &etc) {
    const QString text = contentsOf(etc / "os-release");
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(QStringLiteral("PRETTY_NAME="))) {
            // The prefix is 12 characters long. The inner trim lets unquoted() find the closing
            // quote at the end; the outer one makes a quoted blank count as empty, and the search
            // goes on.
            const QString name = unquoted(line.mid(12).trimmed()).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return QStringLiteral("?");
}

} // namespace

SystemFacts SystemFacts::read(const mtpkit::SystemRoots &roots, const std::filesystem::path &etc) {
    SystemFacts facts;
    facts.system = prettyName(etc);
    struct utsname names {};
    if (::uname(&names) == 0) {
        facts.kernel = QString::fromUtf8(names.release);
        facts.machine = QString::fromUtf8(names.machine);
    }
    const QString model = contentsOf(roots.sys / "class/dmi/id/product_name").trimmed();
    if (!model.isEmpty())
        facts.model = model;
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 for an unknown value, which would become huge as unsigned. Widening first
    // keeps the product in 64 bits: 4194304 pages of 4096 bytes are 17179869184.
    if (pages > 0 && pageSize > 0)
        facts.memoryBytes = std::uint64_t(pages) * std::uint64_t(pageSize);
    return facts;
}

SystemFacts SystemFacts::current() {
    if (const SystemFacts *installed = Installed<SystemFacts>::get())
        return *installed;
    return read();
}

} // namespace corvane

/*
 * Keeps each move as a small JSON file in its own folder, and the list of those folders in the
 * settings. save() writes the text made by encoded() and then lists the folder; all() walks the
 * list and loads each entry through read(), which hands the file's bytes to decoded(). The text is
 * written by hand to keep its layout fixed but parsed by the JSON library, so a key added on one
 * side must be added on the other. Loading gives a complete move or none, never a partly filled
 * one.
 */
#include "app/move/PhoneMove.h"

#include "app/platform/AtomicFile.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <regex>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using nlohmann::json;

// This name and the key below are what saved moves are found by, so changing either loses sight of
// the moves already saved.
const QString PhoneMove::fileName = QStringLiteral("Corvane Move.json");
const QString PhoneMove::listKey = QStringLiteral("phoneMoves");

namespace {

// A move file is a few hundred bytes; anything far larger is not one.
constexpr off_t largestMoveFile = 1 << 20;

// Makes a JSON string literal, surrounding quotes included. It works byte by byte, and bytes of
// 0x80 and above pass through unchanged.
std::string quoted(const QString &text) {
    std::string out = "\"";
    for (const char c : Convert::toStdString(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        // JSON allows a slash with or without the backslash, and the parser turns both back into a
        // plain slash.
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
            // negative, compare below 0x20 and be escaped by mistake.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            } else {
                out += c;
            }
        }
    }
    return out + '"';
}

// The indentation assumes a list one level inside the object: four spaces for entries, two for the
// closing bracket. The last entry gets no comma, as JSON does not allow one there.
std::string list(const std::vector<QString> &entries) {
    if (entries.empty())
        return "[]";
    std::string out = "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i)
        out += "    " + quoted(entries[i]) + (i + 1 < entries.size() ? ",\n" : "\n");
    return out + "  ]";
}

// A missing key and a value of another type both give none, so the caller refuses them alike.
std::optional<QString> text(const json &object, const char *key) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        return std::nullopt;
    return Convert::toQString(found->get_ref<const std::string &>());
}

// Absent and null give an absent list; anything but a list of strings gives an error.
bool readList(const json &object, const char *key, std::optional<std::vector<QString>> &into) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return true;
    if (!found->is_array())
        return false;
    // Entries are gathered aside and moved over only once all are strings, so a bad entry leaves
    // the target untouched.
    std::vector<QString> entries;
    for (const json &entry : *found) {
        if (!entry.is_string())
            return false;
        entries.push_back(Convert::toQString(entry.get_ref<const std::string &>()));
    }
    into = std::move(entries);
    return true;
}

// Both keys absent: a move saved before they were kept. One without the other, or a value
// of another type, is an error.
bool readFromOld(const json &object, std::optional<PhoneMove::FromOld> &into) {
    const auto compared = object.find("compared");
    const auto notCopied = object.find("notCopied");
    if (compared == object.end() && notCopied == object.end())
        return true;
    // The unsigned test turns away negative numbers and fractions, and the upper limit keeps the
    // conversion to long long below from overflowing.
    if (compared == object.end() || notCopied == object.end() || !compared->is_boolean() ||
        !notCopied->is_number_unsigned() ||
        notCopied->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<long long>::max()))
        return false;
    into = PhoneMove::FromOld{compared->get<bool>(), notCopied->get<long long>()};
    return true;
}

// The bytes of a regular file of modest size; none for anything else. Opening does not
// wait for a writer (a FIFO) nor follow a link at the name.
std::optional<std::string> smallFile(const fs::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::string> bytes;
    struct stat facts {};
    // The facts come from the open descriptor, not from the path, so the file that is checked is
    // the very file that is read, even if the name is given to another file in between.
    if (::fstat(fd, &facts) == 0 && S_ISREG(facts.st_mode) && facts.st_size <= largestMoveFile) {
        std::string read(static_cast<std::size_t>(facts.st_size), '\0');
        std::size_t got = 0;
        // read() may return fewer bytes than asked for, so it is repeated until the expected size
        // is reached.
        while (got < read.size()) {
            const ssize_t n = ::read(fd, read.data() + got, read.size() - got);
            // An error or an early end stops the loop but keeps what was read. The resize below
            // cuts off the unfilled zero bytes, and decoded() judges the rest.
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        read.resize(got);
        bytes = std::move(read);
    }
    ::close(fd);
    return bytes;
}

// A folder path as it is listed: no trailing "/" (but the root).
QString listed(const fs::path &folder) {
    // "/a/b//" becomes "/a/b", while the length test keeps "/" itself from becoming empty.
    QString path = Convert::fromPath(folder);
    while (path.size() > 1 && path.endsWith(u'/'))
        path.chop(1);
    return path;
}

} // namespace

std::string PhoneMove::dateText(mtpkit::Date date) {
    // Rounding goes down, not toward zero, so half a second before 1970 becomes
    // 1969-12-31T23:59:59Z, and the time of day below cannot be negative.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(date);
    const auto day = std::chrono::floor<std::chrono::days>(seconds);
    const std::chrono::year_month_day ymd(day);
    const std::chrono::hh_mm_ss time(seconds - day);
    char out[32];
    std::snprintf(out, sizeof out, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(ymd.year()), unsigned(ymd.month()),
                  unsigned(ymd.day()), int(time.hours().count()), int(time.minutes().count()),
                  int(time.seconds().count()));
    return out;
}

std::optional<mtpkit::Date> PhoneMove::parseDate(std::string_view text) {
    // The expression is compiled once and reused. It fixes only the shape and the number of
    // digits; the ranges are checked further down.
    static const std::regex form(R"(^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2}):(\d{2})Z$)");
    std::match_results<std::string_view::const_iterator> parts;
    if (!std::regex_match(text.begin(), text.end(), parts, form))
        return std::nullopt;
    // Each group holds two to four digits, so std::stoi can neither fail nor overflow.
    const auto number = [&](int i) { return std::stoi(parts[i].str()); };
    const std::chrono::year_month_day ymd{std::chrono::year(number(1)),
                                          std::chrono::month(unsigned(number(2))),
                                          std::chrono::day(unsigned(number(3)))};
    // ok() refuses days the calendar lacks, such as 30 February. Hour 24 and second 60 are refused
    // as well.
    if (!ymd.ok() || number(4) > 23 || number(5) > 59 || number(6) > 59)
        return std::nullopt;
    return std::chrono::sys_days(ymd) + std::chrono::hours(number(4)) + std::chrono::minutes(number(5)) +
           std::chrono::seconds(number(6));
}

// The keys are put in name order by hand, which is why fromOld is tested twice: "compared" sorts
// before "created", and "notCopied" between "folder" and "phoneKey". "updated" is always written
// and always last, so it alone carries no comma; a key added after it would have to change that.
std::string PhoneMove::encoded() const {
    std::string out = "{\n";
    if (chosenApps)
        out += "  \"chosenApps\" : " + list(*chosenApps) + ",\n";
    if (chosenFolders)
        out += "  \"chosenFolders\" : " + list(*chosenFolders) + ",\n";
    if (fromOld)
        out += std::string("  \"compared\" : ") + (fromOld->compared ? "true" : "false") + ",\n";
    out += "  \"created\" : \"" + dateText(created) + "\",\n";
    out += "  \"folder\" : " + quoted(folder) + ",\n";
    if (fromOld)
        out += "  \"notCopied\" : " + std::to_string(fromOld->notCopied) + ",\n";
    out += "  \"phoneKey\" : " + quoted(phoneKey) + ",\n";
    out += "  \"phoneName\" : " + quoted(phoneName) + ",\n";
    out += "  \"updated\" : \"" + dateText(updated) + "\"\n";
    return out + "}";
}

std::optional<PhoneMove> PhoneMove::decoded(std::string_view bytes) {
    // With exceptions turned off, malformed text gives a discarded value, which is not an object
    // and is refused by the next test.
    const json object = json::parse(bytes, nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    PhoneMove move;
    const std::optional<QString> name = text(object, "phoneName");
    const std::optional<QString> key = text(object, "phoneKey");
    const std::optional<QString> folder = text(object, "folder");
    const std::optional<QString> created = text(object, "created");
    const std::optional<QString> updated = text(object, "updated");
    if (!name || !key || !folder || !created || !updated)
        return std::nullopt;
    const std::optional<mtpkit::Date> createdAt = parseDate(Convert::toStdString(*created));
    const std::optional<mtpkit::Date> updatedAt = parseDate(Convert::toStdString(*updated));
    if (!createdAt || !updatedAt)
        return std::nullopt;
    // These keys may be absent, but one of the wrong type refuses the whole move. The readers fill
    // the move directly, which does no harm as it is dropped on failure.
    if (!readList(object, "chosenFolders", move.chosenFolders) ||
        !readList(object, "chosenApps", move.chosenApps) || !readFromOld(object, move.fromOld))
        return std::nullopt;
    move.phoneName = *name;
    move.phoneKey = *key;
    move.folder = *folder;
    move.created = *createdAt;
    move.updated = *updatedAt;
    return move;
}

std::optional<PhoneMove> PhoneMove::read(const fs::path &folder) {
    const std::optional<std::string> bytes = smallFile(folder / Convert::toPath(fileName));
    if (!bytes)
        return std::nullopt;
    std::optional<PhoneMove> move = decoded(*bytes);
    // The folder stored in the file is replaced by the one it was found in, so a move whose folder
    // was relocated is later saved where it now lies.
    if (move)
        move->folder = listed(folder);
    return move;
}

void PhoneMove::save() const {
    const fs::path at = Convert::toPath(folder);
    std::error_code ignored;
    // The overload with an error code reports a failure without throwing, so save() still goes on
    // to list the folder.
    fs::create_directories(at, ignored);
    try {
        writeFileAtomically(at / Convert::toPath(fileName), encoded());
    } catch (const std::exception &) {
        // Not reported: the folder is still listed, and listing passes over it.
    }
    // Entries of another kind are not ours to drop.
    json folders = Defaults::shared().value(listKey).value_or(json::array());
    // A stored value that is not a list is replaced by an empty one, since appending to, say, a
    // string would throw.
    if (!folders.is_array())
        folders = json::array();
    const std::string path = Convert::toStdString(folder);
    // Paths are compared as exact text, so a folder saved repeatedly under the same spelling is
    // listed once. New folders go to the end, which is the order all() falls back on for equal
    // dates.
    if (std::ranges::none_of(folders, [&](const json &entry) { return entry.is_string() && entry == path; }))
        folders.push_back(path);
    Defaults::shared().set(listKey, std::move(folders));
}

std::vector<PhoneMove> PhoneMove::all() {
    std::vector<PhoneMove> moves;
    const std::optional<json> folders = Defaults::shared().value(listKey);
    if (!folders || !folders->is_array())
        return moves;
    for (const json &entry : *folders) {
        // Entries that are not strings, and folders without a readable move, are passed over but
        // stay in the settings, so a folder that is out of reach now appears again once it can be
        // read.
        if (!entry.is_string())
            continue;
        if (std::optional<PhoneMove> move =
                read(Convert::toPath(Convert::toQString(entry.get_ref<const std::string &>()))))
            moves.push_back(std::move(*move));
    }
    // The projection sorts by the update time and std::greater puts the newest first. The sort has
    // to be stable to keep the list's order among equal times.
    std::ranges::stable_sort(moves, std::greater{}, &PhoneMove::updated);
    return moves;
}

} // namespace corvane

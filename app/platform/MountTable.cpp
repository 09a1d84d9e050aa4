/*
 * Turns the text of the kernel's mount table and of fstab into Mount records and mount points, and
 * finds the mount that covers a path. read() and fstabPoints() load a whole file and pass it to
 * parse() and parseFstab(), which work on text alone. Fields are views into that text, copied into
 * a Mount before the text goes. The lookups depend on the table keeping its line order, so it must
 * not be sorted before them.
 */
#include "app/platform/MountTable.h"

#include "app/platform/Paths.h"

#include <charconv>
#include <fstream>
#include <iterator>

namespace corvane {

namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    // Running while start equals the size keeps empty parts: "a," gives "a" and "", and an empty
    // text gives one empty part.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

// The kernel writes a blank, tab, newline or backslash in a path as "\" and three octal
// digits; any other byte stands for itself.
std::string unescaped(std::string_view field) {
    std::string text;
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            // Skips the three digits; the loop's own step passes the backslash.
            i += 3;
        } else {
            text += field[i];
        }
    }
    return text;
}

template <class Number> bool number(std::string_view text, Number &value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up: "98x" stops at the "x" and fails.
    return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool hasOption(const std::string &options, std::string_view wanted) {
    // Options are compared whole, so "errors=remount-ro" does not count as "ro".
    for (std::string_view option : split(options, ','))
        if (option == wanted)
            return true;
    return false;
}

// "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw,errors=continue":
// six fixed fields, optional fields up to a lone "-", then type, source and options.
std::optional<Mount> parseLine(std::string_view line) {
    const std::vector<std::string_view> fields = split(line, ' ');
    // Six fixed fields, the "-" and three after it make ten when there are no optional fields.
    if (fields.size() < 10)
        return std::nullopt;
    Mount mount;
    const std::vector<std::string_view> device = split(fields[2], ':');
    if (!number(fields[0], mount.id) || !number(fields[1], mount.parent) || device.size() != 2 ||
        !number(device[0], mount.major) || !number(device[1], mount.minor))
        return std::nullopt;
    // Starts past the fixed fields, so a "-" among those is not taken for the separator.
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    // In the line above the "-" has index 7 and there are 11 fields, so 7 + 4 fits. Without a "-"
    // the index equals the field count and the line is refused here, before the reads past it.
    if (separator + 4 != fields.size())
        return std::nullopt;
    mount.root = unescaped(fields[3]);
    mount.point = unescaped(fields[4]);
    mount.options = std::string(fields[5]);
    mount.type = unescaped(fields[separator + 1]);
    mount.source = unescaped(fields[separator + 2]);
    mount.superOptions = std::string(fields[separator + 3]);
    if (mount.root.empty() || !mount.point.is_absolute())
        return std::nullopt;
    return mount;
}

// The blank- or tab-separated fields of a line.
std::vector<std::string_view> words(std::string_view line) {
    std::vector<std::string_view> found;
    std::size_t start = 0;
    while (start < line.size()) {
        // A run of blanks counts as one separator, unlike in split(), so no empty field comes out.
        start = line.find_first_not_of(" \t", start);
        if (start == std::string_view::npos)
            break;
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        found.push_back(line.substr(start, end - start));
        start = end;
    }
    return found;
}

std::string readWhole(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    // Reads to the end instead of asking for a size, which proc files report as 0. A file that
    // cannot be opened gives an empty text.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Either side is enough: a writable file system can be mounted read-only at one place.
bool Mount::isReadOnly() const { return hasOption(options, "ro") || hasOption(superOptions, "ro"); }

namespace MountTable {

std::vector<Mount> parse(std::string_view text) {
    std::vector<Mount> table;
    for (std::string_view line : split(text, '\n'))
        if (std::optional<Mount> mount = parseLine(line))
            table.push_back(std::move(*mount));
    return table;
}

std::vector<Mount> read(const std::filesystem::path &procRoot) {
    return parse(readWhole(procRoot / "self" / "mountinfo"));
}

std::optional<Mount> holding(const std::vector<Mount> &table, const std::filesystem::path &realPath) {
    const Mount *best = nullptr;
    std::size_t bestLength = 0;
    for (const Mount &mount : table) {
        const std::size_t length = mount.point.lexically_normal().native().size();
        // For /mnt/usb/a, "/" has length 1 and "/mnt/usb" length 8, so the second wins; ">=" lets
        // a later line of equal length replace an earlier one.
        if (Paths::below(realPath, mount.point.lexically_normal()) && (!best || length >= bestLength)) {
            best = &mount;
            bestLength = length;
        }
    }
    if (!best)
        return std::nullopt;
    return *best;
}

std::optional<Mount> mountedAt(const std::vector<Mount> &table, const std::filesystem::path &point) {
    std::optional<Mount> found;
    // Goes through the whole table without stopping at a match, so the last one stays. Points are
    // compared as written, so "/mnt/usb/" does not match "/mnt/usb".
    for (const Mount &mount : table)
        if (mount.point == point)
            found = mount;
    return found;
}

std::vector<std::filesystem::path> parseFstab(std::string_view text) {
    std::vector<std::filesystem::path> points;
    for (std::string_view line : split(text, '\n')) {
        const std::vector<std::string_view> fields = words(line);
        // The count is tested first, as a blank line has no field 0 to look at.
        if (fields.size() < 3 || fields[0].starts_with('#') || fields[2] == "swap")
            continue;
        // Decoding comes after the split, so an escaped blank stays inside its field.
        std::filesystem::path point = std::filesystem::path(unescaped(fields[1])).lexically_normal();
        // "/mnt/usb/" has an empty file name and becomes "/mnt/usb"; "/" is its own parent and is
        // dropped below, as is a relative word such as "none".
        if (!point.has_filename())
            point = point.parent_path();
        if (point.is_absolute() && point != "/")
            points.push_back(std::move(point));
    }
    return points;
}

std::vector<std::filesystem::path> fstabPoints(const std::filesystem::path &fstab) {
    return parseFstab(readWhole(fstab));
}

} // namespace MountTable

} // namespace corvane

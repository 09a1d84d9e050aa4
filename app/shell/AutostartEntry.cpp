/*
 * Writes, reads back and deletes the desktop entry that starts the program at login. On the way
 * out, execValue() quotes the path as one argument and then escapes the whole value; arguments()
 * undoes this in reverse, first the value escapes, then the quotes, then the doubled percent
 * signs. runs() compares the decoded arguments, not the text, so an entry quoted in another way
 * still counts if it means the same command. Nothing is cached between calls: the file holds the
 * state.
 */
#include "app/shell/AutostartEntry.h"

#include <QString>

#include "app/platform/AtomicFile.h"
#include "app/platform/Convert.h"
#include "app/platform/Folders.h"

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace corvane::AutostartEntry {

namespace {

// Both execValue() and runs() use this, so after a change here the entries already on disk no
// longer count as on.
constexpr std::string_view backgroundArgument = "--background";
constexpr std::string_view group = "[Desktop Entry]";

// Relies on decoding to a QString altering invalid bytes, so that they differ after the way back.
bool isUtf8(const std::string &bytes) { return Convert::toStdString(Convert::toQString(bytes)) == bytes; }

// One argument in double quotes: inside them '"', '`', '$' and '\' take a backslash, and
// '%' is written "%%" so that it is no field code.
std::string quotedArgument(std::string_view argument) {
    std::string result = "\"";
    for (char c : argument) {
        // For example, a$b 50% becomes "a\$b 50%%", quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            result += '\\';
        result += c;
        if (c == '%')
            result += '%';
    }
    return result + '"';
}

// The escapes of every string value of a desktop entry, applied over the quoting.
std::string escapedValue(std::string_view text) {
    std::string result;
    for (char c : text) {
        switch (c) {
        // This doubles the backslashes that quoting added: $ in a path is \$ after quoting and \\$
        // in the file, and a backslash in a path ends up as four.
        case '\\':
            result += "\\\\";
            break;
        // A raw line break would end the Exec line in the file and cut the value short.
        case '\n':
            result += "\\n";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\r':
            result += "\\r";
            break;
        default:
            result += c;
        }
    }
    return result;
}

std::optional<std::string> unescapedValue(std::string_view value) {
    std::string result;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            result += value[i];
            continue;
        }
        // Steps to the character after the backslash; a backslash at the very end escapes nothing,
        // so the value is malformed.
        if (++i == value.size())
            return std::nullopt;
        switch (value[i]) {
        case 's':
            result += ' ';
            break;
        case 'n':
            result += '\n';
            break;
        case 't':
            result += '\t';
            break;
        case 'r':
            result += '\r';
            break;
        case '\\':
            result += '\\';
            break;
        default:
            return std::nullopt;
        }
    }
    return result;
}

// "%%" is a percent sign; any other field code stands for nothing this entry uses.
std::optional<std::string> withoutFieldCodes(std::string_view argument) {
    std::string result;
    for (std::size_t i = 0; i < argument.size(); ++i) {
        result += argument[i];
        // The increment inside the condition skips the second percent sign, so "50%%" gives "50%",
        // while "%u" or a single "%" at the end gives none.
        if (argument[i] == '%' && (++i == argument.size() || argument[i] != '%'))
            return std::nullopt;
    }
    return result;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The keys of the entry's own group with their values, the first of each key.
std::map<std::string, std::string, std::less<>> storedValues() {
    // A file that is missing or can't be opened yields no lines and so an empty map, which runs()
    // reports as off.
    std::ifstream in(file());
    std::map<std::string, std::string, std::less<>> values;
    std::string line;
    bool inGroup = false;
    while (std::getline(in, line)) {
        if (line.starts_with('[')) {
            // Any other header closes the group, so an Exec key in a later group isn't taken for
            // this one.
            inGroup = line == group;
            continue;
        }
        const std::size_t equals = line.find('=');
        if (!inGroup || line.starts_with('#') || equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        // Spaces around the equals sign belong to neither side: "Exec = x" is stored as "Exec" and
        // "x".
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::size_t at = equals + 1;
        while (at < line.size() && line[at] == ' ')
            ++at;
        // try_emplace leaves an existing key alone, which is what makes the first of several win.
        values.try_emplace(std::move(key), line.substr(at));
    }
    return values;
}

bool holds(const std::map<std::string, std::string, std::less<>> &values, std::string_view key,
           std::string_view value) {
    const auto found = values.find(key);
    return found != values.end() && found->second == value;
}

} // namespace

std::filesystem::path file() { return Folders::configuration() / "autostart" / "corvane.desktop"; }

std::string execValue(const std::filesystem::path &program) {
    return escapedValue(quotedArgument(program.native()) + ' ' + std::string(backgroundArgument));
}

std::optional<std::vector<std::string>> arguments(std::string_view execValue) {
    const std::optional<std::string> value = unescapedValue(execValue);
    if (!value)
        return std::nullopt;
    std::vector<std::string> result;
    std::size_t i = 0;
    while (true) {
        while (i < value->size() && isSpace((*value)[i]))
            ++i;
        // Reached at once for an empty or blank value, which gives an empty list, not a malformed
        // result.
        if (i == value->size())
            break;
        std::string argument;
        if ((*value)[i] == '"') {
            for (++i;; ++i) {
                if (i == value->size())
                    return std::nullopt;
                const char c = (*value)[i];
                if (c == '"')
                    break;
                if (c == '\\') {
                    if (++i == value->size())
                        return std::nullopt;
                    const char escaped = (*value)[i];
                    // Only the four characters that quotedArgument() escapes may follow a
                    // backslash here.
                    if (escaped != '"' && escaped != '`' && escaped != '$' && escaped != '\\')
                        return std::nullopt;
                    argument += escaped;
                } else {
                    argument += c;
                }
            }
            // Past the closing quote there must be a space or the end, so "a"b is malformed and
            // not joined into one argument.
            ++i;
            if (i < value->size() && !isSpace((*value)[i]))
                return std::nullopt;
        } else {
            // Outside quotes the characters are taken as they are, including a quote or backslash
            // in the middle.
            while (i < value->size() && !isSpace((*value)[i]))
                argument += (*value)[i++];
        }
        std::optional<std::string> plain = withoutFieldCodes(argument);
        if (!plain)
            return std::nullopt;
        result.push_back(std::move(*plain));
    }
    return result;
}

bool runs(const std::filesystem::path &program) {
    const auto values = storedValues();
    // A hidden entry counts as deleted, and a desktop's own switch can turn one off.
    if (holds(values, "Hidden", "true") || holds(values, "X-GNOME-Autostart-enabled", "false"))
        return false;
    const auto exec = values.find("Exec");
    if (exec == values.end())
        return false;
    // A malformed value is an empty optional and equals no list, so it counts as off, as does an
    // entry with additional arguments.
    return arguments(exec->second) ==
           std::vector<std::string>{program.native(), std::string(backgroundArgument)};
}

void write(const std::filesystem::path &program) {
    // Checked before anything on disk is touched, so a refused path leaves an existing entry as it
    // was.
    if (!isUtf8(program.native()))
        throw std::invalid_argument("The program's path is not UTF-8 text: " + program.native());
    std::ostringstream entry;
    entry << group << "\nType=Application\nName=Corvane\nExec=" << execValue(program) << "\n";
    // The autostart folder may not exist yet; one that does is no error.
    std::filesystem::create_directories(file().parent_path());
    writeFileAtomically(file(), entry.str());
}

void remove() {
    // A file that is already gone counts as success, so removing twice is fine. For a symbolic
    // link, unlink takes away the link and not its target.
    if (::unlink(file().c_str()) != 0 && errno != ENOENT)
        throw std::system_error(errno, std::generic_category(), "remove " + file().native());
}

} // namespace corvane::AutostartEntry

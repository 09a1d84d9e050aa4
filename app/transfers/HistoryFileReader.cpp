/*
 * Reads a JSON array of transfer records while it is being parsed, without building a document
 * tree. The parser calls the handlers in text order: `open` keeps a role for each container still
 * open, key() notes which field or outcome case comes next, and value() sends what follows to the
 * right place. When an element's object ends, endElement() decides whether its record is kept. A
 * bad element is dropped alone, whereas a syntax error or a root that is not an array makes the
 * whole read fail.
 */
#include "app/transfers/HistoryFileReader.h"

#include "app/platform/Convert.h"

#include <cctype>

namespace corvane {

namespace {

// 8-4-4-4-12 hexadecimal digits, in either case.
bool isUUIDText(const std::string &text) {
    // 32 digits and 4 dashes; the dashes stand at 8, 13, 18 and 23, counted from 0.
    if (text.size() != 36)
        return false;
    for (std::size_t index = 0; index < text.size(); ++index) {
        const bool dash = index == 8 || index == 13 || index == 18 || index == 23;
        // The cast matters because isxdigit is undefined for negative values, which a plain char
        // may hold.
        if (dash ? text[index] != '-' : !std::isxdigit(static_cast<unsigned char>(text[index])))
            return false;
    }
    return true;
}

// The fields every record must have; the outcome is checked by its cases.
constexpr unsigned allRequired = (1u << 9) - 1;

} // namespace

std::optional<QList<TransferRecord>> HistoryFileReader::read(std::string_view bytes) {
    HistoryFileReader reader;
    // Parsing stops at the first handler that returns false, and records gathered up to then are
    // discarded. An empty array is a success with an empty list.
    if (!json::sax_parse(bytes.begin(), bytes.end(), &reader) || !reader.sawRoot)
        return std::nullopt;
    return std::move(reader.records);
}

// --- Containers ---

bool HistoryFileReader::start_array(std::size_t) {
    if (open.empty()) {
        sawRoot = true;
        open.push_back(Role::root);
        return true;
    }
    // Reported as a value before the role is pushed, because value() looks at the innermost open
    // container. An array given for "name" thus breaks the element, and what is inside the array
    // is ignored.
    value(Value{Value::Kind::container});
    open.push_back(Role::ignored);
    return true;
}

bool HistoryFileReader::start_object(std::size_t) {
    if (open.empty())
        return false; // the file is not an array
    Role role = Role::ignored;
    const Role parent = open.back();
    if (parent == Role::root) {
        // Starts afresh, so nothing of the previous element, whether broken, dropped or moved out,
        // carries over.
        element = Element();
        role = Role::element;
    } else if (parent == Role::element && field == Field::outcome) {
        // If the outcome key is repeated, counting starts over and the last one stands.
        element.cases = 0;
        element.failedHasText = false;
        role = Role::outcome;
    } else if (parent == Role::outcome && outcomeCase != Case::unknown) {
        // endElement() wants exactly one case, so an outcome with both "completed" and "failed"
        // counts 2 and is dropped. A failed case starts with an empty message, which "_0" fills
        // in.
        ++element.cases;
        element.record.outcome = outcomeCase == Case::completed   ? TransferRecord::Outcome::completed()
                                 : outcomeCase == Case::cancelled ? TransferRecord::Outcome::cancelled()
                                                                  : TransferRecord::Outcome::failed({});
        role = Role::outcomeCase;
    } else {
        // An object where a plain value belongs breaks the element; under an unknown key it is
        // passed over.
        value(Value{Value::Kind::container});
    }
    open.push_back(role);
    return true;
}

bool HistoryFileReader::key(json::string_t &name) {
    switch (open.back()) {
    case Role::element:
        // Unknown names are kept as such, so extra fields do not spoil a record.
        field = name == "id"               ? Field::id
                : name == "isDownload"     ? Field::isDownload
                : name == "name"           ? Field::name
                : name == "deviceName"     ? Field::deviceName
                : name == "phonePath"      ? Field::phonePath
                : name == "macPath"        ? Field::macPath
                : name == "size"           ? Field::size
                : name == "finishedAt"     ? Field::finishedAt
                : name == "bytesPerSecond" ? Field::bytesPerSecond
                : name == "outcome"        ? Field::outcome
                : name == "startedAt"      ? Field::startedAt
                : name == "duration"       ? Field::duration
                                           : Field::unknown;
        break;
    case Role::outcome:
        outcomeCase = name == "completed"   ? Case::completed
                      : name == "cancelled" ? Case::cancelled
                      : name == "failed"    ? Case::failed
                                            : Case::unknown;
        break;
    case Role::outcomeCase:
        isText = name == "_0";
        break;
    case Role::root:
    case Role::ignored:
        break;
    }
    return true;
}

bool HistoryFileReader::end_object() {
    const Role ended = open.back();
    // Each start handler that lets parsing go on pushes one role, so each end takes off exactly
    // one.
    open.pop_back();
    if (ended == Role::element)
        endElement();
    return true;
}

bool HistoryFileReader::end_array() {
    open.pop_back();
    return true;
}

// --- Values ---

bool HistoryFileReader::null() { return value(Value{Value::Kind::null}); }

bool HistoryFileReader::boolean(bool flag) { return value(Value{Value::Kind::boolean, flag}); }

// The parser sends only negative integers here, others come as unsigned. Marking them as number
// instead of whole is what makes a size of -1 unfit, while it would do for a speed.
bool HistoryFileReader::number_integer(json::number_integer_t number) {
    return value(Value{Value::Kind::number, false, 0, double(number)});
}

bool HistoryFileReader::number_unsigned(json::number_unsigned_t number) {
    return value(Value{Value::Kind::whole, false, number, double(number)});
}

bool HistoryFileReader::number_float(json::number_float_t number, const json::string_t &) {
    return value(Value{Value::Kind::number, false, 0, number});
}

bool HistoryFileReader::string(json::string_t &text) {
    return value(Value{Value::Kind::text, false, 0, 0, &text});
}

bool HistoryFileReader::binary(json::binary_t &) { return false; }

// Returning false makes the parse fail, so read() gives none instead of throwing.
bool HistoryFileReader::parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) {
    return false;
}

bool HistoryFileReader::value(const Value &value) {
    if (open.empty())
        return false; // the file is not an array
    switch (open.back()) {
    case Role::element:
        fieldValue(value);
        break;
    case Role::outcome:
        // Each case holds an object.
        if (outcomeCase != Case::unknown)
            element.broken = true;
        break;
    case Role::outcomeCase:
        // Only the "_0" of a failed case is looked at; anything else inside a case is ignored.
        if (outcomeCase == Case::failed && isText) {
            if (value.kind == Value::Kind::text) {
                element.record.outcome.message = Convert::toQString(*value.text);
                element.failedHasText = true;
            } else {
                element.broken = true;
            }
        }
        break;
    case Role::root: // an element that is not an object is skipped
    case Role::ignored:
        break;
    }
    return true;
}

void HistoryFileReader::fieldValue(const Value &value) {
    TransferRecord &record = element.record;
    bool fits = true;
    switch (field) {
    case Field::id:
        // The form is checked first because QUuid also accepts other spellings, such as one in
        // braces, and yields a null id for text it can't read.
        fits = value.kind == Value::Kind::text && isUUIDText(*value.text);
        if (fits)
            record.id = QUuid::fromString(QLatin1String(value.text->data(), qsizetype(value.text->size())));
        break;
    case Field::isDownload:
        fits = value.kind == Value::Kind::boolean;
        // Stored even when the kind is wrong, since the element is then marked broken and never
        // becomes a record.
        record.isDownload = value.flag;
        break;
    case Field::name:
    case Field::deviceName:
    case Field::phonePath:
    case Field::macPath: {
        fits = value.kind == Value::Kind::text;
        if (fits) {
            QString text = Convert::toQString(*value.text);
            (field == Field::name         ? record.name
             : field == Field::deviceName ? record.deviceName
             : field == Field::phonePath  ? record.phonePath
                                          : record.macPath) = std::move(text);
        }
        break;
    }
    case Field::size:
        // A whole number from 0 to 2^64 - 1: a negative, fractional or larger one is no size.
        fits = value.kind == Value::Kind::whole;
        record.size = value.whole;
        break;
    case Field::finishedAt:
        fits = value.isNumber();
        element.finishedAt = value.number;
        break;
    case Field::bytesPerSecond:
        fits = value.isNumber();
        record.bytesPerSecond = value.number;
        break;
    case Field::outcome:
        fits = false; // an outcome is an object
        break;
    case Field::startedAt:
    case Field::duration:
        // Optional: null stands for none.
        if (value.kind != Value::Kind::null && !value.isNumber())
            element.broken = true;
        else
            (field == Field::startedAt ? element.startedAt : record.duration) =
                value.isNumber() ? std::optional(value.number) : std::nullopt;
        // Optional fields leave without met(), as they are not among the nine required ones.
        return;
    case Field::unknown:
        return;
    }
    if (fits)
        met(field);
    else
        element.broken = true;
}

void HistoryFileReader::endElement() {
    // The nine required fields, an unbroken element and exactly one outcome case are all needed.
    if (element.broken || element.required != allRequired || element.cases != 1)
        return;
    TransferRecord &record = element.record;
    if (record.outcome.kind == TransferRecord::Outcome::Kind::failed && !element.failedHasText)
        return;
    // Times stay plain numbers until here; one that can't be made a date drops the record.
    const std::optional<mtpkit::Date> finishedAt = TransferRecord::dateFrom(element.finishedAt);
    if (!finishedAt)
        return;
    record.finishedAt = *finishedAt;
    // A missing start is fine, but one that is present and can't be made a date drops the record
    // too.
    if (element.startedAt) {
        record.startedAt = TransferRecord::dateFrom(*element.startedAt);
        if (!record.startedAt)
            return;
    }
    records.push_back(std::move(record));
}

} // namespace corvane

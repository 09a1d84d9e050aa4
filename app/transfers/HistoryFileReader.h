#pragma once

#include <QList>

#include "app/transfers/TransferRecord.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// Reads the records of a history file as the JSON parser meets them, without building the
// whole document: a phone's file holds up to 21,000 records and is read on the main thread.
// Each element is read by itself: one that breaks any rule (not an object, a missing key, a
// value of the wrong type or out of range, an outcome without exactly one case) is skipped
// and the others are still read.
class HistoryFileReader {
public:
    // None when the bytes are not a JSON array.
    static std::optional<QList<TransferRecord>> read(std::string_view bytes);

    // The parser's callbacks.
    using json = nlohmann::json;
    bool null();
    bool boolean(bool value);
    bool number_integer(json::number_integer_t value);
    bool number_unsigned(json::number_unsigned_t value);
    bool number_float(json::number_float_t value, const json::string_t &text);
    bool string(json::string_t &value);
    bool binary(json::binary_t &value);
    bool start_object(std::size_t elements);
    bool key(json::string_t &name);
    bool end_object();
    bool start_array(std::size_t elements);
    bool end_array();
    bool parse_error(std::size_t position, const std::string &token,
                     const nlohmann::detail::exception &error);

private:
    // What the open containers are, from the root down.
    enum class Role { root, element, outcome, outcomeCase, ignored };
    // The record fields, by their keys.
    enum class Field {
        id,
        isDownload,
        name,
        deviceName,
        phonePath,
        macPath,
        size,
        finishedAt,
        bytesPerSecond,
        outcome,
        startedAt,
        duration,
        unknown
    };
    enum class Case { completed, cancelled, failed, unknown };

    // One value as the parser gives it; a container only says where one starts.
    struct Value {
        enum class Kind { null, boolean, whole, number, text, container };
        Kind kind;
        bool flag = false;
        std::uint64_t whole = 0;
        double number = 0;
        json::string_t *text = nullptr;

        bool isNumber() const { return kind == Kind::whole || kind == Kind::number; }
    };

    // One element as far as it has been read.
    struct Element {
        TransferRecord record;
        std::optional<double> startedAt;
        double finishedAt = 0;
        unsigned required = 0; // the required fields met, one bit each
        int cases = 0;         // outcome cases met
        bool failedHasText = false;
        bool broken = false;
    };

    // A value, or the start of a container, inside the innermost open container.
    bool value(const Value &value);
    void fieldValue(const Value &value);
    void met(Field field) { element.required |= 1u << static_cast<unsigned>(field); }
    void endElement();

    std::vector<Role> open;
    Field field = Field::unknown;
    Case outcomeCase = Case::unknown;
    bool isText = false; // the key in a case object is "_0"
    bool sawRoot = false;
    Element element;
    QList<TransferRecord> records;
};

} // namespace corvane

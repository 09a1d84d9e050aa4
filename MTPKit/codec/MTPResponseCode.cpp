/*
 * Gives a short English text for a response code, for people to read; code that must tell
 * responses apart compares the number. A code that is not listed is still described, by its value
 * in hexadecimal, so the text is never empty.
 */
#include "MTPKit/codec/MTPResponseCode.h"

#include <cstdio>

namespace mtpkit::MTPResponseCode {

std::string describe(std::uint16_t code) {
    switch (code) {
    case 0x2001:
        return "OK";
    case 0x2002:
        return "General error";
    case 0x2003:
        return "Session not open";
    case 0x2004:
        return "Invalid transaction ID";
    case 0x2005:
        return "Operation not supported";
    case 0x2006:
        return "Parameter not supported";
    case 0x2007:
        return "Incomplete transfer";
    case 0x2008:
        return "Invalid storage ID";
    case 0x2009:
        return "Invalid object handle";
    case 0x200C:
        return "Storage full";
    case 0x200D:
        return "Object is write-protected";
    case 0x200E:
        return "Storage is read-only";
    case 0x200F:
        return "Access denied";
    case 0x2013:
        return "Storage not available";
    case 0x2019:
        return "Device busy";
    case 0x201A:
        return "Invalid parent object";
    case 0x201D:
        return "Invalid parameter";
    case 0x201E:
        return "Session already open";
    case 0x201F:
        return "Transaction cancelled";
    // From here on the codes are those MTP adds for object properties, outside the 0x20xx range
    // above.
    case 0xA801:
        return "Invalid object property code";
    case 0xA808:
        return "Specification by depth unsupported";
    default: {
        // A 16-bit code fills exactly four digits: 0x2010 gives "MTP error 0x2010", 16 characters
        // and a NUL, well within the buffer.
        char text[32];
        std::snprintf(text, sizeof text, "MTP error 0x%04X", code);
        return text;
    }
    }
}

} // namespace mtpkit::MTPResponseCode

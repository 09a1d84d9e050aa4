#pragma once

#include <QString>

#include "app/ui/kit/Tint.h"

#include "MTPKit/codec/MTPStorage.h"

#include <optional>
#include <string>
#include <vector>

namespace corvane {

class ConnectedDevice;

// What the phone information sheet shows of a phone, as texts.
struct PhoneInfo {
    struct Row {
        QString label;
        QString value; // "Unknown" when the phone gave nothing
        bool operator==(const Row &) const = default;
    };

    std::vector<Row> identity;
    std::optional<int> batteryLevel;
    std::vector<Row> storages; // by storage, in the phone's order

    static PhoneInfo of(const ConnectedDevice &device);

    // A manufacturer written all in lower case reads with each word capitalised; any
    // other is shown as the phone gave it.
    static QString manufacturerText(const QString &manufacturer);
    // The USB serial number without the blanks around it, else the MTP serial number.
    static QString serialText(const std::string &usbSerial, const QString &serial);
    // "{free} free of {capacity}".
    static QString storageText(const mtpkit::MTPStorage &storage);
    // The charge gauge is red at 20 % and below, green above.
    static Tint gaugeTint(int level);
};

// The battery symbol of the sidebar's badge for a charge level, and its colour.
struct BatterySymbol {
    QString name;
    Tint tint;
    bool operator==(const BatterySymbol &) const = default;

    static BatterySymbol of(int level);
};

} // namespace corvane

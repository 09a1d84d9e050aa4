/*
 * Turns a phone's properties into label and value texts for the information sheet, and a charge
 * level into a tint and a symbol. of() takes a snapshot and follows no signals, so PhoneInfoView
 * calls it again on changes. Empty values become Unknown in row(), while a missing battery level
 * stays an empty optional for the view to word.
 */
#include "app/ui/status/PhoneInfo.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/platform/ShownText.h"

namespace corvane {

namespace {

PhoneInfo::Row row(const QString &label, const QString &value) {
    return {label, value.isEmpty() ? QStringLiteral("Unknown") : value};
}

} // namespace

PhoneInfo PhoneInfo::of(const ConnectedDevice &device) {
    PhoneInfo info;
    info.identity = {
        row(QStringLiteral("Name"), shownName(device)),
        row(QStringLiteral("Manufacturer"), ShownText::of(manufacturerText(device.manufacturer()))),
        row(QStringLiteral("Model"), ShownText::of(device.name())),
        row(QStringLiteral("Serial number"),
            ShownText::of(serialText(device.descriptor().serial, device.serial()))),
        row(QStringLiteral("Firmware version"), ShownText::of(device.firmware())),
    };
    info.batteryLevel = device.batteryLevel();
    for (const mtpkit::MTPStorage &storage : device.storages())
        info.storages.push_back(
            row(ShownText::of(Convert::toQString(storage.displayName())), storageText(storage)));
    return info;
}

QString PhoneInfo::manufacturerText(const QString &manufacturer) {
    // One capital anywhere keeps the text as it is: aCME stays, while acme phones becomes Acme
    // Phones.
    if (manufacturer != manufacturer.toLower())
        return manufacturer;
    QString text = manufacturer;
    bool wordStart = true;
    for (QChar &c : text) {
        if (wordStart && c.isLetter())
            c = c.toUpper();
        // Only white space starts a new word, so acme-tel becomes Acme-tel, and 9acme stays as it
        // is because the digit uses up the start.
        wordStart = c.isSpace();
    }
    return text;
}

QString PhoneInfo::serialText(const std::string &usbSerial, const QString &serial) {
    // A USB serial of blanks alone counts as missing, and the other one is then returned
    // untrimmed.
    const QString trimmed = Convert::toQString(usbSerial).trimmed();
    return trimmed.isEmpty() ? serial : trimmed;
}

QString PhoneInfo::storageText(const mtpkit::MTPStorage &storage) {
    return Format::bytes(storage.freeSpace) + QStringLiteral(" free of ") + Format::bytes(storage.capacity);
}

Tint PhoneInfo::gaugeTint(int level) { return level > 20 ? Tint::green : Tint::red; }

BatterySymbol BatterySymbol::of(int level) {
    // Each symbol covers the levels nearest its quarter: 12 is drawn as empty, 13 as 25 and 38 as
    // 50. The limits rise, and the first that fits decides. The extra limit at 20 changes only the
    // colour and agrees with gaugeTint.
    if (level <= 12)
        return {QStringLiteral("battery.0percent"), Tint::red};
    if (level <= 20)
        return {QStringLiteral("battery.25percent"), Tint::red};
    if (level <= 37)
        return {QStringLiteral("battery.25percent"), Tint::secondary};
    if (level <= 62)
        return {QStringLiteral("battery.50percent"), Tint::secondary};
    if (level <= 87)
        return {QStringLiteral("battery.75percent"), Tint::secondary};
    return {QStringLiteral("battery.100percent"), Tint::secondary};
}

} // namespace corvane

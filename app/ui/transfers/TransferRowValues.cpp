/*
 * Turns a transfer item into plain values that a row can draw and compare without going back to
 * the item. `of` reads the item once, and the fraction and the detail text are both chosen by the
 * item's state. The wording of the sizes, speeds and times is left to TransferTexts.
 */
#include "app/ui/transfers/TransferRowValues.h"

#include "app/transfers/LocalName.h"
#include "app/ui/transfers/TransferTexts.h"

#include <algorithm>

namespace corvane {

namespace {

double fractionOf(const TransferItem &item) {
    // This test comes before the size test, so a finished empty file reads 1, while an empty file
    // in another state reads 0.
    if (item.state().kind == TransferItem::State::Kind::completed)
        return 1;
    // Keeps the division below from being 0 / 0, which would give NaN.
    if (item.totalBytes() == 0)
        return 0;
    // The cap covers a count that runs past the stated size: 120 of 100 bytes gives 1, not 1.2.
    return std::min(1.0,
                    static_cast<double>(item.transferredBytes()) / static_cast<double>(item.totalBytes()));
}

} // namespace

TransferRowValues TransferRowValues::of(const TransferItem &item) {
    return {.name = LocalName::shown(item.listedName()),
            .isDownload = item.direction == TransferItem::Direction::download,
            .state = item.state(),
            .fraction = fractionOf(item),
            .detail = detailOf(item),
            .resultURL = item.resultURL()};
}

QString TransferRowValues::detailOf(const TransferItem &item) {
    using Kind = TransferItem::State::Kind;
    switch (item.state().kind) {
    case Kind::queued:
        return TransferTexts::queued(item.totalBytes(), item.keptBytes(),
                                     item.waitingFor() ? std::optional<QString>(item.waitingFor()->name)
                                                       : std::nullopt);
    case Kind::running:
        return TransferTexts::running(item.transferredBytes(), item.totalBytes(), item.bytesPerSecond());
    case Kind::completed:
        return TransferTexts::completed(item.totalBytes(), item.activeSeconds());
    case Kind::cancelled:
        return QStringLiteral("Cancelled");
    case Kind::failed:
        return TransferTexts::failed(item.state().message, item.totalBytes(), item.keptBytes());
    }
    // Each case above returns, so this is reached only by a value outside the listed kinds and
    // gives an empty text.
    return {};
}

} // namespace corvane

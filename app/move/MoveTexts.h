#pragma once

#include <QString>

#include "app/move/MoveModel.h"

#include "MTPKit/codec/MTPStorage.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// What the Move to New Phone sheet says and which buttons it offers, worked out from the
// model's state alone.
namespace MoveTexts {

// "1 file", "0 files", "12 files".
QString files(long long count);
// Before step 1: how long comparing takes, from the bytes the storage uses.
QString estimate(const mtpkit::MTPStorage &storage);
// While step 1 compares: "Comparing with this computer… 42% (DCIM), about 5 minutes left".
QString comparing(double fraction, const std::optional<QString> &folder, double secondsLeft);
QString copyingStarts(long long queuedSoFar);
inline const QString unlockPhone =
    QStringLiteral("The phone isn't answering: unlock it, and keep it unlocked while this compares.");
// While steps 2 and 3 work: "Comparing… 1,234 files", "Checking… 12 files".
QString counting(MoveModel::Step step, long long filesChecked);
// What a copy step handed over.
QString queued(const MoveModel::Phase &phase, MoveModel::Step step);
// What became of step 1's copies once none is on its way: copied, failed and cancelled, with
// the files it found already there.
QString copiedFromOld(const MoveModel::Phase &phase, const StepOneCopies::Tally &ended);
// Whether step 1's copies ended with some not copied.
bool leftSome(const std::optional<StepOneCopies::Tally> &ended);
// The first line of a check's result, for the phone shown as `phone`.
QString checkTitle(const MoveModel::Check &check, const QString &phone);
// Step 3 before comparing anything: the files of the old phone `oldPhone` that copying from
// it has not brought here, which no check of the new phone can see.
QString notFromOld(const PhoneMove::FromOld &fromOld, const QString &oldPhone);
// Step 1 stopped: its copies were cancelled; `files` of those it found to copy are not here.
QString stoppedFromOld(long long files, std::uint64_t bytes);
// Step 1 pressed in one sheet while another sheet's step 1 copies from the same phone.
QString alreadyCopyingFrom(const QString &phone);
// Step 2 left these phone paths alone, as `phone` has something else of each name.
QString leftAlone(const std::vector<QString> &paths, const QString &phone);
// A place with missing files: its count and size.
QString gapDetail(const MoveModel::Check::Gap &gap);

// Whether the step's work is done: copies handed over (and, once step 1's have `ended`,
// all copied), or nothing missing.
bool isDone(const MoveModel::Phase &phase, const std::optional<StepOneCopies::Tally> &ended = std::nullopt);

struct Button {
    enum class Does { stop, close, stopThenClose, action };
    QString title;
    Does does;
    bool isDefault = false; // Return
    bool isCancel = false;  // Escape
    bool operator==(const Button &) const = default;
};
// The button row, left to right; `action` is the step's action button.
std::vector<Button> buttons(const MoveModel::Phase &phase, MoveModel::Step step, const QString &action,
                            const std::optional<StepOneCopies::Tally> &ended = std::nullopt);
// What Escape does when no button of the row takes it; none when it is not bound.
std::optional<Button::Does> escape(const MoveModel::Phase &phase, MoveModel::Step step,
                                   const std::optional<StepOneCopies::Tally> &ended = std::nullopt);

} // namespace MoveTexts

} // namespace corvane

/*
 * Sorts the exception of a failed call by what it says about the phone. isLinkError looks at the
 * error's kind alone; meansPhoneAway accepts whatever that accepts, then adds cancellation, a
 * device in use and three response codes.
 */
#include "app/transfers/detail/PhoneLoss.h"

#include "app/platform/Cancellation.h"
#include "app/platform/Caught.h"

#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"

namespace corvane {

using mtpkit::MTPError;

bool PhoneLoss::isLinkError(const std::exception_ptr &error) {
    const auto *mtpError = caught<MTPError>(error);
    if (!mtpError)
        return false;
    const MTPError::Kind kind = mtpError->kind();
    return kind == MTPError::Kind::transport || kind == MTPError::Kind::notConnected ||
           kind == MTPError::Kind::protocolError;
}

bool PhoneLoss::meansPhoneAway(const std::exception_ptr &error) {
    // A phone's disconnect ends every call under way with the cancellation error.
    if (isLinkError(error) || isCancellation(error))
        return true;
    const auto *mtpError = caught<MTPError>(error);
    if (!mtpError)
        return false;
    if (mtpError->kind() == MTPError::Kind::deviceInUse)
        return true;
    const std::optional<std::uint16_t> code = mtpError->responseCode();
    // An error without a response code gives an empty optional, which equals none of these codes,
    // so the answer is then false.
    return code == mtpkit::MTPResponseCode::sessionNotOpen || code == mtpkit::MTPResponseCode::deviceBusy ||
           code == mtpkit::MTPResponseCode::transactionCancelled;
}

} // namespace corvane

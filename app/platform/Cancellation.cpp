#include "app/platform/Cancellation.h"

#include "MTPKit/CancellationError.h"
#include "MTPKit/MTPError.h"

namespace corvane {

bool isCancellation(const std::exception_ptr &error) {
    try {
        std::rethrow_exception(error);
    } catch (const mtpkit::MTPError &mtpError) {
        return mtpError.kind() == mtpkit::MTPError::Kind::cancelled;
    } catch (const mtpkit::CancellationError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace corvane

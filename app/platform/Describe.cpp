#include "app/platform/Describe.h"

#include "app/platform/Convert.h"

#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <system_error>

namespace corvane {

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(std::move(error));
    } catch (const mtpkit::MTPError &mtpError) {
        return Convert::toQString(mtpError.description());
    } catch (const mtpkit::CancellationError &cancellation) {
        return Convert::toQString(cancellation.description());
    } catch (const std::system_error &systemError) {
        return Convert::toQString(systemError.code().message());
    } catch (const std::exception &other) {
        return QString::fromUtf8(other.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

} // namespace corvane

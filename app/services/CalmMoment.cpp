#include "app/services/CalmMoment.h"

#include "app/appbackup/AppBackupModel.h"
#include "app/appmodel/AppModel.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/platform/Clock.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"

namespace corvane::CalmMoment {

namespace {

std::function<bool()> &agreementCheck() {
    static std::function<bool()> isAsking;
    return isAsking;
}

} // namespace

bool noCopyRuns() {
    const AppModel *model = Installed<AppModel>::get();
    if (model != nullptr && (model->transfers().activeCount() >= 1 || !model->folderSync().tasks().empty()))
        return false;
    return PhotoSyncModel::scanning < 1 && AppBackupModel::scanning < 1;
}

bool isQuiet(bool agreementAsking) {
    return noCopyRuns() && !Notice::presenter().isShowing() && !agreementAsking;
}

bool isCalm(bool agreementAsking) {
    const AppModel *model = Installed<AppModel>::get();
    return model != nullptr && model->hasVisibleWindow() && isQuiet(agreementAsking);
}

bool isCalm() {
    const std::function<bool()> &isAsking = agreementCheck();
    return isCalm(isAsking && isAsking());
}

QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::stop_token stop) {
    while (!ready())
        if (!co_await Clock::shared().sleep(retryInterval, stop))
            co_return false;
    co_return true;
}

void setAgreementCheck(std::function<bool()> isAsking) { agreementCheck() = std::move(isAsking); }

} // namespace corvane::CalmMoment

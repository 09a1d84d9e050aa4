#pragma once

#include "app/appmodel/tests/AppModelFixture.h"
#include "app/platform/AppInfo.h"
#include "app/platform/WebAddress.h"
#include "app/services/NoticeChannel.h"

namespace corvane::test {

// The app model installed as the application's, a window showing, and version 2.1 of a
// build whose site is https://corvane.example; addresses handed to the web browser are
// recorded.
class CalmTest : public AppModelTest {
protected:
    CalmTest() {
        model->setHasVisibleWindow(true);
        WebAddress::browser = [this](const QUrl &url) {
            opened.push_back(url);
            return true;
        };
    }
    ~CalmTest() override { WebAddress::browser = previousBrowser; }

    // Keeps a posted notice of another part open, so that nothing else may interrupt.
    void showOtherNotice() { notices->post("Other", "", {}, {"OK"}, Notice::Style::info, {}); }

    QStringList postedTitles() const {
        QStringList titles;
        for (const RecordingNoticePresenter::Record &notice : notices->notices())
            titles.append(notice.title);
        return titles;
    }

    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    Installed<AppModel>::Scope installedModel{std::shared_ptr<AppModel>(model.get(), [](AppModel *) {})};
    NoticeChannel::Scope channel;
    std::function<bool(const QUrl &)> previousBrowser = WebAddress::browser;
    std::vector<QUrl> opened;
};

} // namespace corvane::test

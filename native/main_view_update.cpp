// The update check of the main view: the header button, the settings page and the start-up
// timer all come through check_update, so one busy flag keeps one request running.
#include "app/remote.h"
#include "app/update.h"
#include "app/version.h"
#include "native/main.h"
#include "native/main_view.h"
#include "native/ui.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>
#include <thread>

namespace native {

void MainView::check_update(bool silent) {
    if (_checking)
        return;
    _checking = true;
    if (!silent)
        app.toast->show(QStringLiteral("正在检查更新…"), QStringLiteral("info"));
    QPointer<MainView> self(this);
    std::thread([self, silent] {
        const remote::Result result =
            remote::latest_version(QLatin1String(vantorel::VERSION), QStringLiteral("windows"));
        ui::hand_back([self, result, silent] {
            if (self)
                self->_update_done(result.ok, result.value, silent);
        });
    }).detach();
}

void MainView::_update_done(bool ok, const nlohmann::json& value, bool silent) {
    _checking = false;
    const QString current = QLatin1String(vantorel::VERSION);
    if (!ok) {
        if (!silent)
            app.toast->show(QStringLiteral("检查更新失败：无法连接服务器"), QStringLiteral("err"));
        return;
    }
    const std::optional<update::Offer> offer = update::offer_from(value, current);
    if (!offer) {
        if (!silent)
            app.toast->show(QStringLiteral("当前已是最新版本 v%1").arg(current), QStringLiteral("ok"));
        return;
    }
    const bool open =
        ui::confirm(this, QStringLiteral("发现新版本 v%1").arg(offer->version),
                    offer->notes + QStringLiteral("\n\n是否打开下载页面？"), QStringLiteral("打开下载"));
    // Only an http(s) address ever reaches the browser; with none there is nothing to open.
    if (open && !offer->download_url.isEmpty())
        QDesktopServices::openUrl(QUrl(offer->download_url));
}

} // namespace native

#include "native/shell/update_check.h"

#include "app/process/service_endpoint.h"
#include "app/process/update.h"
#include "app/version.h"
#include "native/kit/common.h"
#include "native/kit/dialogs.h"
#include "native/kit/toast.h"
#include "native/shell/app.h"

#include <QDesktopServices>
#include <QUrl>

namespace native {

UpdateCheck::UpdateCheck(QWidget* owner, App& app) : QObject(owner), owner_(owner), app_(app) {}

void UpdateCheck::run(bool silent) {
    if (busy_)
        return;
    busy_ = true;
    if (!silent)
        app_.toast->show(QStringLiteral("正在检查更新…"), ui::ToastKind::info);
    // The owner may be destroyed while the request is out. The worker only carries this pointer
    // along; it is tested back on the event thread, where the object lives and dies.
    QPointer<UpdateCheck> self(this);
    ui::run_detached([self, silent] {
        const remote::Result result =
            remote::latest_version(QLatin1String(vantorel::VERSION), QStringLiteral("windows"));
        ui::hand_back([self, result, silent] {
            if (self)
                self->finish(result.ok, result.value, silent);
        });
    });
}

void UpdateCheck::finish(bool ok, const nlohmann::json& value, bool silent) {
    // Cleared before any branch, so each way out leaves the next check free to start.
    busy_ = false;
    const QString current = QLatin1String(vantorel::VERSION);
    if (!ok) {
        if (!silent)
            app_.toast->show(QStringLiteral("检查更新失败：无法连接服务器"), ui::ToastKind::err);
        return;
    }
    const std::optional<update::Offer> offer = update::offer_from(value, current);
    if (!offer) {
        if (!silent)
            app_.toast->show(QStringLiteral("当前已是最新版本 v%1").arg(current), ui::ToastKind::ok);
        return;
    }
    // silent is not consulted here: an offer is shown for quiet checks as well.
    const bool open =
        ui::confirm(owner_, QStringLiteral("发现新版本 v%1").arg(offer->version),
                    offer->notes + QStringLiteral("\n\n是否打开下载页面？"), QStringLiteral("打开下载"));
    // Only an http(s) address ever reaches the browser; with none there is nothing to open.
    if (open && !offer->download_url.isEmpty())
        QDesktopServices::openUrl(QUrl(offer->download_url));
}

} // namespace native

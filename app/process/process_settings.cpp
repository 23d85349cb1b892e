#include "app/process/process_settings.h"

#include "app/db/store.h"
#include "app/log/app_log.h"
#include "app/service/http_client.h"
#include "app/version.h"

#include <QUrl>

namespace process_settings {

void apply(const db::Settings& settings) {
    QStringList secrets;
    for (const QString& key : {db::key::model_api_key, db::key::translate_key}) {
        const QString value = settings.value(key).trimmed();
        secrets << value;
        // "APPID:密钥": the secret half alone must not show either.
        for (const QString& part : value.split(QLatin1Char(':')))
            secrets << part.trimmed();
    }
    const QString proxy = settings.value(db::key::proxy_url).trimmed();
    const QUrl proxy_url(proxy);
    secrets << proxy_url.password() << proxy_url.password(QUrl::FullyEncoded);
    applog::hide(secrets);
    applog::set_level(applog::level_from(settings.value(db::key::log_level)));
    remote::http::set_proxy(proxy);
}

void start(const QString& who) {
    QString folder;
    try {
        folder = db::data_dir();
    } catch (...) {
        return;
    }
    applog::start(folder, applog::Level::info, who);
    try {
        apply(db::get_settings());
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("读取设置失败：%1").arg(QString::fromUtf8(e.what())));
    }
    applog::info(QStringLiteral("启动 v%1").arg(QLatin1String(vantorel::VERSION)));
}

} // namespace process_settings

// notices / update-check: the remote service, read the way the desktop client reads it.

#include "app/process/service_endpoint.h"
#include "app/process/update.h"
#include "app/version.h"
#include "cli/command.h"
#include "cli/output.h"

namespace cli {
namespace {

// The badge texts of the notice page; unknown or missing levels read as a plain notice.
QString badge(const QString& level) {
    if (level == QLatin1String("warn") || level == QLatin1String("important"))
        return QStringLiteral("重要");
    if (level == QLatin1String("error"))
        return QStringLiteral("紧急");
    if (level == QLatin1String("success"))
        return QStringLiteral("更新");
    return QStringLiteral("通知");
}

// A member read as text: numbers and booleans by their JSON text, anything else as empty. The
// service's text is shown to people, so without control characters.
QString text_of(const nlohmann::json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null() || it->is_structured())
        return {};
    if (it->is_string())
        return printable(QString::fromStdString(it->get<std::string>()));
    return QString::fromStdString(it->dump());
}

int notices(const Context& ctx) {
    const remote::Announcements result = remote::announcements();
    if (!result.ok)
        return fail(result.timed_out ? QStringLiteral("拉取公告失败：服务器响应超时")
                                     : QStringLiteral("拉取公告失败：无法连接服务器"));
    // The list is read only as far as NOTICE_LIMIT; what lies beyond is counted.
    const std::size_t hidden = result.total - std::min(result.total, result.value.size());
    if (ctx.json) {
        print_json(result.value);
        if (hidden > 0)
            warn(QStringLiteral("另有 %1 条未显示").arg(hidden));
        return OK;
    }
    std::vector<const nlohmann::json*> items;
    if (result.value.is_array())
        for (const auto& item : result.value)
            if (item.is_object())
                items.push_back(&item);
    if (items.empty() && hidden == 0) {
        print_line(QStringLiteral("暂无公告"));
        return OK;
    }
    print_line(QStringLiteral("共 %1 条公告").arg(items.size()));
    for (const nlohmann::json* item : items) {
        const QString title = text_of(*item, "title");
        const QString stamp = text_of(*item, "created_at").left(16);
        QString heading = QStringLiteral("[%1] %2").arg(badge(text_of(*item, "level")),
                                                        title.isEmpty() ? QStringLiteral("公告") : title);
        if (!stamp.isEmpty())
            heading += QStringLiteral("  ") + stamp;
        print_line(QString());
        print_line(heading);
        const QString content = text_of(*item, "content").trimmed();
        if (!content.isEmpty())
            for (const QString& line : content.split(QLatin1Char('\n')))
                print_line(QStringLiteral("    ") + line.trimmed());
    }
    if (hidden > 0) {
        print_line(QString());
        print_line(QStringLiteral("另有 %1 条未显示").arg(hidden));
    }
    return OK;
}

int update_check(const Context& ctx) {
    const QString current = QString::fromLatin1(vantorel::VERSION);
    const remote::Result result = remote::latest_version(current, QStringLiteral("windows"));
    if (!result.ok)
        return fail(QStringLiteral("检查更新失败：无法连接服务器"));
    const auto offer = update::offer_from(result.value, current);
    if (ctx.json) {
        // With an offer, `latest` is what the desktop would show and open; without one, the
        // service's own `latest` for reference.
        nlohmann::ordered_json latest = nullptr;
        if (offer)
            latest = {{"version", offer->version.toStdString()},
                      {"notes", offer->notes.toStdString()},
                      {"download_url", offer->download_url.toStdString()}};
        else if (result.value.is_object() && result.value.contains("latest") &&
                 result.value["latest"].is_object())
            latest = result.value["latest"];
        print_json(
            {{"update_available", offer.has_value()}, {"latest", latest}, {"current", vantorel::VERSION}});
        return OK;
    }
    if (!offer) {
        print_line(QStringLiteral("当前已是最新版本 v%1").arg(current));
        return OK;
    }
    print_line(QStringLiteral("发现新版本 v%1").arg(printable(offer->version)));
    print_line(printable(offer->notes));
    print_line(QStringLiteral("下载地址：%1").arg(or_dash(printable(offer->download_url))));
    return OK;
}

} // namespace

void add_service_commands(CLI::App& app, Context& ctx) {
    auto* notices_cmd = app.add_subcommand("notices", "拉取服务端公告");
    notices_cmd->callback([&ctx] { ctx.action = [&ctx] { return notices(ctx); }; });

    auto* update_cmd = app.add_subcommand("update-check", "检查是否有新版本（与桌面端的判断相同）");
    update_cmd->callback([&ctx] { ctx.action = [&ctx] { return update_check(ctx); }; });
}

} // namespace cli

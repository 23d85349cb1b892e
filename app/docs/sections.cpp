#include "app/docs/sections.h"

#include "app/db/setting_keys.h"
#include "app/docs/page_frame.h"
#include "app/rules/filing_number.h"

namespace docs {

// The text goes in unescaped, so a caller passes text that is already valid markup.
QString heading(const QString& text) {
    return QStringLiteral("\n<h2>") + text + QStringLiteral("</h2>\n");
}

QString filing_row(const Sources& s) {
    const QString filing = s.project.filing_no.value_or(QString());
    if (filing.isEmpty())
        return {};
    const QString seconds = s.settings.value(db::key::filing_overlay_seconds, QStringLiteral("5")).trimmed();
    const QString corner = rules::corner_text(rules::filing_corner(s.settings));
    const QString shown = seconds == QLatin1String("0") || seconds.isEmpty()
                              ? QStringLiteral("整集显示于画面%1").arg(corner)
                              : QStringLiteral("每集开头 %1 秒显示于画面%2").arg(esc(seconds), corner);
    return QStringLiteral("<tr><th>备案号</th><td><b>") + esc(filing) + QStringLiteral("</b>（") + shown +
           QStringLiteral("）</td></tr>\n");
}

// The contract of the licence that names the series, when it has a number.
QString contract_row(const Sources& s) {
    const QString number = s.license ? s.license->contract_no.value_or(QString()).trimmed() : QString();
    if (number.isEmpty())
        return {};
    return QStringLiteral("<tr><th>授权合同编号</th><td>") + esc(number) + QStringLiteral("（授权记录「") +
           esc(s.license->name) + QStringLiteral("」）</td></tr>\n");
}

QString project_rows(const Sources& s) {
    const QString licensor = s.project.licensor.value_or(QString());
    return QStringLiteral("<tr><th style=\"width:130px\">项目名称</th><td><b>") + esc(s.project.name) +
           QStringLiteral("</b></td></tr>\n") + QStringLiteral("<tr><th>授权方</th><td>") +
           (licensor.isEmpty() ? QStringLiteral("未关联") : esc(licensor)) + QStringLiteral("</td></tr>\n") +
           filing_row(s) + contract_row(s) + QStringLiteral("<tr><th>源素材目录</th><td class=\"mono\">") +
           esc(s.project.source_dir) + QStringLiteral("</td></tr>\n") +
           QStringLiteral("<tr><th>分集数量</th><td>%1 集</td></tr>\n").arg(s.episodes.size());
}

} // namespace docs

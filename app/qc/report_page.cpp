#include "app/qc/report_page.h"

#include "app/display_text.h"
#include "app/docs/page_frame.h"
#include "app/qc/report_json.h"
#include "app/qc/summary.h"
#include "app/qc/verdict.h"
#include "app/timestamp.h"

#include <QStringList>

namespace qc {
namespace {

using docs::esc;
using Json = nlohmann::json;

// The result is a reference, so the answer for a missing key is a static null that outlives the
// call. A null is not an object either, which lets lookups be nested: "range_lu" looked up in a
// null loudness gives null again. The object passed in must live as long as the result is used.
const Json& at(const Json& object, const char* key) {
    static const Json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(key);
    return found == object.end() ? none : *found;
}

// figure() keeps at most one decimal, so a stored frame rate of 23.976 is shown as 24. The unit is
// dropped together with a missing value.
QString number_or_dash(const Json& value, const QString& unit) {
    if (!value.is_number())
        return display::DASH;
    return figure(value.get<double>()) + unit;
}

QString text_or_dash(const Json& value) {
    if (!value.is_string() || value.get<std::string>().empty())
        return display::DASH;
    return QString::fromStdString(value.get<std::string>());
}

// The unit is added once, after the last stretch: 1.5 to 4 and 10 to 12.5 read "1.5–4，10–12.5 秒".
QString stretches(const Json& list) {
    if (!list.is_array() || list.empty())
        return display::DASH;
    QStringList parts;
    for (const Json& s : list)
        parts << QStringLiteral("%1–%2").arg(number_or_dash(at(s, "start"), {}),
                                             number_or_dash(at(s, "end"), {}));
    return parts.join(QStringLiteral("，")) + QStringLiteral(" 秒");
}

// Fail leaves the switch and takes the last return, which also gives a colour to a value outside
// the enumeration.
QString colour(Verdict v) {
    switch (v) {
    case Verdict::pass:
        return QStringLiteral("#1a7f37");
    case Verdict::review:
        return QStringLiteral("#b26a00");
    case Verdict::fail:
        break;
    }
    return QStringLiteral("#c62828");
}

QString row_html(const db::Episode& e, const QString& delivered_as) {
    const auto stored = stored_result(e.qc_json.value_or(QString()));
    QStringList cells{esc(e.idx), esc(e.src_name), esc(delivered_as)};
    if (!stored) {
        cells << QStringLiteral("未质检");
        for (int i = 0; i < 7; ++i)
            cells << display::DASH;
    } else {
        const Json& m = stored->measurements;
        const Json& loud = at(m, "loudness");
        cells << QStringLiteral("<b style='color:%1'>%2</b>")
                     .arg(colour(stored->verdict), esc(verdict_text(stored->verdict)))
              << esc(number_or_dash(at(m, "duration"), QStringLiteral(" 秒")) + QStringLiteral(" / ") +
                     number_or_dash(at(m, "expected_duration"), QStringLiteral(" 秒")))
              << esc(QStringLiteral("%1 %2×%3 %4 fps")
                         .arg(text_or_dash(at(m, "video_codec")), number_or_dash(at(m, "width"), {}),
                              number_or_dash(at(m, "height"), {}), number_or_dash(at(m, "fps"), {})))
              << esc(QStringLiteral("%1 %2 Hz %3 声道")
                         .arg(text_or_dash(at(m, "audio_codec")), number_or_dash(at(m, "sample_rate"), {}),
                              number_or_dash(at(m, "channels"), {})))
              << esc(QStringLiteral("%1 · %2 · %3")
                         .arg(number_or_dash(at(loud, "integrated_lufs"), QStringLiteral(" LUFS")),
                              number_or_dash(at(loud, "range_lu"), QStringLiteral(" LU")),
                              number_or_dash(at(loud, "true_peak_dbtp"), QStringLiteral(" dBTP"))))
              // One kind a line: the cell stays narrow.
              << esc(QStringLiteral("黑场 %1；").arg(stretches(at(m, "black")))) + QStringLiteral("<br>") +
                     esc(QStringLiteral("静止 %1；").arg(stretches(at(m, "frozen")))) +
                     QStringLiteral("<br>") + esc(QStringLiteral("无声 %1").arg(stretches(at(m, "silent"))))
              << esc(at(m, "index_first").is_boolean() && at(m, "index_first").get<bool>()
                         ? QStringLiteral("是")
                         : QStringLiteral("否"));
        QStringList reasons;
        for (const QString& r : stored->reasons)
            reasons << esc(r);
        cells << (reasons.isEmpty() ? display::DASH : reasons.join(QStringLiteral("<br>")));
    }
    return QStringLiteral("<tr><td>") + cells.join(QStringLiteral("</td><td>")) +
           QStringLiteral("</td></tr>\n");
}

// A report of many columns wants the whole window, not a document's width: the table lays out in
// fixed columns that fit the page, the measurements compact, the reasons in the widest column,
// one sentence a line.
const QString WIDE_LAYOUT =
    QStringLiteral("\n<style>\n"
                   ".page{max-width:1480px;padding:36px 32px}\n"
                   ".toolbar{max-width:1480px}\n"
                   "table.qc{table-layout:fixed;font-size:12px}\n"
                   "table.qc th,table.qc td{padding:6px 7px;overflow-wrap:anywhere;word-break:keep-all}\n"
                   "table.qc th{white-space:normal}\n"
                   "table.qc td:nth-child(n+4):nth-child(-n+10){font-size:11.5px;color:#333}\n"
                   "table.qc td:last-child{line-height:1.6}\n"
                   "</style>\n");

const QString COLUMNS = QStringLiteral(
    "<colgroup><col style='width:3em'><col style='width:11%'><col style='width:11%'>"
    "<col style='width:4.5em'><col style='width:7.5em'><col style='width:9em'><col style='width:8em'>"
    "<col style='width:9.5em'><col style='width:10em'><col style='width:4.5em'><col></colgroup>\n");

} // namespace

QString report_html(const db::Project& project, const std::vector<db::Episode>& episodes,
                    rules::Naming naming) {
    std::vector<db::Episode> delivered;
    for (const db::Episode& e : episodes)
        if (e.status == status::Episode::done)
            delivered.push_back(e);
    const QString summary = summary_line(count_verdicts(delivered));
    QString body =
        WIDE_LAYOUT + QStringLiteral("<p>") +
        esc(summary.isEmpty() ? QStringLiteral("质检：尚无结果") : summary) +
        QStringLiteral("</p>\n<table class=\"qc\">\n") + COLUMNS +
        QStringLiteral(
            "<tr><th>集</th><th>源文件</th><th>交付文件</th><th>结论</th><th>时长（实际 / "
            "预期）</th>"
            "<th>视频</th><th>音频</th><th>响度 · 响度范围 · 真峰值</th><th>黑场 / 静止 / 无声</th>"
            "<th>索引在前</th><th>原因</th></tr>\n");
    for (const db::Episode& e : delivered)
        body += row_html(e, rules::episode_output_name(project.name, e, naming));
    body += QStringLiteral("</table>\n");
    const QString subtitle = esc(project.name) + QStringLiteral(" · 共 ") + esc(qint64(delivered.size())) +
                             QStringLiteral(" 集 · 生成于 ") + esc(timestamp::now());
    return docs::page_html(QStringLiteral("质检报告"), subtitle, body);
}

} // namespace qc

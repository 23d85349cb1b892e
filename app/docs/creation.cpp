#include "app/docs/creation.h"
#include "app/display_text.h"

#include "app/db/status.h"

#include "app/docs/sections.h"

namespace docs {
namespace {

using display::DASH;

QString notice() {
    return QStringLiteral(
        "<div class=\"note\">本汇编由「青禾映坊」在真实处理过程中自动记录并生成。\n"
        "分集时长来自源文件探测，成品大小与时间为磁盘真实数据；未处理的字段留空，不补造记录。</div>\n");
}

// The rows from project_rows and the three time rows share one table, so project_rows must yield
// bare rows without a table tag of its own.
QString overview_section(const Sources& s) {
    QString out = heading(QStringLiteral("一、项目概况"));
    out += QStringLiteral("<table>\n");
    out += project_rows(s);
    out += QStringLiteral("<tr><th>项目创建时间</th><td>") + esc(s.project.created_at) +
           QStringLiteral("</td></tr>\n");
    out += QStringLiteral("<tr><th>最近更新时间</th><td>") + esc(s.project.updated_at) +
           QStringLiteral("</td></tr>\n");
    out += QStringLiteral("<tr><th>资料生成时间</th><td>") + esc(s.generated_at) +
           QStringLiteral("</td></tr>\n");
    out += QStringLiteral("</table>\n");
    return out;
}

// Takes no Sources: the text is the same for each project, and the credit for the new work is left
// as a blank to fill in.
QString statement_section() {
    return heading(QStringLiteral("二、二次创作说明")) +
           QStringLiteral(
               "<p>本项目对授权素材进行二次创作，修改范围包括：画幅统一与补边、字幕提取与语言处理、\n"
               "片头片尾裁切、水印与画面包装、统一编码压制、封面截取。具体参数见《工程参数图》。\n"
               "新增创作部分的署名与权利归属：") +
           fill_blank() + QStringLiteral("</p>\n");
}

// One episode over ten lines: the opening tag, eight cells, the closing tag (the line breaks
// between rows fall inside the row markup).
QString detail_row(const EpisodeEntry& e) {
    QString row = QStringLiteral("<tr>\n");
    row += QStringLiteral("<td class=\"mono\">") + esc(e.idx) + QStringLiteral("</td>\n");
    row += QStringLiteral("<td class=\"mono\">") + esc(e.src) + QStringLiteral("</td>\n");
    // One decimal, so 61.26 is shown as "61.3 秒".
    row += QStringLiteral("<td>") + QString::number(e.duration, 'f', 1) + QStringLiteral(" 秒</td>\n");
    row += e.subtitle ? QStringLiteral("<td>有</td>\n") : QStringLiteral("<td>无</td>\n");
    row += QStringLiteral("<td>") + esc(status_name(e.status)) + QStringLiteral("</td>\n");
    row += QStringLiteral("<td class=\"mono\">") + esc(e.out_name) + QStringLiteral("</td>\n");
    row += QStringLiteral("<td>") + size_text(e.out_size) + QStringLiteral("</td>\n");
    // An episode without an output file has an empty time, which becomes a dash here.
    row += QStringLiteral("<td class=\"mono\">") + (e.out_mtime.isEmpty() ? DASH : esc(e.out_mtime)) +
           QStringLiteral("</td>\n");
    row += QStringLiteral("</tr>");
    return row;
}

QString detail_section(const Sources& s) {
    QString out = heading(QStringLiteral("三、分集处理明细"));
    out += QStringLiteral(
        "<table>\n<thead><tr><th>集</th><th>源文件</th><th>时长</th><th>软字幕</th><th>状态</th>\n"
        "<th>成品文件</th><th>大小</th><th>成品时间</th></tr></thead>\n<tbody>");
    // The placeholder spans the eight columns of the header above; a column added there also needs
    // a cell in detail_row and a larger colspan. With no episodes the loop below adds nothing, so
    // this row stands alone.
    if (s.episodes.empty())
        out += QStringLiteral("<tr><td colspan=\"8\" class=\"muted\">暂无分集记录</td></tr>");
    for (const EpisodeEntry& e : s.episodes)
        out += detail_row(e);
    out += QStringLiteral("</tbody></table>\n");
    return out;
}

QString log_section(const Sources& s) {
    QString out = heading(QStringLiteral("四、处理日志（分集建单时间）"));
    out += QStringLiteral(
        "<table><thead><tr><th>集</th><th>源文件</th><th>状态</th><th>记录时间</th></tr></thead>\n<tbody>");
    if (s.episodes.empty())
        out += QStringLiteral("<tr><td colspan=\"4\" class=\"muted\">暂无日志</td></tr>");
    // The time shown is the creation time of the episode record, as the heading says, not the time
    // of the output file. The four cells match the header and the colspan of the placeholder.
    for (const EpisodeEntry& e : s.episodes)
        out += QStringLiteral("<tr><td>") + esc(e.idx) + QStringLiteral("</td><td>") + esc(e.src) +
               QStringLiteral("</td><td>") + esc(status_name(e.status)) + QStringLiteral("</td><td>") +
               esc(e.created_at) + QStringLiteral("</td></tr>");
    out += QStringLiteral("</tbody></table>\n");
    return out;
}

QString cover_section(const Sources& s) {
    QString out = heading(QStringLiteral("五、封面素材"));
    if (s.cover_uri.isEmpty())
        return out + QStringLiteral("<p class=\"muted\">暂无封面素材。</p>\n");
    return out + QStringLiteral("<img class=\"cover\" src=\"") + s.cover_uri +
           QStringLiteral("\" alt=\"cover\"><div class=\"muted\">") + esc(rules::creation_caption(s.cover)) +
           QStringLiteral("</div>\n");
}

} // namespace

// Outside the unnamed namespace because creation.h offers it to other documents; that declaration
// also lets the sections above call it before this definition.
QString status_name(const status::Stored<status::Episode>& status) {
    return status::text(status);
}

QString creation_html(const Sources& s) {
    const QString body = QStringLiteral("\n") + notice() + overview_section(s) + statement_section() +
                         detail_section(s) + log_section(s) + cover_section(s);
    // The subtitle is handed over as HTML, so the project name is escaped here: a name such as
    // "A&B" must not reach the page raw.
    const QString subtitle =
        QStringLiteral("项目：") + esc(s.project.name) + QStringLiteral(" · 生成时间 ") + esc(s.generated_at);
    return page_html(QString::fromUtf8(CREATION_TITLE), subtitle, body, s.decor);
}

} // namespace docs

/*
 * Builds the contents page: a table of links made from documents(), a notice and the generation
 * line, set in the shared frame by page_html.
 */
#include "app/docs/index_page.h"

namespace docs {
namespace {

QString document_rows() {
    QString rows;
    // The link is the bare file name, relative to the index page, so the folder can be moved as a
    // whole.
    for (const DocFile& doc : documents())
        rows += QStringLiteral("<tr><td><a href=\"") + esc(doc.name) + QStringLiteral("\">") +
                esc(doc.title) + QStringLiteral("</a></td><td>") + esc(doc.desc) +
                QStringLiteral("</td></tr>");
    return rows;
}

} // namespace

QString index_html(const Sources& s) {
    // Escaped once for both uses, the body and the subtitle, since page_html escapes neither.
    const QString name = esc(s.project.name);
    QString body = QStringLiteral("\n");
    // The count of 3 is fixed text; a change to documents() must change it too.
    body += QStringLiteral("<p>项目「<b>") + name +
            QStringLiteral("</b>」的交付资料已生成，共 3 份，均可在浏览器中直接修改、打印或另存 PDF。</p>\n");
    body += QStringLiteral("<table>\n");
    body += QStringLiteral("<thead><tr><th style=\"width:220px\">文件</th><th>用途</th></tr></thead>\n");
    body += QStringLiteral("<tbody>") + document_rows() + QStringLiteral("</tbody></table>\n");
    body += QStringLiteral(
        "<div class=\"note warn\">权利声明中的主体信息、授权范围与签署信息必须由权利人如实填写；\n"
        "本软件不生成印章，落款请自行用印。二次创作内容请按实际情况修改后再对外使用。</div>\n");
    body += QStringLiteral("<p class=\"muted\">生成时间：") + esc(s.generated_at) +
            QStringLiteral(" · 青禾映坊 v") + QLatin1String(APP_VERSION) + QStringLiteral("</p>\n");
    return page_html(QString::fromUtf8(INDEX_TITLE), QStringLiteral("项目：") + name, body, s.decor);
}

} // namespace docs

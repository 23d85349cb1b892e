#include "app/docs/page_frame.h"

#include "app/display_text.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <cmath>
#include <utility>

namespace docs {
namespace {

// Selector and declarations of each rule, in the order the pages have always carried them.
const std::pair<const char*, const char*> RULES[] = {
    {":root", "--ink:#1a2230;--muted:#5b6779;--line:#d8dee8;--bg:#f5f7fa;--accent:#0f766e"},
    {"*", "box-sizing:border-box"},
    {"body", "margin:0;background:var(--bg);color:var(--ink);font-family:\"PingFang SC\",\"Microsoft "
             "YaHei\",system-ui,sans-serif;font-size:14px;line-height:1.85"},
    {".page", "max-width:900px;margin:26px auto;background:#fff;padding:46px 56px;box-shadow:0 2px 18px "
              "rgba(16,30,54,.08);border-radius:4px"},
    {"h1", "font-size:24px;text-align:center;letter-spacing:2px;margin:0 0 6px"},
    {".sub", "text-align:center;color:var(--muted);font-size:12.5px;margin-bottom:30px"},
    {"h2", "font-size:16px;margin:28px 0 10px;padding-left:10px;border-left:4px solid var(--accent)"},
    {"p", "margin:8px 0;text-align:justify"},
    {"table", "width:100%;border-collapse:collapse;margin:10px 0 16px;font-size:13px"},
    {"th,td", "border:1px solid var(--line);padding:8px 10px;text-align:left;vertical-align:top"},
    {"th", "background:#eef3f6;font-weight:600;white-space:nowrap"},
    {".mono", "font-family:ui-monospace,Consolas,monospace;font-size:12.5px;word-break:break-all"},
    {".muted", "color:var(--muted)"},
    {".fill", "display:inline-block;min-width:110px;border-bottom:1px solid "
              "#9aa7b8;color:#b42318;padding:0 6px;outline:none"},
    {".fill:focus", "background:#fff8e6"},
    {".note", "background:#fff8e6;border:1px solid #f0d9a8;border-radius:6px;padding:12px "
              "16px;font-size:12.5px;color:#7a5a12;margin:16px 0"},
    {".warn", "background:#fef1f1;border:1px solid #f3c2c2;color:#9b1c1c"},
    {".sig", "display:flex;gap:60px;margin-top:52px"},
    {".sig div", "flex:1"},
    {".sig .line", "border-bottom:1px solid #9aa7b8;height:46px"},
    {".sig .cap", "font-size:12.5px;color:var(--muted);margin-top:6px"},
    {".flow", "display:flex;gap:8px;flex-wrap:wrap;margin:12px 0"},
    {".flow span", "background:#eef3f6;border:1px solid var(--line);border-radius:20px;padding:5px "
                   "14px;font-size:12.5px"},
    {".cover", "max-width:220px;border:1px solid var(--line);border-radius:6px;display:block;margin:8px 0"},
    {".toolbar", "max-width:900px;margin:18px auto 0;display:flex;gap:12px"},
    {".toolbar button", "background:var(--accent);color:#fff;border:none;border-radius:8px;padding:10px "
                        "22px;font-size:14px;cursor:pointer"},
    {".toolbar a", "color:var(--accent);align-self:center"},
    {"@media print", "body{background:#fff}.page{box-shadow:none;margin:0;max-width:none;padding:18mm "
                     "16mm}.toolbar{display:none}h2{page-break-after:avoid}table{page-break-inside:auto}tr{"
                     "page-break-inside:avoid}"},
};

// A cover larger than this would make every page that embeds it unwieldy to open and send.
constexpr qint64 COVER_LIMIT = 6 * 1024 * 1024;

// Each pair becomes one line of the form selector{declarations}, for example "p{margin:8px
// 0;text-align:justify}". The print entry nests whole rules in its declarations, and the outer
// braces added here close around them.
QString build_stylesheet() {
    QString css = QStringLiteral("\n");
    for (const auto& [selector, declarations] : RULES)
        css += QString::fromUtf8(selector) + '{' + QString::fromUtf8(declarations) + QStringLiteral("}\n");
    return css;
}

} // namespace

const QString& stylesheet() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // good; C++ guarantees that concurrent first calls build it once.
    static const QString css = build_stylesheet();
    return css;
}

// The order matters: toHtmlEscaped also rewrites "&", so replacing the apostrophe first would turn
// "&#x27;" into "&amp;#x27;". For the same reason text must pass through here exactly once.
QString esc(const QString& text) {
    // Both quote characters are escaped: values land in attributes as well as in text.
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&#x27;"));
}

QString esc(const std::optional<QString>& text) {
    return text ? esc(*text) : QString();
}

// Digits and a minus sign need no escaping, so the number is only written out.
QString esc(qint64 number) {
    return QString::number(number);
}

// The reader can type into the span in the browser, but such edits live in the open page and do
// not reach the file or the project by themselves.
QString fill_blank(const QString& text) {
    return QStringLiteral("<span class=\"fill\" contenteditable=\"true\">") + esc(text) +
           QStringLiteral("</span>");
}

// Divides by 1024 until the number drops below 1024. 1536 becomes 1.5 at the first step and gives
// "1.5 KB"; 3221225472 becomes 3145728, then 3072, leaves the loop and gives "3.0 GB".
QString size_text(const QVariant& bytes) {
    const auto parsed = display::number_of(bytes);
    if (!parsed || *parsed == 0)
        return display::DASH;
    double number = *parsed;
    if (number < 1024)
        return QString::number(static_cast<qint64>(std::trunc(number))) + QStringLiteral(" B");
    // Sizes beyond the last unit stay in it (5120.0 GB).
    for (const char* unit : {"KB", "MB"}) {
        // `number` keeps its reduced value between rounds, so after the loop it is in megabytes
        // and one more division gives gigabytes.
        number /= 1024;
        if (number < 1024)
            return QString::number(number, 'f', 1) + ' ' + QLatin1String(unit);
    }
    return QString::number(number / 1024, 'f', 1) + QStringLiteral(" GB");
}

QString cover_data_uri(const QString& folder) {
    QFile file(folder + QStringLiteral("/cover.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Read one byte past the limit so an oversized file is recognised without loading it whole.
    const QByteArray bytes = file.read(COVER_LIMIT + 1);
    // An empty result covers an empty file as well as a failed read. A file of exactly 6291456
    // bytes is still embedded; one byte more is refused.
    if (bytes.isEmpty() || bytes.size() > COVER_LIMIT)
        return {};
    // Base64 writes four characters for three bytes, so a cover at the limit adds 8 MiB of text to
    // the page.
    return QStringLiteral("data:image/jpeg;base64,") + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> cover_digest(const QString& folder) {
    QFile file(folder + QStringLiteral("/cover.jpg"));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return std::nullopt;
    return QString::fromLatin1(hash.result().toHex());
}

QString page_html(const QString& title, const QString& subtitle, const QString& body,
                  const PageDecor& decor) {
    const QString escaped_title = esc(title);
    QString page;
    // Only a size hint to spare reallocations; the logo and footer are not counted, and the string
    // grows if they need more.
    page.reserve(body.size() + stylesheet().size() + 1024);
    page += QStringLiteral("<!DOCTYPE html>\n");
    page += QStringLiteral("<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">\n");
    page += QStringLiteral("<meta name=\"viewport\" content=\"width=device-width,initial-scale=1\">\n");
    page += QStringLiteral("<title>") + escaped_title + QStringLiteral("</title><style>") + stylesheet() +
            QStringLiteral("</style></head>\n");
    page += QStringLiteral("<body>\n");
    // The toolbar stays outside the page block, and the print rule of the stylesheet hides it on
    // paper.
    page += QStringLiteral(
        "<div class=\"toolbar\"><button onclick=\"window.print()\">打印 / 另存为 PDF</button>\n");
    page += QStringLiteral("<a href=\"index.html\">← 返回交付资料目录</a></div>\n");
    page += QStringLiteral("<div class=\"page\">\n");
    // The logo URI and the footer line are inserted unescaped, so whoever fills PageDecor must
    // supply finished markup.
    if (!decor.logo_uri.isEmpty())
        page += QStringLiteral("<div style=\"text-align:center\"><img src=\"") + decor.logo_uri +
                QStringLiteral("\" alt=\"logo\" style=\"max-height:48px\"></div>\n");
    page += QStringLiteral("<h1>") + escaped_title + QStringLiteral("</h1>\n");
    page += QStringLiteral("<div class=\"sub\">") + subtitle + QStringLiteral("</div>\n");
    page += body;
    if (!decor.footer_line.isEmpty())
        page += decor.footer_line;
    // The closing div ends the page block opened before the logo, which keeps body and footer
    // inside the white sheet.
    page += QStringLiteral("\n</div></body></html>");
    return page;
}

} // namespace docs

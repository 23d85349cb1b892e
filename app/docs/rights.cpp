#include "app/docs/rights.h"
#include "app/db/setting_keys.h"

#include "app/docs/sections.h"
#include "app/rules/license_cover.h"

#include <QRegularExpression>
#include <QStringList>

namespace docs {
namespace {

QString text_of(const std::optional<QString>& value) {
    return value.value_or(QString());
}

// A label row of a one-row-per-line table; the first row fixes the label column's width.
QString row(const QString& label, const QString& content, bool first = false) {
    // Both texts are inserted as markup, so `content` must be escaped already, as the result of
    // fill_blank is.
    return (first ? QStringLiteral("<tr><th style=\"width:130px\">") : QStringLiteral("<tr><th>")) + label +
           QStringLiteral("</th><td>") + content + QStringLiteral("</td></tr>\n");
}

QString notice() {
    return QStringLiteral(
        "<div class=\"note\">本文档由「青禾映坊」依据项目数据生成填写模板，仅含软件真实记录（作品名称、集数、"
        "素材目录）。\n"
        "<b>权利主体、证件信息、授权范围、期限与签署信息均需由权利人填写确认，软件不生成任何印章。</b>\n"
        "落款处请自行打印后用印/签字。</div>\n");
}

QString work_section(const Sources& s) {
    // A missing licensor and an empty one end up the same, so a single isEmpty test below picks
    // the hint for both.
    const QString licensor = text_of(s.project.licensor);
    const QString licensee = s.company ? s.company->name : QString();
    QString out = heading(QStringLiteral("一、作品基本信息"));
    out += QStringLiteral("<table>\n");
    out += row(QStringLiteral("作品名称"), fill_blank(s.project.name), true);
    // The number is the count of gathered episode entries, not a fresh look at the folder.
    out += row(QStringLiteral("作品形式"),
               QStringLiteral("短剧 · 共 %1 集（以源素材目录实际文件数为准）").arg(s.episodes.size()));
    // Written out instead of using row, because this cell needs the "mono" class, which lets a
    // long path break anywhere.
    out += QStringLiteral("<tr><th>源素材目录</th><td class=\"mono\">") + esc(s.project.source_dir) +
           QStringLiteral("</td></tr>\n");
    out += row(QStringLiteral("权利方（原作品）"),
               fill_blank(licensor.isEmpty() ? QStringLiteral("请填写权利方全称") : licensor));
    out += row(QStringLiteral("被授权方"),
               fill_blank(licensee.isEmpty() ? QStringLiteral("请填写被授权方全称") : licensee));
    // Without a company or a code an empty text is passed explicitly, so the field is blank;
    // leaving the argument out would show the default hint.
    out += row(QStringLiteral("统一社会信用代码"),
               fill_blank(s.company ? text_of(s.company->credit_code) : QString()));
    out += row(QStringLiteral("联系地址 / 联系人"), fill_blank(contact_line(s.company)));
    out += QStringLiteral("</table>\n");
    return out;
}

QString declaration_section() {
    QString out = heading(QStringLiteral("二、权利声明"));
    out += QStringLiteral(
        "<p>"
        "权利方确认：其对上述作品及其中的画面、声音、字幕、角色形象等素材享有合法权利，或已取得完整转授权；\n"
        "上述素材不存在侵犯第三方著作权、肖像权、名誉权等情形。权利方同意被授权方在约定范围内对作品进行\n"
        "<b>二次创作</b>，包括但不限于：剪辑与结构调整、字幕提取与翻译、画幅裁切与缩放、画面补边与包装、\n"
        "水印叠加、转码压制、封面截取及发行所需的格式转换。</p>\n");
    // The editable field sits inside the sentence: the fixed text before and after it is joined
    // around the result of fill_blank.
    out += QStringLiteral("<p>"
                          "二次创作形成的新版本，其新增创作部分的权利归属、原作品权利的分成与署名方式，由双方"
                          "另行约定：\n") +
           fill_blank(QStringLiteral("请填写新增创作部分的权利归属与分成方式")) + QStringLiteral("。</p>\n");
    out += QStringLiteral("<p>被授权方应在授权范围内使用素材，不得歪曲、丑化原作品，不得用于违法违规用途；\n"
                          "超出本授权书范围的使用，须另行取得书面授权。</p>\n");
    return out;
}

// What the licence on record says for a row, in place of its hint: the period for 授权期限, the
// licence's content (its scope) for 授权区域; empty for the rest, or without a licence.
QString from_license(const Sources& s, const QString& label) {
    if (!s.license)
        return {};
    if (label == QStringLiteral("授权期限"))
        return rules::license_period(*s.license);
    if (label == QStringLiteral("授权区域"))
        return s.license->content.value_or(QString()).trimmed();
    return {};
}

QString scope_section(const Sources& s) {
    static const std::pair<const char*, const char*> SCOPE[] = {
        {"授权类型", "独占 / 排他 / 普通"},
        {"授权区域", "如：中国大陆 / 全球"},
        {"授权期限", "自 年 月 日 至 年 月 日"},
        {"授权用途", "如：短视频平台发行、海外分发"},
        {"二次创作范围", "剪辑、字幕、转码、包装、封面截取等"},
        {"费用与结算", "请填写"},
    };
    QString out = heading(QStringLiteral("三、授权范围"));
    out += QStringLiteral("<table>\n");
    bool first = true;
    for (const auto& [label, hint] : SCOPE) {
        const QString known = from_license(s, QString::fromUtf8(label));
        out += row(QString::fromUtf8(label), fill_blank(known.isEmpty() ? QString::fromUtf8(hint) : known),
                   first);
        first = false;
    }
    out += QStringLiteral("</table>\n");
    return out;
}

QString provenance_section(const Sources& s) {
    QString out = heading(QStringLiteral("四、数据来源与真实性说明"));
    out +=
        QStringLiteral("<p>本模板中「作品名称、集数、源素材目录、授权方名称」来自本机项目记录（生成时间 ") +
        esc(s.generated_at) +
        QStringLiteral("）；\n"
                       "其余带下划线的内容为待填写项，未作任何推定或补造。项目处理过程的时间戳与参数可在\n"
                       "《工程参数图》《创作资料汇编》中核对。</p>\n");
    if (s.license && !(from_license(s, "授权期限") + from_license(s, "授权区域")).isEmpty()) {
        const QString contract = s.license->contract_no.value_or(QString()).trimmed();
        out += QStringLiteral("<p>「授权期限、授权区域」预填自本剧的授权记录「") + esc(s.license->name) +
               QStringLiteral("」") +
               (contract.isEmpty() ? QString()
                                   : QStringLiteral("（合同编号 ") + esc(contract) + QStringLiteral("）")) +
               QStringLiteral("，仍可修改。</p>\n");
    }
    return out;
}

// rights_notice_extra, kept as the user typed it: escaped, its line breaks shown as <br>.
QString extra_section(const Sources& s) {
    // Trimming first makes a text of nothing but spaces and line breaks count as empty, and the
    // fifth section with its heading is then left out.
    const QString extra = s.settings.value(db::key::rights_notice_extra).trimmed();
    if (extra.isEmpty())
        return {};
    // "\r\n" has to be the first alternative: tried after "\r", a Windows line end would match as
    // two breaks and give two <br> tags.
    static const QRegularExpression LINE_BREAK(QStringLiteral("\r\n|\r|\n"));
    // Escaping comes before the replacement, otherwise the inserted <br> tags would be escaped and
    // shown as text. esc leaves line breaks untouched, so the pattern still finds them.
    return heading(QStringLiteral("五、补充说明")) + QStringLiteral("<p>") +
           esc(extra).replace(LINE_BREAK, QStringLiteral("<br>")) + QStringLiteral("</p>\n");
}

QString signatures() {
    return QStringLiteral("\n<div class=\"sig\">\n"
                          "  <div><div class=\"line\"></div><div class=\"cap\">权利方（盖章 / "
                          "签字）&nbsp;&nbsp;日期：____年__月__日</div></div>\n"
                          "  <div><div class=\"line\"></div><div class=\"cap\">被授权方（盖章 / "
                          "签字）&nbsp;&nbsp;日期：____年__月__日</div></div>\n"
                          "</div>\n");
}

} // namespace

QString contact_line(const std::optional<db::Company>& company) {
    if (!company)
        return {};
    QStringList parts;
    // Walks the optional fields by pointer, which avoids copies and fixes the order. Missing and
    // empty ones are skipped, so no stray separators appear: an address "A" and a phone "1"
    // without a contact give the two joined by one space.
    for (const auto* field : {&company->address, &company->contact, &company->phone})
        if (field->has_value() && !(*field)->isEmpty())
            parts << **field;
    // U+3000 is the full-width ideographic space, as wide as a Chinese character.
    return parts.join(QChar(0x3000));
}

QString rights_html(const Sources& s) {
    const QString body = QStringLiteral("\n") + notice() + work_section(s) + declaration_section() +
                         scope_section(s) + provenance_section(s) + extra_section(s) + signatures();
    return page_html(QString::fromUtf8(RIGHTS_TITLE),
                     QStringLiteral("本文件为填写模板 · 请核实主体信息后自行用印"), body, s.decor);
}

} // namespace docs

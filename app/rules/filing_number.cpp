#include "app/rules/filing_number.h"

#include "app/db/setting_keys.h"

#include <QFileInfo>
#include <QList>

namespace rules {

std::variant<QString, Refusal> check_filing_no(const QString& typed) {
    // Trimmed before the scan, so a line break pasted at either end is dropped instead of refused.
    const QString value = typed.trimmed();
    const QString title = QStringLiteral("备案号无效");
    for (const char32_t c : value.toUcs4()) {
        const QChar::Category category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format ||
            category == QChar::Separator_Line || category == QChar::Separator_Paragraph)
            return Refusal{title, QStringLiteral("备案号只能是一行文字，不能包含换行、制表符等控制字符。")};
    }
    if (value.toUcs4().size() > FILING_NO_MAX)
        return Refusal{title, QStringLiteral("备案号不能超过 %1 个字符。").arg(FILING_NO_MAX)};
    return value;
}

Corner filing_corner(const db::Settings& settings) {
    // The watermark as the transcode lays it: on, named, and there.
    const QString image = settings.value(db::key::watermark_path);
    const bool mark =
        settings.flag(db::key::watermark_enabled) && !image.isEmpty() && QFileInfo::exists(image);
    return mark && corner_of(settings.value(db::key::watermark_pos, QStringLiteral("tr"))) == Corner::tl
               ? Corner::tr
               : Corner::tl;
}

} // namespace rules

#include "app/rules/ocr_band.h"

#include "app/numbers.h"

#include <QRegularExpression>

namespace rules {
namespace {

QString percent_text(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

std::optional<BandPercent> parse_ocr_band(const QString& text) {
    // Full-width forms (a Chinese input method's "７０－９０") read as the plain ones.
    const QString plain = text.normalized(QString::NormalizationForm_KC).trimmed();
    static const QRegularExpression form(QStringLiteral(R"(^([0-9.]+)\s*[-~～—–]\s*([0-9.]+)\s*%?$)"));
    const auto match = form.match(plain);
    if (!match.hasMatch())
        return std::nullopt;
    const auto top = numbers::parse_decimal(match.captured(1));
    const auto bottom = numbers::parse_decimal(match.captured(2));
    if (!top || !bottom || *top < 0 || *bottom > 100 || *bottom - *top < 1)
        return std::nullopt;
    return BandPercent{*top, *bottom};
}

std::variant<QString, Refusal> check_ocr_band(const QString& typed) {
    if (typed.trimmed().isEmpty())
        return QString();
    const auto band = parse_ocr_band(typed);
    if (!band)
        return Refusal{QStringLiteral("字幕区域无效"),
                       QStringLiteral("请按画面高度的百分比填写字幕所在的范围，如 70-90（上沿-下沿，0–100）；"
                                      "留空则自动查找。")};
    return percent_text(band->top) + QLatin1Char('-') + percent_text(band->bottom);
}

} // namespace rules

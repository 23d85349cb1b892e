#include "app/rules/settings_rules.h"
#include "app/db/setting_keys.h"

#include "app/numbers.h"
#include "app/rules/inbox_location.h"
#include "app/rules/license_rules.h"
#include "app/rules/media_limits.h"
#include "app/service/http_client.h"

#include <QStringList>

namespace rules {

const Choices PERF = {{"均衡（推荐）", "balanced"}, {"性能优先", "turbo"}, {"省电静音", "quiet"}};
const Choices HW = {{"自动（显卡优先）", "auto"}, {"仅 CPU", "cpu"}};
const Choices SPEC = {{"竖屏 1080×1920", "1080x1920"},
                      {"竖屏 720×1280", "720x1280"},
                      {"方形 1080×1080", "1080x1080"},
                      {"横屏 1920×1080", "1920x1080"},
                      {"保持原始", "original"}};
const Choices SUB = {
    {"提取原软字幕", "extract"}, {"提取并翻译", "extract_translate"}, {"不处理字幕", "none"}};
const Choices POS = {{"右上角", "tr"}, {"左上角", "tl"}, {"右下角", "br"}, {"左下角", "bl"}};
const Choices START = {{"项目列表", "projects"}, {"公告", "notice"}};
const Choices TRANSLATE = {
    {"不使用", "none"}, {"百度翻译", "baidu"}, {"DeepL", "deepl"}, {"OpenAI 兼容", "openai"}};
const Choices NAMING = {{"沿用源文件名", "source"}, {"平台命名（剧名 - 第N集）", "episode"}};
const Choices LOGLEVEL = {{"常规", "info"}, {"详细", "debug"}, {"仅错误", "error"}};
const Choices BURN = {{"不压制", "none"}, {"压制原字幕", "original"}, {"压制译文字幕", "translated"}};
const Choices MASK = {{"不遮挡", "none"}, {"模糊", "blur"}, {"色块", "box"}};
const Choices PROVIDER = {
    {"自定义（OpenAI 兼容接口）", "custom"}, {"TOAPIs（中国）", "toapis"}, {"AICost", "aicost"}};

QString provider_base(const QString& provider) {
    // The address of TOAPIs' own API reference (docs.toapis.com). No published address could
    // be confirmed for AICost: the user types it, rather than being sent somewhere unverified.
    if (provider == QLatin1String("toapis"))
        return QStringLiteral("https://toapis.com/v1");
    return {};
}

const Choices* choices_for(const QString& key) {
    static const std::vector<std::pair<QString, const Choices*>> table = {
        {db::key::start_page, &START},
        {db::key::model_provider, &PROVIDER},
        {db::key::translate_provider, &TRANSLATE},
        {db::key::perf_mode, &PERF},
        {db::key::hw_accel, &HW},
        {db::key::output_spec, &SPEC},
        {db::key::subtitle_mode, &SUB},
        {db::key::watermark_pos, &POS},
        {db::key::log_level, &LOGLEVEL},
        {db::key::output_naming, &NAMING},
        {db::key::subtitle_burn, &BURN},
        {db::key::subtitle_mask, &MASK},
    };
    for (const auto& [name, choices] : table)
        if (name == key)
            return choices;
    return nullptr;
}

bool is_switch_key(const QString& key) {
    static const QStringList switches = {db::key::auto_check_update,
                                         db::key::cover_rotate_enabled,
                                         db::key::cover_review_enabled,
                                         db::key::ocr_enabled,
                                         db::key::cover_enabled,
                                         db::key::watermark_enabled,
                                         db::key::export_manifest,
                                         db::key::keep_logs,
                                         db::key::license_check_before_publish,
                                         db::key::doc_include_cover,
                                         db::key::doc_open_after_generate,
                                         db::key::qc_enabled,
                                         db::key::loudness_normalize,
                                         db::key::inbox_hold_without_filing,
                                         db::key::poster_enabled,
                                         db::key::subtitle_vtt};
    return switches.contains(key);
}

bool is_multi_line_key(const QString& key) {
    return key == db::key::rights_notice_extra;
}

QString single_line(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Matching characters are dropped, not replaced by a blank: "a", tab, "b" becomes "ab".
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Separator_Line ||
            category == QChar::Separator_Paragraph)
            continue;
        out.append(c);
    }
    return out;
}

namespace {

// The keys in these two lists skip the general cleaning in validate_settings and are checked as
// typed, each list by its own loop.
const QStringList WHOLE_NUMBER_KEYS = {db::key::concurrency, db::key::license_remind_days};
const QStringList SECONDS_KEYS = {db::key::trim_head, db::key::trim_tail, db::key::filing_overlay_seconds};

// The plain decimal text of a whole number as people type it (sign, digits of any script and
// any length, blanks around), or none: " 03 " → "3", "-０" → "0".
std::optional<QString> whole_number(const QString& typed) {
    const QString text = typed.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == QLatin1Char('+') || text[0] == QLatin1Char('-'))) {
        negative = text[0] == QLatin1Char('-');
        i = 1;
    }
    // Works on text rather than on an integer, so the length is not limited here; a caller that
    // needs a range has to convert the result and check that it fits.
    QString digits;
    for (; i < text.size(); ++i) {
        if (!text[i].isDigit())
            return std::nullopt;
        digits.append(QChar('0' + text[i].digitValue()));
    }
    if (digits.isEmpty())
        return std::nullopt;
    // Stops one short of the end so that a zero keeps its last digit: "000" becomes "0", and
    // "-012" becomes "-12".
    qsizetype first = 0;
    while (first + 1 < digits.size() && digits[first] == QLatin1Char('0'))
        ++first;
    digits = digits.mid(first);
    if (digits == QLatin1String("0"))
        negative = false;
    return negative ? QLatin1Char('-') + digits : digits;
}

// A decimal setting within [low, high], kept as typed without the blanks around; absent is fine.
std::optional<Refusal> check_range(db::Settings& values, const QString& key, double low, double high,
                                   const QString& message) {
    if (!values.contains(key))
        return std::nullopt;
    const QString typed = values.value(key).trimmed();
    const auto number = numbers::parse_decimal(typed);
    if (!number || *number < low || *number > high)
        return Refusal{QStringLiteral("填写有误"), message};
    values.set(key, typed);
    return std::nullopt;
}

// The burned subtitle's size and its safe area.
std::optional<Refusal> check_burn_numbers(db::Settings& values) {
    if (auto refusal = check_range(values, db::key::subtitle_font_size, 6, 120,
                                   QStringLiteral("字幕字号需要填写 6 到 120 之间的数字。")))
        return refusal;
    if (auto refusal =
            check_range(values, db::key::subtitle_safe_bottom, 0, 60,
                        QStringLiteral("字幕底部安全区需要填写 0 到 60 之间的数字（画面高度的百分比）。")))
        return refusal;
    return check_range(values, db::key::subtitle_safe_width, 20, 100,
                       QStringLiteral("字幕最大宽度需要填写 20 到 100 之间的数字（画面宽度的百分比）。"));
}

// The whole numbers and the seconds, checked and kept as typed.
std::optional<Refusal> check_typed_numbers(db::Settings& values) {
    const QString title = QStringLiteral("填写有误");
    for (const QString& key : WHOLE_NUMBER_KEYS) {
        const std::optional<QString> number = whole_number(values.value(key));
        if (!number)
            return Refusal{title, QStringLiteral("「%1」需要填写整数。").arg(key)};
        if (key == db::key::concurrency) {
            bool fits = false;
            const qlonglong n = number->toLongLong(&fits);
            if (!fits || n < 1 || n > 8)
                return Refusal{title, QStringLiteral("同时处理数需要在 1–8 之间。")};
        }
        values.set(key, *number);
    }
    for (const QString& key : SECONDS_KEYS) {
        const QString text = values.value(key).trimmed();
        if (!text.isEmpty() && !numbers::parse_decimal(text))
            return Refusal{title, QStringLiteral("「%1」需要填写数字（秒）。").arg(key)};
        // Kept as typed; a line break can only be left at either end here.
        if (values.contains(key))
            values.set(key, single_line(values.value(key)));
    }
    if (const auto overlay = numbers::parse_decimal(values.value(db::key::filing_overlay_seconds).trimmed());
        overlay && *overlay < 0)
        return Refusal{title, QStringLiteral("备案号显示时长不能为负数（0 表示整集显示）。")};
    return std::nullopt;
}

// The loudness target, the processor budget and the inbox's settling time.
std::optional<Refusal> check_tuned_numbers(db::Settings& values) {
    const QString title = QStringLiteral("填写有误");
    if (values.contains(db::key::qc_loudness_target)) {
        const QString typed = values.value(db::key::qc_loudness_target).trimmed();
        const auto target = numbers::parse_decimal(typed);
        if (!target || *target < LOUDNESS_TARGET_MIN || *target > LOUDNESS_TARGET_MAX)
            return Refusal{title, QStringLiteral("响度目标需要填写 %1 到 %2 之间的数字（LUFS）。")
                                      .arg(LOUDNESS_TARGET_MIN)
                                      .arg(LOUDNESS_TARGET_MAX)};
        values.set(db::key::qc_loudness_target, typed);
    }
    if (values.contains(db::key::cpu_budget)) {
        // "auto": what every worker busy uses; or how many logical processors the batch may use.
        const QString typed = values.value(db::key::cpu_budget).trimmed();
        const std::optional<QString> number =
            typed == QLatin1String("auto") ? std::nullopt : whole_number(typed);
        bool fits = false;
        if (typed != QLatin1String("auto") && (!number || number->toLongLong(&fits) < 1 || !fits))
            return Refusal{title,
                           QStringLiteral("处理器预算需要填写 auto 或不小于 1 的整数（逻辑处理器数）。")};
        values.set(db::key::cpu_budget, number.value_or(typed));
    }
    if (values.contains(db::key::inbox_settle_seconds)) {
        const std::optional<QString> settle = whole_number(values.value(db::key::inbox_settle_seconds));
        bool fits = false;
        if (!settle || settle->toLongLong(&fits) < 1 || !fits)
            return Refusal{title, QStringLiteral("收件箱稳定时间需要填写不小于 1 的整数（秒）。")};
        values.set(db::key::inbox_settle_seconds, *settle);
    }
    return std::nullopt;
}

} // namespace

std::optional<Refusal> validate_settings(db::Settings& values, const QStringList& source_dirs) {
    const QString title = QStringLiteral("填写有误");
    // Numbers are checked on what was typed: dropping a character from inside one would
    // silently change it.
    for (const auto& [key, value] : std::vector<db::Settings::Entry>(values.begin(), values.end()))
        if (!is_multi_line_key(key) && !WHOLE_NUMBER_KEYS.contains(key) && !SECONDS_KEYS.contains(key) &&
            key != db::key::inbox_settle_seconds)
            values.set(key, single_line(value));

    if (const auto refusal = check_typed_numbers(values))
        return refusal;
    if (values.value(db::key::output_dir).trimmed().isEmpty())
        return Refusal{title, QStringLiteral("默认输出目录不能为空。")};
    const auto bitrate = parse_bitrate(values.value(db::key::bitrate));
    if (const auto* refusal = std::get_if<Refusal>(&bitrate))
        return *refusal;
    const auto fps = parse_fps_limit(values.value(db::key::fps_limit));
    if (const auto* refusal = std::get_if<Refusal>(&fps))
        return *refusal;
    if (const auto refusal = check_tuned_numbers(values))
        return refusal;
    if (const auto refusal = check_burn_numbers(values))
        return refusal;
    if (const auto refusal = check_inbox_location(values.value(db::key::inbox_dir),
                                                  values.value(db::key::output_dir), source_dirs))
        return refusal;
    if (const QString problem = remote::http::proxy_problem(values.value(db::key::proxy_url));
        !problem.isEmpty())
        return Refusal{title, QStringLiteral("代理地址无效：%1。").arg(problem)};
    if (values.value(db::key::translate_provider) == QLatin1String("baidu")) {
        // Baidu signs each request with both halves; one without the other cannot work.
        const QString key = values.value(db::key::translate_key).trimmed();
        const qsizetype colon = key.indexOf(QLatin1Char(':'));
        if (!key.isEmpty() && (colon <= 0 || colon == key.size() - 1))
            return Refusal{title, QStringLiteral("百度翻译的翻译密钥需写成「APPID:密钥」。")};
    }
    return std::nullopt;
}

std::optional<Refusal> check_typed_value(const QString& key, const QString& value) {
    const QString title = QStringLiteral("填写有误");
    if (const Choices* choices = choices_for(key)) {
        QStringList allowed;
        for (const Choice& choice : *choices) {
            if (choice.value == value)
                return std::nullopt;
            allowed << choice.value;
        }
        return Refusal{title, QStringLiteral("「%1」只能取以下值之一：%2。").arg(key, allowed.join(" / "))};
    }
    if (is_switch_key(key) && value != QLatin1String("1") && value != QLatin1String("0"))
        return Refusal{title, QStringLiteral("「%1」只能是 1（开启）或 0（关闭）。").arg(key)};
    if (key == db::key::inbox_default_licensor && !value.trimmed().isEmpty() &&
        !licensor_choices().contains(value.trimmed()))
        return Refusal{
            title,
            QStringLiteral("公司列表中没有「%1」，请先在「公司管理」中新增该公司。").arg(value.trimmed())};
    if (key == db::key::default_company_id) {
        const auto id = numbers::parse_integer(value);
        if (!id || *id < 0)
            return Refusal{title, QStringLiteral("「%1」需要填写公司编号（0 表示未指定）。").arg(key)};
    }
    return std::nullopt;
}

} // namespace rules

#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/settings_rules.h"

#include <QString>
#include <optional>
#include <vector>

// What the settings page shows, as plain data and plain functions of the settings: its
// sections, the texts it builds from values, and the decisions of its drop-downs. Kept apart
// from the widgets so that tests check exactly what the page draws and decides. The option
// tables themselves are the core's (rules::PERF, rules::SPEC, …), shared with the CLI.
namespace native::settings {

struct Section {
    QString key;
    QString title;
    QString desc;
};

// The six sections in navigation order.
const std::vector<Section>& sections();
// The section of `key`, or null.
const Section* section(const QString& key);

inline const QString FIRST_SECTION = QStringLiteral("basic");
inline const QString SAVE_HINT = QStringLiteral("设置保存在本机，不上传服务器");
inline const QString MODEL_STATUS_IDLE = QStringLiteral("未检测");
inline const QString FFMPEG_PROBING = QStringLiteral("FFmpeg：检测中…");
inline const QString FFMPEG_READY = QStringLiteral("FFmpeg：已就绪（内置转码引擎）");
inline const QString FFMPEG_MISSING = QStringLiteral("FFmpeg：未检测到，请在设置中指定 ffmpeg 路径");

// "已保存 · {n} 路并发".
QString saved_hint(const QString& concurrency);
// "v{version}（原生 Windows 客户端）".
QString version_text(const QString& version);

// "尝试顺序：{order}；…": cover_model (or 默认 when empty), then the three backups, the empty
// ones left out, joined with " → ".
QString cover_order_line(const db::Settings& values);

// The position of the option whose value is `value`, or -1 when none has it.
int option_index(const rules::Choices& choices, const QString& value);

// The default-company drop-down: "未指定" → "0", then each company's name → its id.
rules::Choices company_choices(const std::vector<db::Company>& companies);
// The inbox's default licensor: "不指定" → "", then each company's name, each once, and the
// `current` value as it stands when the register no longer holds it.
rules::Choices licensor_choices(const QString& current);
// default_company_id as the rights section shows it: an empty or "0" value becomes the id of
// the company marked default, when there is one; any other value stays.
QString preselected_company(const QString& value, const std::vector<db::Company>& companies);

// What the caps and the subtitle language rows offer in their lists, each "value · meaning"
// (the value alone goes into the entry): auto or a figure, and the language codes.
QStringList bitrate_suggestions();
QStringList fps_suggestions();
QStringList language_suggestions();

// What choosing `provider` does to the model address: the provider's recommended address when
// it has one and the address (trimmed) is still empty; otherwise nothing.
std::optional<QString> base_after_provider(const QString& provider, const QString& current_base);

} // namespace native::settings

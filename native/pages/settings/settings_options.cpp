#include "native/pages/settings/settings_options.h"

#include "app/db/setting_keys.h"
#include "app/rules/media_limits.h"

#include "app/rules/license_rules.h"

#include <QStringList>

namespace native::settings {

const std::vector<Section>& sections() {
    // Built at the first call and kept until the program ends, so pointers handed out by section()
    // stay valid.
    static const std::vector<Section> table = {
        {"basic", "基本设置", "启动行为、默认目录与更新"},
        {"service", "模型与服务", "服务器、模型接口与翻译服务"},
        {"transcode", "转码字幕与画面", "并发、编码、字幕、水印与裁切"},
        {"rights", "权利声明资料", "默认授权主体与发布校验"},
        {"docs", "工程图与创作资料", "交付资料署名与页脚"},
        {"system", "系统与关于", "版本信息、数据目录、FFmpeg 状态与网络代理"},
    };
    return table;
}

const Section* section(const QString& key) {
    for (const Section& entry : sections())
        if (entry.key == key)
            return &entry;
    return nullptr;
}

rules::Choices licensor_choices(const QString& current) {
    rules::Choices choices{{QStringLiteral("不指定"), QString()}};
    QStringList names;
    try {
        names = rules::licensor_choices();
    } catch (const std::exception&) {
        // Without the register only the value in force is offered.
    }
    for (const QString& name : names)
        choices.push_back({name, name});
    const QString kept = current.trimmed();
    if (!kept.isEmpty() && !names.contains(kept))
        choices.push_back({QStringLiteral("%1（不在公司列表中）").arg(kept), current});
    return choices;
}

QString saved_hint(const QString& concurrency) {
    return QStringLiteral("已保存 · %1 路并发").arg(concurrency);
}

QString version_text(const QString& version) {
    return QStringLiteral("v%1（原生 Windows 客户端）").arg(version);
}

QString cover_order_line(const db::Settings& values) {
    const QString first = values.value(db::key::cover_model);
    // With cover_model and the second backup empty and the others "a" and "b", the order reads "默认
    // → a → b".
    QStringList order{first.isEmpty() ? QStringLiteral("默认") : first};
    for (const char* key : {"cover_backup_1", "cover_backup_2", "cover_backup_3"}) {
        const QString backup = values.value(QLatin1String(key));
        if (!backup.isEmpty())
            order << backup;
    }
    return QStringLiteral("尝试顺序：%1；余额不足、鉴权失败、审核拒绝或网络超时时不自动换模型。")
        .arg(order.join(QStringLiteral(" → ")));
}

int option_index(const rules::Choices& choices, const QString& value) {
    for (size_t i = 0; i < choices.size(); ++i)
        if (choices[i].value == value)
            return int(i);
    return -1;
}

rules::Choices company_choices(const std::vector<db::Company>& companies) {
    rules::Choices out{{QStringLiteral("未指定"), QStringLiteral("0")}};
    for (const db::Company& company : companies)
        out.push_back({company.name, QString::number(company.id)});
    return out;
}

QString preselected_company(const QString& value, const std::vector<db::Company>& companies) {
    // A set id is kept without checking that the list still contains it.
    if (!value.isEmpty() && value != QLatin1String("0"))
        return value;
    for (const db::Company& company : companies)
        if (company.is_default.value_or(0) != 0)
            return QString::number(company.id);
    return value;
}

std::optional<QString> base_after_provider(const QString& provider, const QString& current_base) {
    const QString base = rules::provider_base(provider);
    // An address of spaces alone counts as empty here; one already typed is never replaced.
    if (base.isEmpty() || !current_base.trimmed().isEmpty())
        return std::nullopt;
    return base;
}

QStringList bitrate_suggestions() {
    QStringList out{QStringLiteral("auto · 不限（编码器自行决定）")};
    for (const char* value : {"1000k", "1500k", "2000k", "2500k", "4000k", "6000k", "8000k"})
        out << QStringLiteral("%1 · %2").arg(QLatin1String(value), rules::bitrate_text(QLatin1String(value)));
    return out;
}

QStringList fps_suggestions() {
    QStringList out{QStringLiteral("auto · 保持源帧率")};
    for (int fps : {24, 25, 30, 50, 60})
        out << QStringLiteral("%1 · %1 fps").arg(fps);
    return out;
}

QStringList language_suggestions() {
    static const std::pair<const char*, const char*> languages[] = {
        {"en", "英语"},          {"ja", "日语"},     {"ko", "韩语"},
        {"zh-hant", "繁体中文"}, {"fr", "法语"},     {"de", "德语"},
        {"es", "西班牙语"},      {"pt", "葡萄牙语"}, {"pt-br", "巴西葡萄牙语"},
        {"ru", "俄语"},          {"ar", "阿拉伯语"}, {"id", "印尼语"},
        {"th", "泰语"},          {"vi", "越南语"},   {"ms", "马来语"},
        {"it", "意大利语"},      {"tr", "土耳其语"},
    };
    QStringList out;
    for (const auto& [code, name] : languages)
        out << QStringLiteral("%1 · %2").arg(QLatin1String(code), QString::fromUtf8(name));
    return out;
}

} // namespace native::settings

#include "app/rules/series_details.h"

#include "app/json_input.h"
#include "app/rules/filing_number.h"
#include "app/rules/start_time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringList>
#include <nlohmann/json.hpp>

namespace rules {
namespace {

const QStringList KEYS = {"name", "licensor", "filing_no", "start_at"};

Refusal problem(const QString& what) {
    return Refusal{QStringLiteral("剧目信息有误"), SERIES_DETAILS_FILE + QStringLiteral("：") + what};
}

// The object's members as texts (null and "" dropped), or what is wrong with them.
std::variant<QHash<QString, QString>, Refusal> members(const QByteArray& bytes) {
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    if (json_input::depth(text, 2) > 1)
        return problem(QStringLiteral("每一项的值都需要是文字（加引号），不能是列表或对象。"));
    QSet<QString> seen;
    QString twice;
    const auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        if (event == nlohmann::json::parse_event_t::key && depth == 1) {
            const QString key = QString::fromStdString(parsed.get<std::string>());
            if (seen.contains(key) && twice.isEmpty())
                twice = key;
            seen.insert(key);
        }
        return true;
    };
    const nlohmann::json value = nlohmann::json::parse(text, callback, /*allow_exceptions=*/false);
    if (value.is_discarded())
        return problem(QStringLiteral("不是有效的 JSON（需为 UTF-8 编码的 {\"name\": \"…\"} 形式）。"));
    if (!value.is_object())
        return problem(QStringLiteral("需要是一个 JSON 对象，例如 {\"name\": \"剧名\"}。"));
    if (!twice.isEmpty())
        return problem(QStringLiteral("「%1」出现了不止一次。").arg(twice));
    QHash<QString, QString> out;
    for (const auto& [key, member] : value.items()) {
        const QString name = QString::fromStdString(key);
        if (!KEYS.contains(name))
            return problem(QStringLiteral("不认识的项「%1」（可用的项：%2）。")
                               .arg(name, KEYS.join(QStringLiteral("、"))));
        if (member.is_null())
            continue;
        if (!member.is_string())
            return problem(QStringLiteral("「%1」的值需要是文字（加引号）。").arg(name));
        const QString text_value = QString::fromStdString(member.get<std::string>()).trimmed();
        if (!text_value.isEmpty())
            out.insert(name, text_value);
    }
    return out;
}

} // namespace

std::variant<SeriesDetails, Refusal> parse_series_details(const QByteArray& raw, const QDateTime& now) {
    QByteArray bytes = raw;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (bytes.contains('\0'))
        return problem(QStringLiteral("不是文本文件。"));
    auto read = members(bytes);
    if (const auto* refusal = std::get_if<Refusal>(&read))
        return *refusal;
    const QHash<QString, QString>& m = std::get<QHash<QString, QString>>(read);
    SeriesDetails details;
    if (m.contains("name"))
        details.name = m.value("name");
    if (m.contains("licensor"))
        details.licensor = m.value("licensor");
    if (m.contains("filing_no")) {
        const auto checked = check_filing_no(m.value("filing_no"));
        if (const auto* refusal = std::get_if<Refusal>(&checked))
            return problem(QStringLiteral("filing_no：") + refusal->message);
        details.filing_no = std::get<QString>(checked);
    }
    if (m.contains("start_at")) {
        const auto parsed = parse_start_at(m.value("start_at"), now);
        if (const auto* refusal = std::get_if<Refusal>(&parsed))
            return problem(QStringLiteral("start_at：") + QString(refusal->message).replace('\n', ' '));
        details.start_at = std::get<std::optional<QDateTime>>(parsed);
    }
    return details;
}

std::variant<std::optional<SeriesDetails>, Refusal> read_series_details(const QString& folder,
                                                                        const QDateTime& now) {
    const QString path = QDir(folder).filePath(SERIES_DETAILS_FILE);
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return std::optional<SeriesDetails>();
    if (!info.isFile())
        return problem(QStringLiteral("不是普通文件。"));
    if (info.size() > SERIES_DETAILS_MAX_BYTES)
        return problem(QStringLiteral("文件过大（%1 字节，最多 %2 字节）。")
                           .arg(info.size())
                           .arg(SERIES_DETAILS_MAX_BYTES));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return problem(QStringLiteral("无法读取：%1").arg(file.errorString()));
    // Read with the bound again: the file may have grown since it was looked at.
    const QByteArray bytes = file.read(SERIES_DETAILS_MAX_BYTES + 1);
    if (bytes.size() > SERIES_DETAILS_MAX_BYTES)
        return problem(QStringLiteral("文件过大（最多 %1 字节）。").arg(SERIES_DETAILS_MAX_BYTES));
    auto parsed = parse_series_details(bytes, now);
    if (const auto* refusal = std::get_if<Refusal>(&parsed))
        return *refusal;
    return std::optional<SeriesDetails>(std::get<SeriesDetails>(parsed));
}

QString details_problem(const Refusal& refusal) {
    return QString(refusal.message)
        .replace(SERIES_DETAILS_FILE + QStringLiteral("："), SERIES_DETAILS_FILE + QStringLiteral(" 有误："));
}

} // namespace rules

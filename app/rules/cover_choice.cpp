#include "app/rules/cover_choice.h"

#include "app/json_input.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace rules {
namespace {

const char* kind_name(CoverKind kind) {
    switch (kind) {
    case CoverKind::candidate:
        return "candidate";
    case CoverKind::moment:
        return "moment";
    case CoverKind::generated:
        return "generated";
    case CoverKind::first_frame:
        break;
    }
    return "first_frame";
}

std::optional<CoverKind> kind_of(const std::string& name) {
    for (const CoverKind kind :
         {CoverKind::first_frame, CoverKind::candidate, CoverKind::moment, CoverKind::generated})
        if (name == kind_name(kind))
            return kind;
    return std::nullopt;
}

QString text_member(const nlohmann::json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? QString::fromStdString(found->get<std::string>())
                                                       : QString();
}

// "第 1 集 00:12.5"
QString episode_moment(const CoverChoice& choice) {
    return QStringLiteral("第 %1 集 %2").arg(choice.episode).arg(moment_text(choice.seconds));
}

} // namespace

QString cover_choice_text(const CoverChoice& choice) {
    nlohmann::ordered_json out{{"kind", kind_name(choice.kind)}};
    if (choice.kind == CoverKind::candidate)
        out["candidate"] = choice.candidate;
    if (choice.kind == CoverKind::candidate || choice.kind == CoverKind::moment) {
        out["episode"] = choice.episode;
        out["seconds"] = std::round(choice.seconds * 1000.0) / 1000.0;
    }
    if (choice.kind == CoverKind::generated)
        out["model"] = choice.model.toStdString();
    out["sha256"] = choice.sha256.toStdString();
    return QString::fromStdString(out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<CoverChoice> cover_choice_of(const QString& text) {
    const std::string bytes = text.toStdString();
    const auto parsed = json_input::parse(bytes);
    const auto* value = std::get_if<nlohmann::json>(&parsed);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto kind = kind_of(text_member(*value, "kind").toStdString());
    if (!kind)
        return std::nullopt;
    CoverChoice choice;
    choice.kind = *kind;
    choice.sha256 = text_member(*value, "sha256");
    choice.model = text_member(*value, "model");
    if (const auto n = value->find("candidate"); n != value->end() && n->is_number_integer())
        choice.candidate = int(n->get<qint64>());
    if (const auto e = value->find("episode"); e != value->end() && e->is_number_integer())
        choice.episode = e->get<qint64>();
    if (const auto s = value->find("seconds"); s != value->end() && s->is_number())
        choice.seconds = s->get<double>();
    if (!std::isfinite(choice.seconds) || choice.seconds < 0)
        return std::nullopt;
    return choice;
}

CoverChoice cover_in_force(const std::optional<QString>& stored, const std::optional<QString>& digest) {
    if (!stored || !digest || digest->isEmpty())
        return {};
    const auto choice = cover_choice_of(*stored);
    if (!choice || choice->sha256 != *digest)
        return {};
    return *choice;
}

QString moment_text(double seconds) {
    const qint64 tenths = qint64(std::llround(std::max(0.0, seconds) * 10.0));
    const qint64 hours = tenths / 36000;
    const qint64 minutes = tenths / 600 % 60;
    const QString rest =
        QStringLiteral("%1.%2").arg(tenths / 10 % 60, 2, 10, QLatin1Char('0')).arg(tenths % 10);
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
    return QStringLiteral("%1:%2").arg(minutes, 2, 10, QLatin1Char('0')).arg(rest);
}

QString engineering_caption(const CoverChoice& choice) {
    switch (choice.kind) {
    case CoverKind::candidate:
    case CoverKind::moment:
        return QStringLiteral("cover.jpg · 由软件从%1处真实抽取（操作员选定）").arg(episode_moment(choice));
    case CoverKind::generated:
        return QStringLiteral("cover.jpg · 由生图模型 %1 生成，并非成品画面").arg(choice.model);
    case CoverKind::first_frame:
        break;
    }
    return QStringLiteral("cover.jpg · 由软件从成品首帧真实抽取");
}

QString creation_caption(const CoverChoice& choice) {
    switch (choice.kind) {
    case CoverKind::candidate:
    case CoverKind::moment:
        return QStringLiteral("cover.jpg · %1真实抽帧（操作员选定）").arg(episode_moment(choice));
    case CoverKind::generated:
        return QStringLiteral("cover.jpg · 生图模型 %1 生成").arg(choice.model);
    case CoverKind::first_frame:
        break;
    }
    return QStringLiteral("cover.jpg · 真实首帧抽帧");
}

QString cover_origin_text(const CoverChoice& choice) {
    switch (choice.kind) {
    case CoverKind::candidate:
        return QStringLiteral("候选 %1 · %2").arg(choice.candidate).arg(episode_moment(choice));
    case CoverKind::moment:
        return episode_moment(choice);
    case CoverKind::generated:
        return QStringLiteral("生图模型 %1").arg(choice.model);
    case CoverKind::first_frame:
        break;
    }
    return QStringLiteral("首帧");
}

} // namespace rules

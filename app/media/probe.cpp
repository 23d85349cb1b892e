#include "app/media/probe.h"

#include "app/build_info/source_root.h"
#include "app/db/settings.h"
#include "app/json_input.h"
#include "app/media/stream_facts.h"
#include "app/media/tool_run.h"
#include "app/platform/native_path.h"
#include "app/timestamp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <algorithm>
#include <cmath>

namespace media {

namespace {

#ifdef Q_OS_WIN
constexpr bool WINDOWS = true;
#else
constexpr bool WINDOWS = false;
#endif

QString executable_name(const QString& tool) {
    return WINDOWS ? tool + QStringLiteral(".exe") : tool;
}

// Candidate folders for bundled tools, in lookup order.
QStringList tool_folders() {
    QStringList folders;
#ifdef VANTOREL_PACKAGED
    const QString exe_dir = QCoreApplication::applicationDirPath();
    const QString resources = WINDOWS ? exe_dir : QDir(exe_dir).filePath(QStringLiteral("../share/vantorel"));
    folders << resources << exe_dir << resources;
#else
    folders << build_info::source_root();
#endif
    return folders;
}

QString configured_ffmpeg() {
    return db::get_settings().value(db::key::ffmpeg_path).trimmed();
}

std::optional<double> number(const nlohmann::json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double parsed = QString::fromStdString(value.get<std::string>()).trimmed().toDouble(&ok);
        if (ok && std::isfinite(parsed))
            return parsed;
    }
    return std::nullopt;
}

// Rounds like the documents show numbers: to two decimals of the exact value.
double round2(double value) {
    return QString::number(value, 'f', 2).toDouble();
}

nlohmann::json member(const nlohmann::json& object, const char* key) {
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nlohmann::json() : *found;
}

nlohmann::json integer_or_null(const nlohmann::json& value) {
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float() && std::isfinite(value.get<double>()))
        return static_cast<qint64>(value.get<double>());
    return nullptr;
}

std::string text_or_empty(const nlohmann::json& value) {
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_number())
        return value.dump();
    return {};
}

nlohmann::json frame_rate(const nlohmann::json& stream) {
    std::string rate = text_or_empty(member(stream, "avg_frame_rate"));
    if (rate.empty())
        rate = text_or_empty(member(stream, "r_frame_rate"));
    const QString text = QString::fromStdString(rate);
    const qsizetype slash = text.indexOf('/');
    const QString numerator = slash < 0 ? text : text.left(slash);
    const QString denominator = slash < 0 ? QString() : text.mid(slash + 1);
    bool ok_num = false;
    const double num = numerator.trimmed().toDouble(&ok_num);
    double den = 1;
    bool ok_den = true;
    if (!denominator.isEmpty())
        den = denominator.trimmed().toDouble(&ok_den);
    if (!ok_num || !ok_den || den == 0 || !std::isfinite(num / den))
        return nullptr;
    return round2(num / den);
}

} // namespace

QString lookup_tool(const QString& tool) {
    const QString file = executable_name(tool);
    for (const QString& folder : tool_folders()) {
        const QFileInfo candidate(QDir(folder).filePath(file));
        if (candidate.isFile())
            return candidate.absoluteFilePath();
    }
    const QString found = QStandardPaths::findExecutable(tool);
    return found.isEmpty() ? tool : found;
}

QString sibling_tool(const QString& configured, const QString& tool, bool windows) {
    const qsizetype cut = std::max(configured.lastIndexOf('/'), configured.lastIndexOf('\\'));
    return configured.left(cut + 1) + tool + (windows ? QStringLiteral(".exe") : QString());
}

QString ffmpeg_bin() {
    const QString configured = configured_ffmpeg();
    return configured.isEmpty() ? lookup_tool(QStringLiteral("ffmpeg")) : configured;
}

QString ffprobe_bin() {
    const QString configured = configured_ffmpeg();
    return configured.isEmpty() ? lookup_tool(QStringLiteral("ffprobe"))
                                : sibling_tool(configured, QStringLiteral("ffprobe"), WINDOWS);
}

bool check_ffmpeg() {
    return run_tool(ffmpeg_bin(), {QStringLiteral("-version")}, timeouts().presence).finished;
}

namespace {

// FFprobe writes a duration as a text of seconds; anything else, or no finite number, is 0.
double seconds_of(const QString& text) {
    bool ok = false;
    const double seconds = text.trimmed().toDouble(&ok);
    return ok && std::isfinite(seconds) ? seconds : 0.0;
}

} // namespace

double probe_duration(const QString& path) {
    return probe_episode(path).duration;
}

bool has_subtitle_stream(const QString& path) {
    return probe_episode(path).has_subtitle;
}

EpisodeProbe episode_probe_from_facts(const nlohmann::json& info) {
    EpisodeProbe probe;
    if (!info.is_object())
        return probe;
    const nlohmann::json duration = member(member(info, "format"), "duration");
    if (duration.is_string())
        probe.duration = seconds_of(QString::fromStdString(duration.get<std::string>()));
    const nlohmann::json streams = member(info, "streams");
    if (streams.is_array())
        for (const auto& stream : streams) {
            if (member(stream, "codec_type") == "subtitle" && !probe.has_subtitle) {
                probe.has_subtitle = true;
                probe.subtitle_codec = QString::fromStdString(text_or_empty(member(stream, "codec_name")));
            }
            if (member(stream, "codec_type") == "audio")
                probe.has_audio = true;
            if (member(stream, "codec_type") != "video")
                continue;
            ++probe.video_streams;
            if (!probe.fps)
                if (const nlohmann::json rate = frame_rate(stream); rate.is_number())
                    probe.fps = rate.get<double>();
        }
    return probe;
}

EpisodeProbe episode_probe(const QByteArray& ffprobe_json) {
    auto parsed = json_input::parse(std::string_view(ffprobe_json.constData(), size_t(ffprobe_json.size())));
    const auto* info = std::get_if<nlohmann::json>(&parsed);
    return info ? episode_probe_from_facts(*info) : EpisodeProbe();
}

EpisodeProbe probe_episode(const QString& path) {
    return probe_episode(path, {});
}

EpisodeProbe probe_episode(const QString& path, const ReadLimits& limits) {
    const auto facts = stream_facts(path, limits);
    return facts ? episode_probe_from_facts(*facts) : EpisodeProbe();
}

MediaMap media_map(const QByteArray& ffprobe_json, const QString& path) {
    nlohmann::json info = nlohmann::json::object();
    if (!ffprobe_json.trimmed().isEmpty()) {
        // Read like a service's answer: malformed or absurdly nested output is no answer.
        auto parsed =
            json_input::parse(std::string_view(ffprobe_json.constData(), size_t(ffprobe_json.size())));
        if (auto* value = std::get_if<nlohmann::json>(&parsed))
            info = std::move(*value);
    }
    return media_map_from_facts(info, path);
}

MediaMap media_map_from_facts(const nlohmann::json& info, const QString& path) {
    const nlohmann::json streams =
        member(info, "streams").is_array() ? member(info, "streams") : nlohmann::json::array();
    const nlohmann::json format = member(info, "format");

    auto first_of = [&](const char* type) -> const nlohmann::json* {
        for (const auto& stream : streams)
            if (member(stream, "codec_type") == type)
                return &stream;
        return nullptr;
    };

    MediaMap map = MediaMap::object();
    if (const auto* video = first_of("video")) {
        map["width"] = integer_or_null(member(*video, "width"));
        map["height"] = integer_or_null(member(*video, "height"));
        map["video_codec"] = text_or_empty(member(*video, "codec_name"));
        map["fps"] = frame_rate(*video);
        map["pix_fmt"] = text_or_empty(member(*video, "pix_fmt"));
        map["bit_rate"] = text_or_empty(member(*video, "bit_rate"));
    }
    if (const auto* audio = first_of("audio")) {
        map["audio_codec"] = text_or_empty(member(*audio, "codec_name"));
        map["audio_channels"] = integer_or_null(member(*audio, "channels"));
    }
    const auto duration = number(member(format, "duration"));
    map["duration"] = duration ? round2(*duration) : 0.0;

    const nlohmann::json size = member(format, "size");
    if (size.is_null()) {
        map["size"] = 0;
    } else if (size.is_number_integer()) {
        map["size"] = size.get<qint64>();
    } else if (size.is_string()) {
        bool ok = false;
        const qint64 bytes = QString::fromStdString(size.get<std::string>()).toLongLong(&ok);
        if (ok)
            map["size"] = bytes;
    }

    if (const auto facts = platform::file_facts(path))
        map["mtime"] = timestamp::format(facts->modified).toStdString();
    return map;
}

MediaMap probe_media(const QString& path) {
    return media_map_from_facts(stream_facts(path).value_or(nlohmann::json::object()), path);
}

} // namespace media

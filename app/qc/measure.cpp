#include "app/qc/measure.h"

#include "app/json_input.h"
#include "app/media/delivery_file.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/qc/analysis.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <limits>

namespace qc {
namespace {

// A missing name or a value that is no object gives a shared null, so lookups can be nested
// without checks between them. The reference otherwise points into `object`, which must outlive
// it.
const nlohmann::json& member(const nlohmann::json& object, const char* name) {
    static const nlohmann::json none;
    if (!object.is_object())
        return none;
    const auto found = object.find(name);
    return found == object.end() ? none : *found;
}

// FFprobe writes some numbers as text ("48000", "10.000000") and some as numbers.
double number_of(const nlohmann::json& value) {
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        bool ok = false;
        const double n = QString::fromStdString(value.get<std::string>()).toDouble(&ok);
        if (ok && std::isfinite(n))
            return n;
    }
    // Unusable values count as 0, so a duration that is not given reads as 0, which the code below
    // treats as unknown.
    return 0.0;
}

QString text_of(const nlohmann::json& value) {
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// "30000/1001" → 29.97; "0/0" or anything else → 0.
double rate_of(const nlohmann::json& value) {
    const QStringList parts = text_of(value).split(QLatin1Char('/'));
    if (parts.size() != 2)
        return 0.0;
    const double num = parts[0].toDouble();
    const double den = parts[1].toDouble();
    return den > 0 && std::isfinite(num / den) ? num / den : 0.0;
}

// A number written by a filter: "-16.0", "-inf", "inf", "nan".
std::optional<double> logged_number(const QString& text) {
    const QString t = text.trimmed();
    // Negative infinity is kept as a value because digital silence has that peak; "inf" and "nan"
    // give none.
    if (t == QLatin1String("-inf"))
        return -std::numeric_limits<double>::infinity();
    bool ok = false;
    const double n = t.toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional(n) : std::nullopt;
}

// Pairs a filter's "start" and "end" lines into stretches; a stretch still open at the end of
// the log ends with the file.
class StretchReader {
public:
    explicit StretchReader(std::vector<Stretch>& out) : out_(out) {}
    // A second start before any end replaces the first, and an end without a start adds nothing.
    void start(double at) { open_ = at; }
    void end(double at) {
        if (open_)
            add(*open_, at);
        open_.reset();
    }
    void close(double file_end) {
        // The larger value guards against a file end before the start. With an unknown duration of
        // 0, a stretch open since 12 becomes 12 to 12 and is dropped by add().
        if (open_)
            add(*open_, std::max(*open_, file_end));
        open_.reset();
    }

private:
    void add(double start, double end) {
        // The hundredth of a second absorbs rounding in the logged times: 3.000 to 3.995 still
        // counts as a full second, 3.00 to 3.98 does not.
        if (end - start >= LISTED_STRETCH_SECONDS - 0.01)
            out_.push_back({start, end});
    }
    std::vector<Stretch>& out_;
    std::optional<double> open_;
};

} // namespace

void read_stream_facts(const QByteArray& ffprobe_json, Measurement& into) {
    auto parsed = json_input::parse(std::string_view(ffprobe_json.constData(), size_t(ffprobe_json.size())));
    const auto* info = std::get_if<nlohmann::json>(&parsed);
    read_stream_facts(info ? *info : nlohmann::json(), into);
}

void read_stream_facts(const nlohmann::json& info, Measurement& into) {
    if (!member(info, "streams").is_array()) {
        into.problem = QStringLiteral("文件无法读取");
        return;
    }
    const nlohmann::json& streams = member(info, "streams");
    bool video = false;
    bool audio = false;
    for (const auto& stream : streams) {
        const QString type = text_of(member(stream, "codec_type"));
        if (type == QLatin1String("video") && !video) {
            video = true;
            into.video_codec = text_of(member(stream, "codec_name"));
            into.width = int(number_of(member(stream, "width")));
            into.height = int(number_of(member(stream, "height")));
            into.fps = rate_of(member(stream, "avg_frame_rate"));
            if (into.fps <= 0)
                into.fps = rate_of(member(stream, "r_frame_rate"));
        } else if (type == QLatin1String("audio") && !audio) {
            audio = true;
            into.audio_codec = text_of(member(stream, "codec_name"));
            into.sample_rate = int(number_of(member(stream, "sample_rate")));
            into.channels = int(number_of(member(stream, "channels")));
        }
    }
    into.duration = number_of(member(member(info, "format"), "duration"));
    if (!video && !audio)
        into.problem = QStringLiteral("文件中没有音视频流");
}

void read_analysis_log(const QByteArray& log, Measurement& into) {
    // Takes the first name and number in a line. "I: -16.0 LUFS" gives "I" and "-16.0", while "LRA
    // low: -20.0 LUFS" gives "low", so it is not mistaken for the range itself.
    static const QRegularExpression value(QStringLiteral(R"(([A-Za-z_]+):\s*(-?[0-9.]+|-?inf))"));
    StretchReader black(into.black);
    StretchReader frozen(into.frozen);
    StretchReader silent(into.silent);
    std::optional<Loudness> summary;
    bool in_summary = false;
    for (const QByteArray& raw : log.split('\n')) {
        const QString line = QString::fromUtf8(raw.trimmed());
        if (line.contains(QLatin1String("Summary:")) && line.contains(QLatin1String("ebur128"))) {
            // The filter graph is set up more than once; only the last summary is the file's.
            in_summary = true;
            summary = Loudness{};
            continue;
        }
        auto field = [&](const QString& name) -> std::optional<double> {
            const auto match = value.match(line);
            if (!match.hasMatch() || match.captured(1) != name)
                return std::nullopt;
            return logged_number(match.captured(2));
        };
        // Inside a summary each line is tried for the three figures and then skipped, so no
        // stretch is read from it.
        if (in_summary) {
            if (const auto i = field(QStringLiteral("I")))
                summary->integrated = *i;
            else if (const auto lra = field(QStringLiteral("LRA")))
                summary->range = *lra;
            else if (const auto peak = field(QStringLiteral("Peak"))) {
                // The peak is the last figure wanted, so it closes the summary and lets the
                // following lines be read as filter lines again.
                summary->true_peak = *peak;
                in_summary = false;
            }
            continue;
        }
        if (line.contains(QLatin1String("[blackdetect"))) {
            // "black_start:3 black_end:7 black_duration:4", one line per stretch
            static const QRegularExpression both(
                QStringLiteral(R"(black_start:\s*([0-9.]+)\s+black_end:\s*([0-9.]+))"));
            if (const auto m = both.match(line); m.hasMatch()) {
                // Both ends come in one line, so a black stretch is opened and closed at once.
                black.start(m.captured(1).toDouble());
                black.end(m.captured(2).toDouble());
            }
        } else if (line.contains(QLatin1String("[freezedetect"))) {
            // Freezes are logged with start and end on separate lines, so the reader holds the
            // start until the end turns up.
            static const QRegularExpression at(QStringLiteral(R"(freeze_(start|end):\s*([0-9.]+))"));
            if (const auto m = at.match(line); m.hasMatch())
                m.captured(1) == QLatin1String("start") ? frozen.start(m.captured(2).toDouble())
                                                        : frozen.end(m.captured(2).toDouble());
        } else if (line.contains(QLatin1String("[silencedetect"))) {
            // The pattern accepts a minus sign because a silence can be logged as starting just
            // before zero; -0.02 is then raised to 0.
            static const QRegularExpression at(QStringLiteral(R"(silence_(start|end):\s*(-?[0-9.]+))"));
            if (const auto m = at.match(line); m.hasMatch())
                m.captured(1) == QLatin1String("start")
                    ? silent.start(std::max(0.0, m.captured(2).toDouble()))
                    : silent.end(m.captured(2).toDouble());
        }
    }
    // Closing comes before the trimming below, so that every stretch in the lists goes through the
    // same cut.
    black.close(into.duration);
    frozen.close(into.duration);
    silent.close(into.duration);
    // The branches of a transcode may see a frame or two past the end the file was cut to.
    if (into.duration > 0)
        for (std::vector<Stretch>* list : {&into.black, &into.frozen, &into.silent}) {
            // Skipped for an unknown duration of 0, which would cut every stretch to nothing.
            for (Stretch& stretch : *list)
                stretch.end = std::min(stretch.end, into.duration);
            // Trimming can make a stretch too short to list. In a file of 60 seconds, 59.2 to 60.4
            // becomes 59.2 to 60, and its 0.8 seconds are dropped. One that starts after the end
            // gets a negative length and goes too.
            std::erase_if(*list, [](const Stretch& s) { return s.length() < LISTED_STRETCH_SECONDS - 0.01; });
        }
    if (summary)
        into.loudness = summary;
}

std::optional<double> decoded_seconds(const QByteArray& log) {
    static constexpr QByteArrayView key = "out_time_us=";
    const qsizetype at = log.lastIndexOf(key);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + key.size();
    qsizetype end = start;
    while (end < log.size() && log[end] >= '0' && log[end] <= '9')
        ++end;
    bool ok = false;
    const qint64 us = log.mid(start, end - start).toLongLong(&ok);
    if (!ok || us <= 0)
        return std::nullopt;
    return double(us) / 1e6;
}

namespace {

// One decode of the file feeds every filter; its progress report (on standard output, read with
// the log) tells how long the media really last.
QStringList analysis_args(const QString& path, const Measurement& facts, int threads) {
    QStringList graph;
    QStringList args{"-hide_banner", "-nostats", "-v", "info",
                     "-progress",    "pipe:1",   "-i", media::file_arg(path)};
    if (threads > 0)
        args << "-filter_complex_threads" << QString::number(threads);
    if (!facts.video_codec.isEmpty())
        graph << QStringLiteral("[0:v:0]%1[v]").arg(picture_analysis());
    if (!facts.audio_codec.isEmpty())
        graph << QStringLiteral("[0:a:0]%1[a]").arg(sound_analysis());
    args << "-filter_complex" << graph.join(QLatin1Char(';'));
    if (!facts.video_codec.isEmpty())
        args << "-map"
             << "[v]";
    if (!facts.audio_codec.isEmpty())
        args << "-map"
             << "[a]";
    args << "-f"
         << "null"
         << "-";
    return args;
}

} // namespace

Measurement measure_file(const QString& path, const std::function<bool()>& stop,
                         const std::optional<QByteArray>& analysis, int threads) {
    Measurement m;
    const media::DeliveredFile file = media::read_delivery(path, {.stop = stop});
    m.index_first = file.ok() && file.index_first;
    m.structure_problem = file.problem;
    if (!file.facts) {
        m.problem = file.ok() ? QStringLiteral("文件无法读取") : file.problem;
        return m;
    }
    read_stream_facts(*file.facts, m);
    if (!m.ok())
        return m;
    if (analysis) {
        read_analysis_log(*analysis, m);
        if (!m.audio_codec.isEmpty() && !m.loudness)
            m.problem = QStringLiteral("无法测量响度");
        return m;
    }
    // A pass reads the whole file at many times its playing speed; one that takes longer than
    // twice its length plus two minutes is stuck.
    const auto timeout = std::chrono::milliseconds(120000 + qint64(m.duration * 2000));
    const media::ToolRun run =
        media::run_tool_with_log(media::ffmpeg_bin(), analysis_args(path, m, threads), timeout, stop);
    if (!run.ok()) {
        m.problem = run.started ? QStringLiteral("分析中断或失败，文件可能已损坏")
                                : QStringLiteral("无法启动 FFmpeg");
        return m;
    }
    read_analysis_log(run.out, m);
    m.media_duration = decoded_seconds(run.out);
    if (!m.audio_codec.isEmpty() && !m.loudness)
        m.problem = QStringLiteral("无法测量响度");
    return m;
}

} // namespace qc

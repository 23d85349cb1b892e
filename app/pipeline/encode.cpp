#include "app/pipeline/encode.h"
#include "app/db/setting_keys.h"

#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/numbers.h"
#include "app/pipeline/hardware_state.h"
#include "app/platform/encoder_devices.h"
#include "app/qc/analysis.h"
#include "app/rules/media_limits.h"
#include "app/runtime.h"

#include <QFileInfo>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace pipeline {
namespace {

internal::HardwareState& hw() {
    return core::runtime().part<internal::HardwareState>();
}

// The encoder listing of `ffmpeg`: an executable's encoders do not change while the program runs,
// so it is read once, and workers that need it while it is being read wait for that reading
// instead of starting their own (a listing that failed is not kept). Empty when it cannot be read.
QString encoder_listing(const QString& ffmpeg) {
    std::promise<QString> reading;
    std::shared_future<QString> listing;
    {
        std::lock_guard guard(hw().lock);
        const auto found = hw().listings.find(ffmpeg);
        if (found != hw().listings.end())
            listing = found->second;
        else
            hw().listings.emplace(ffmpeg, reading.get_future().share());
    }
    if (listing.valid())
        return listing.get();
    QString encoders;
    try {
        const media::ToolRun run =
            media::run_tool(ffmpeg, {"-hide_banner", "-encoders"}, media::timeouts().encoders);
        if (run.finished && run.exit_code == 0)
            encoders = QString::fromUtf8(run.out);
    } catch (...) {
        // The workers waiting for this reading must not wait forever.
        reading.set_value({});
        throw;
    }
    reading.set_value(encoders);
    if (encoders.isEmpty()) {
        std::lock_guard guard(hw().lock);
        const auto found = hw().listings.find(ffmpeg);
        if (found != hw().listings.end() &&
            found->second.wait_for(std::chrono::seconds(0)) == std::future_status::ready &&
            found->second.get().isEmpty())
            hw().listings.erase(found);
    }
    return encoders;
}

// In FFmpeg's overlay expressions W and H are the picture's size, w and h the watermark's. Each
// corner keeps a 20 pixel margin, and an unknown corner falls back to the top right.
QString overlay_position(const QString& corner) {
    if (corner == QLatin1String("tl"))
        return QStringLiteral("20:20");
    if (corner == QLatin1String("bl"))
        return QStringLiteral("20:H-h-20");
    if (corner == QLatin1String("br"))
        return QStringLiteral("W-w-20:H-h-20");
    return QStringLiteral("W-w-20:20");
}

double seconds_setting(const db::Settings& settings, const char* key) {
    const QString text = settings.value(QLatin1String(key)).trimmed();
    if (text.isEmpty())
        return 0.0;
    const auto value = numbers::parse_decimal(text);
    if (!value)
        throw EncodeError(
            QStringLiteral("设置「%1」不是数字：%2").arg(QLatin1String(key), text).toStdString());
    return *value;
}

QStringList video_args(const QString& encoder, std::optional<int> crf) {
    if (encoder == QLatin1String("h264_nvenc"))
        return {"-c:v", "h264_nvenc", "-preset", "p4", "-cq", QString::number(crf.value_or(26))};
    if (crf && encoder == QLatin1String("h264_qsv"))
        return {"-c:v", encoder, "-global_quality", QString::number(*crf)};
    return {"-c:v", encoder};
}

media::ToolRun test_encode(const QString& ffmpeg, const QString& encoder) {
    return media::run_tool(ffmpeg,
                           {"-v", "error", "-f", "lavfi", "-i", "testsrc=duration=0.1:size=64x64:rate=1",
                            "-c:v", encoder, "-f", "null", "-"},
                           media::timeouts().test_encode);
}

// Test encodes at the same time, as many as a run could want: how many passed (at least the one
// that passed alone).
int sessions_at_once(const QString& ffmpeg, const QString& encoder) {
    std::vector<std::future<bool>> tests;
    for (int i = 0; i < MOST_HW_SESSIONS; ++i)
        tests.push_back(std::async(std::launch::async, [&] { return test_encode(ffmpeg, encoder).ok(); }));
    int passed = 0;
    for (auto& test : tests)
        passed += test.get() ? 1 : 0;
    return std::max(1, passed);
}

bool device_present(const QString& encoder) {
    std::function<bool(const QString&)> check;
    {
        // The check is copied out and called after the lock is released, so a slow one does not
        // hold up other workers.
        std::lock_guard guard(hw().lock);
        check = hw().device_check;
    }
    if (check)
        return check(encoder);
    if (encoder == QLatin1String("h264_nvenc"))
        return platform::nvidia_encoder_device();
    if (encoder == QLatin1String("h264_qsv"))
        return platform::intel_encoder_device();
    // An encoder not named above counts as having no device. A new one has to be added here, in
    // detect_hw_encoder, in is_hw_encoder and, for its note, in hw_device_notes.
    return false;
}

} // namespace

void set_encoder_device_check(DeviceCheck check) {
    std::lock_guard guard(hw().lock);
    hw().device_check = std::move(check);
    // The notes came from the previous check and no longer apply. An encoder already chosen stays
    // chosen until forget_hw_encoder or a rejection.
    hw().no_device.clear();
}

QStringList hw_device_notes() {
    std::lock_guard guard(hw().lock);
    QStringList notes;
    if (hw().no_device.count(QStringLiteral("h264_nvenc")))
        notes << QStringLiteral("未发现可用的 NVIDIA 编码设备，跳过硬件编码检测");
    if (hw().no_device.count(QStringLiteral("h264_qsv")))
        notes << QStringLiteral("未发现可用的 Intel 编码设备，跳过硬件编码检测");
    return notes;
}

std::optional<QString> detect_hw_encoder() {
    std::set<QString> rejected;
    {
        std::lock_guard guard(hw().lock);
        if (hw().chosen)
            return hw().chosen;
        rejected = hw().rejected;
    }
    // A test encode without a device can only fail, and the check is a few file lookups, so it
    // comes first: without any device FFmpeg is not started at all, not even for its listing.
    std::vector<QString> candidates;
    for (const QString& candidate : {QStringLiteral("h264_nvenc"), QStringLiteral("h264_qsv")}) {
        if (rejected.count(candidate))
            continue;
        const bool device = device_present(candidate);
        {
            std::lock_guard guard(hw().lock);
            if (device)
                hw().no_device.erase(candidate);
            else
                hw().no_device.insert(candidate);
        }
        if (device)
            candidates.push_back(candidate);
    }
    if (candidates.empty())
        return std::nullopt;
    // No lock while the children run: two workers may detect at once and remember the same.
    const QString ffmpeg = media::ffmpeg_bin();
    const QString encoders = encoder_listing(ffmpeg);
    if (encoders.isEmpty())
        return std::nullopt;
    for (const QString& candidate : candidates) {
        if (!encoders.contains(candidate))
            continue;
        const media::ToolRun test = test_encode(ffmpeg, candidate);
        if (!test.finished)
            return std::nullopt;
        if (test.exit_code == 0) {
            std::lock_guard guard(hw().lock);
            if (hw().rejected.count(candidate))
                continue; // a transcode with it failed meanwhile
            hw().chosen = candidate;
            return candidate;
        }
    }
    return std::nullopt;
}

int hw_sessions(const QString& encoder) {
    {
        std::lock_guard guard(hw().lock);
        if (const auto found = hw().sessions.find(encoder); found != hw().sessions.end())
            return found->second;
    }
    // Asked only by a run that could transcode several episodes at once with it: a lone run
    // never pays for the test encodes.
    const int sessions = sessions_at_once(media::ffmpeg_bin(), encoder);
    std::lock_guard guard(hw().lock);
    return hw().sessions.emplace(encoder, sessions).first->second;
}

void forget_hw_encoder() {
    std::lock_guard guard(hw().lock);
    hw().chosen.reset();
    hw().sessions.clear();
    hw().rejected.clear();
    hw().listings.clear();
    hw().no_device.clear();
}

void reject_hw_encoder(const QString& encoder) {
    std::lock_guard guard(hw().lock);
    hw().rejected.insert(encoder);
    // Only the rejected encoder loses its place. If another worker has already settled on the
    // other one, that choice stands.
    if (hw().chosen == encoder)
        hw().chosen.reset();
}

bool hw_encoder_rejected(const QString& encoder) {
    std::lock_guard guard(hw().lock);
    return hw().rejected.count(encoder) > 0;
}

bool is_hw_encoder(const QString& encoder) {
    return encoder == QLatin1String("h264_nvenc") || encoder == QLatin1String("h264_qsv");
}

int logical_processors() {
    // The standard library may return 0 here when the count is unknown, which threads_for_perf
    // allows for.
    return int(std::thread::hardware_concurrency());
}

int threads_for_perf(const QString& perf_mode, int cpu) {
    if (perf_mode == QLatin1String("quiet"))
        return 1;
    if (perf_mode == QLatin1String("turbo"))
        return 0;
    // Integer division: 16 processors give 4 threads, 6 give 1, and 2 give 0, which is raised to 1
    // because 0 would mean no limit.
    const int processors = cpu > 0 ? cpu : 4;
    return std::max(1, processors / 4);
}

QString build_vf(const db::Settings& settings) {
    const QString spec = settings.value(db::key::output_spec, QStringLiteral("1080x1920"));
    if (spec == QLatin1String("original"))
        return {};
    const QStringList parts = spec.split(QLatin1Char('x'));
    if (parts.size() != 2)
        throw EncodeError(QStringLiteral("输出分辨率设置无效：%1").arg(spec).toStdString());
    const QString& w = parts[0];
    const QString& h = parts[1];
    // Fits the picture inside the frame without distortion and centres it on bars. A 720x960
    // source for 1080x1920 is scaled to 1080x1440, leaving (1920-1440)/2 = 240 pixels above and
    // below.
    return QStringLiteral("scale=%1:%2:force_original_aspect_ratio=decrease,pad=%1:%2:(ow-iw)/2:(oh-ih)/2")
        .arg(w, h);
}

// None stands for libx264, whether hardware was not asked for or no candidate passed.
std::optional<QString> choose_encoder(const db::Settings& settings) {
    if (settings.value(db::key::hw_accel, QStringLiteral("auto")) == QLatin1String("auto"))
        return detect_hw_encoder();
    return std::nullopt;
}

// A slower source than the frame-rate ceiling is left alone; the filing number is drawn on the
// frames that are kept, at the delivered size.
QString picture_chain(const QString& source, const db::Settings& settings, std::optional<double> source_fps,
                      const std::optional<FilingOverlay>& filing) {
    QStringList chain;
    if (const QString vf = build_vf(settings); !vf.isEmpty())
        chain << vf;
    if (const auto ceiling = rules::fps_ceiling(settings.value(db::key::fps_limit)))
        if (source_fps && *source_fps > double(*ceiling) + 0.01)
            chain << QStringLiteral("fps=%1").arg(*ceiling);
    if (filing) {
        const std::optional<rules::Size> frame = delivered_size(source, settings);
        if (!frame)
            throw EncodeError(
                QStringLiteral("无法读取素材的画面尺寸，无法确定备案号的位置：%1").arg(source).toStdString());
        const auto layout = filing_layout(*filing, *frame, settings);
        if (const auto* reason = std::get_if<QString>(&layout))
            throw EncodeError(reason->toStdString());
        chain << filing_filters(*filing, std::get<rules::OverlayLayout>(layout));
    }
    return chain.join(QLatin1Char(','));
}

namespace {

// The software encoder's threads: the run's for an episode beside others, else the mode's (0:
// the encoder chooses).
int software_threads(const db::Settings& settings, std::optional<int> lane_threads) {
    if (lane_threads)
        return *lane_threads;
    return threads_for_perf(settings.value(db::key::perf_mode, QStringLiteral("balanced")),
                            logical_processors());
}

} // namespace

// The bit-rate ceiling keeps the constant quality and caps the rate.
QStringList delivery_encoding(const QString& encoder, const db::Settings& settings, int threads,
                              std::optional<int> crf) {
    QStringList args;
    if (is_hw_encoder(encoder)) {
        args << video_args(encoder, crf);
    } else {
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "veryfast"
             << "-crf" << QString::number(crf.value_or(23));
        if (threads != 0)
            args << "-threads" << QString::number(threads);
    }
    if (const auto kbps = rules::bitrate_ceiling(settings.value(db::key::bitrate)))
        args << "-maxrate" << QStringLiteral("%1k").arg(*kbps) << "-bufsize"
             << QStringLiteral("%1k").arg(*kbps * 2);
    // The index before the media data, so that platforms can check and stream a file before all
    // of it has arrived.
    args << "-c:a"
         << "aac"
         << "-b:a"
         << "128k"
         << "-movflags"
         << "+faststart";
    return args;
}

TranscodeCommand build_cmd(const QString& source, const QString& destination, const db::Settings& settings,
                           std::optional<double> probed_duration, const EncoderChoice& encoder_choice,
                           std::optional<double> source_fps, const std::optional<FilingOverlay>& filing,
                           std::optional<int> lane_threads) {
    std::optional<media::EpisodeProbe> probe;
    const bool needs_fps = rules::fps_ceiling(settings.value(db::key::fps_limit)) && !source_fps;
    if (!probed_duration || needs_fps)
        probe = media::probe_episode(source);
    const double duration = probed_duration ? *probed_duration : probe->duration;
    if (needs_fps)
        source_fps = probe->fps;
    const double head = seconds_setting(settings, "trim_head");
    const double tail = seconds_setting(settings, "trim_tail");
    const double effective = std::max(0.0, duration - head - tail);

    const QString watermark = settings.value(db::key::watermark_path);
    const bool use_watermark =
        settings.flag(db::key::watermark_enabled) && !watermark.isEmpty() && QFileInfo::exists(watermark);
    TranscodeCommand command;
    command.filters.video = picture_chain(source, settings, source_fps, filing);
    if (use_watermark)
        command.filters.watermark_position =
            overlay_position(settings.value(db::key::watermark_pos, QStringLiteral("tr")));

    QStringList& before = command.before_filters;
    before << media::ffmpeg_bin() << "-y";
    if (head > 0)
        before << "-ss" << numbers::shortest_decimal(head);
    before << "-i" << media::file_arg(source);
    if (use_watermark)
        before << "-i" << media::file_arg(watermark);
    if (effective > 0 && (head > 0 || tail > 0))
        before << "-t" << numbers::shortest_decimal(effective);

    const std::optional<QString> encoder = encoder_choice ? encoder_choice() : choose_encoder(settings);
    QStringList& after = command.after_filters;
    command.threads = software_threads(settings, lane_threads);
    command.lane_threads = lane_threads;
    // A complex graph's filters run on as many threads as the encode, not on every processor.
    command.filters.threads = command.threads;
    after << delivery_encoding(encoder.value_or(QStringLiteral("libx264")), settings, command.threads)
          << TranscodeCommand::PROGRESS_ARGS << media::file_arg(destination);
    command.output = destination;
    command.inputs = {media::file_arg(source), use_watermark ? media::file_arg(watermark) : QString()};
    command.progress_seconds = effective > 0 ? effective : duration;
    command.encoder = encoder.value_or(QStringLiteral("libx264"));
    command.expected_seconds = effective > 0 ? effective : std::max(0.0, duration - head);
    command.cuts_head = head > 0;
    command.source_stamp = stamp_source(source);
    command.assemble();
    return command;
}

TranscodeCommand with_audio_filter(TranscodeCommand command, const QString& filter) {
    if (filter.isEmpty())
        return command;
    // Replaces an earlier audio filter. args is rebuilt from its parts, so changing a part has no
    // effect until assemble runs.
    command.filters.audio = filter;
    command.assemble();
    return command;
}

TranscodeCommand with_analysis(TranscodeCommand command, bool source_audio) {
    command.filters.picture_branch = qc::picture_analysis() + QStringLiteral(",nullsink");
    command.filters.sound_branch = qc::sound_analysis() + QStringLiteral(",anullsink");
    command.filters.source_audio = source_audio;
    command.assemble();
    return command;
}

TranscodeCommand with_cover(TranscodeCommand command, const QString& cover) {
    if (cover.isEmpty())
        return command;
    command.cover = cover;
    // Every decoded frame is still handed to the cover's own graph: the trim drops the frames
    // after the first before anything is converted (without it their pixel format conversion
    // costs a tenth of the transcode).
    command.side_outputs += QStringList{"-map", "0:v:0", "-vf", "trim=end_frame=1",    "-frames:v",
                                        "1",    "-q:v",  "2",   media::file_arg(cover)};
    command.assemble();
    return command;
}

TranscodeCommand with_subtitle(TranscodeCommand command, const QString& subtitle) {
    if (subtitle.isEmpty())
        return command;
    command.side_outputs << "-map"
                         << "0:s:0" << media::file_arg(subtitle);
    command.assemble();
    return command;
}

TranscodeCommand with_variant(TranscodeCommand command, const VariantOutput& variant) {
    media::SplitOutput split{variant.video, variant.watermark_position, QStringLiteral("v") + variant.tag,
                             QStringLiteral("a") + variant.tag};
    if (variant.analysed) {
        split.picture_branch = qc::picture_analysis(variant.tag) + QStringLiteral(",nullsink");
        if (command.filters.source_audio)
            split.sound_branch = qc::sound_analysis(variant.tag) + QStringLiteral(",anullsink");
        command.analysis_tags << variant.tag;
    }
    command.filters.splits.push_back(split);
    command.variant_outputs << "-map" << QStringLiteral("[%1]").arg(split.video_label);
    if (command.filters.source_audio)
        command.variant_outputs << "-map" << QStringLiteral("[%1]").arg(split.audio_label);
    command.variant_outputs << variant.encoding << media::file_arg(variant.output);
    command.assemble();
    return command;
}

TranscodeCommand without_master(TranscodeCommand command) {
    command.filters.master = false;
    command.cover.clear();
    command.assemble();
    return command;
}

// Codec names are compared exactly. Picture formats such as dvd_subtitle, and names not listed,
// give false.
bool converts_to_srt(const QString& subtitle_codec) {
    static const QStringList text_formats{"mov_text", "subrip", "srt", "ass", "ssa", "webvtt", "text"};
    return text_formats.contains(subtitle_codec);
}

bool reads_whole_source(const db::Settings& settings) {
    try {
        return !(seconds_setting(settings, "trim_head") > 0) && !(seconds_setting(settings, "trim_tail") > 0);
    } catch (const EncodeError&) {
        // Swallowed here because this function only answers a question; build_cmd meets the same
        // setting and raises the error.
        return false;
    }
}

TranscodeCommand software_command(const QString& source, const QString& destination,
                                  const db::Settings& settings, double probed_duration,
                                  std::optional<double> source_fps,
                                  const std::optional<FilingOverlay>& filing,
                                  std::optional<int> lane_threads) {
    return build_cmd(
        source, destination, settings, probed_duration, [] { return std::optional<QString>(); }, source_fps,
        filing, lane_threads);
}

bool extract_subtitle(const QString& source, const QString& destination) {
    return media::has_subtitle_stream(source) && extract_subtitle_track(source, destination);
}

bool extract_subtitle_track(const QString& source, const QString& destination) {
    const media::ToolRun run =
        media::run_tool(media::ffmpeg_bin(),
                        {"-y", "-i", media::file_arg(source), "-map", "0:s:0", media::file_arg(destination)},
                        media::timeouts().subtitle);
    return run.started && run.finished && QFileInfo::exists(destination);
}

bool extract_cover(const QString& source, const QString& destination) {
    const media::ToolRun run = media::run_tool(
        media::ffmpeg_bin(),
        {"-y", "-i", media::file_arg(source), "-frames:v", "1", "-q:v", "2", media::file_arg(destination)},
        media::timeouts().cover);
    return run.started && run.finished && QFileInfo::exists(destination);
}

} // namespace pipeline

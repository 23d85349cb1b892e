// ocr FILE… [--band TOP-BOTTOM]

#include "app/db/settings.h"
#include "app/life/stages.h"
#include "app/models/call_budget.h"
#include "app/ocr/ocr.h"
#include "app/ocr/vision_reader.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QDir>
#include <QFileInfo>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli {
namespace {

struct OcrOptions {
    std::vector<std::string> files;
    std::string band; // "70-90" (percent of the height); empty: found
    int threads = 0;
    bool force = false; // replace an .srt or .ocr.json that is already there
};

// "识别 第1集.mp4 42%" on one updating line on a terminal, a line per tenth otherwise.
class OcrProgress {
public:
    explicit OcrProgress(const QString& name) : name_(name), terminal_(isatty(fileno(stderr))) {}
    ~OcrProgress() {
        if (terminal_ && shown_ >= 0)
            std::fputs("\n", stderr);
    }
    void update(double fraction) {
        const int pct = int(fraction * 100);
        if (pct == shown_ || (!terminal_ && pct / 10 == shown_ / 10 && shown_ >= 0))
            return;
        shown_ = pct;
        const QString line = QStringLiteral("识别 %1 %2%").arg(name_).arg(pct);
        std::fputs((terminal_ ? "\r\x1b[K" + line.toStdString() : line.toStdString() + "\n").c_str(), stderr);
        std::fflush(stderr);
    }

private:
    QString name_;
    bool terminal_;
    int shown_ = -1;
};

nlohmann::ordered_json summary_of(const QString& file, const ocr::Result& result,
                                  const ocr::Written& written) {
    double lowest = 1.0;
    int second = 0;
    for (const ocr::Cue& cue : result.cues) {
        lowest = std::min(lowest, cue.confidence);
        second += cue.reader == ocr::Reader::second;
    }
    return {{"file", QDir::toNativeSeparators(file).toStdString()},
            {"srt", QDir::toNativeSeparators(written.srt).toStdString()},
            {"ocr_json", QDir::toNativeSeparators(written.json).toStdString()},
            {"cues", result.cues.size()},
            {"band", {{"top", result.band.top * 100}, {"bottom", result.band.bottom * 100}}},
            {"band_found", result.band_found},
            {"lowest_confidence",
             result.cues.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(lowest)},
            {"second_reader", second}};
}

int run_ocr(const Context& ctx, const OcrOptions& options) {
    ocr::Options engine;
    if (!options.band.empty()) {
        engine.band = ocr::parse_band(qs(options.band));
        if (!engine.band)
            return fail(QStringLiteral("--band 应写成 上-下 百分比，例如 70-90"));
    }
    engine.threads = options.threads;
    engine.stop = ctx.interrupted;
    // The image-analysis model of the settings reads the lines the local reader is unsure of.
    const ocr::VisionModel vision = ocr::vision_model(db::get_settings());
    models::CallBudget budget;
    auto vision_failure = std::make_shared<QString>();
    if (vision.wanted && !vision.problem.isEmpty())
        warn(life::stage::second_reader_failed(vision.problem));
    if (vision.wanted && vision.problem.isEmpty())
        engine.second_reader = ocr::vision_second_reader(
            {vision.service, vision.model, ocr::vision_call(&budget, ctx.interrupted),
             [vision_failure](const models::Failure& failure) {
                 if (failure.kind != models::FailureKind::stopped && vision_failure->isEmpty()) {
                     *vision_failure = failure.reason;
                     warn(life::stage::second_reader_failed(failure.reason));
                 }
             }});
    auto summaries = nlohmann::ordered_json::array();
    for (const std::string& raw : options.files) {
        const QString file = QFileInfo(qs(raw)).absoluteFilePath();
        if (!QFileInfo(file).isFile())
            return fail(QStringLiteral("文件不存在：%1").arg(printable_name(qs(raw))));
        const QFileInfo info(file);
        const QString srt =
            QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".srt"));
        const QString side =
            QDir(info.absolutePath()).filePath(info.completeBaseName() + QStringLiteral(".ocr.json"));
        // A subtitle file beside the video may be the only copy of someone's work.
        for (const QString& out : {srt, side})
            if (!options.force && QFileInfo::exists(out))
                return fail(QStringLiteral("文件已存在：%1（加 --force 覆盖）")
                                .arg(printable_name(QDir::toNativeSeparators(out))));
        OcrProgress progress(printable_name(QFileInfo(file).fileName()));
        engine.progress = [&progress](double f) { progress.update(f); };
        const ocr::Result result = ocr::read_video(file, engine);
        if (result.stopped || ctx.interrupted())
            return INTERRUPTED; // nothing half-read is written
        progress.update(1.0);
        const ocr::Written written = ocr::write_outputs(result, info.absolutePath(), info.completeBaseName());
        summaries.push_back(summary_of(file, result, written));
        if (!ctx.json)
            print_line(QStringLiteral("%1：%2 条字幕 → %3")
                           .arg(printable_name(info.fileName()))
                           .arg(result.cues.size())
                           .arg(printable_name(QDir::toNativeSeparators(written.srt))));
    }
    if (ctx.json)
        print_json(summaries);
    return OK;
}

int guarded(const Context& ctx, const OcrOptions& options) {
    try {
        return run_ocr(ctx, options);
    } catch (const ocr::OcrError& e) {
        return fail(e.message());
    }
}

} // namespace

void add_ocr_commands(CLI::App& app, Context& ctx) {
    auto options = std::make_shared<OcrOptions>();
    auto* ocr_cmd = app.add_subcommand(
        "ocr", "识别视频画面中的硬字幕，在视频旁写出同名 .srt（及置信度 .ocr.json）；与项目无关");
    ocr_cmd->add_option("FILE", options->files, "视频文件")->required();
    ocr_cmd
        ->add_option("--band", options->band, "字幕所在区域：画面高度的上-下百分比，如 70-90（默认自动查找）")
        ->option_text("TOP-BOTTOM");
    ocr_cmd->add_option("--threads", options->threads, "识别线程数（默认逻辑处理器数的一半）");
    ocr_cmd->add_flag("--force", options->force, "覆盖视频旁已有的同名 .srt / .ocr.json");
    ocr_cmd->callback([&ctx, options] {
        ctx.interruptible = true;
        ctx.action = [&ctx, options] { return guarded(ctx, *options); };
    });
}

} // namespace cli

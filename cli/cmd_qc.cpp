// qc PATH…

#include "app/db/settings.h"
#include "app/pipeline/delivery_checks.h"
#include "app/pipeline/encode.h"
#include "app/qc/path_check.h"
#include "app/qc/report_json.h"
#include "cli/command.h"
#include "cli/output.h"

#include <QDir>
#include <cmath>

namespace cli {
namespace {

// Checks delivery files against an expectation and reports a verdict for each one, as a table or
// as JSON. The parser callback only stores an action; when it runs, run_qc lays the options over
// the settings, derives a qc::Expectation from them and passes it with the paths to
// qc::check_paths. Both output forms take their exit status from result.failed(), while an
// interruption replaces the report altogether.
QString loudness_text(const qc::Measurement& m) {
    if (!m.loudness)
        return display::DASH;
    return QStringLiteral("%1 LUFS").arg(qc::figure(m.loudness->integrated));
}

// The peak needs its own finite test: a measurement can carry loudness while its peak is minus
// infinity, as for digital silence, and that shows as a dash.
QString peak_text(const qc::Measurement& m) {
    if (!m.loudness || !std::isfinite(m.loudness->true_peak))
        return display::DASH;
    return QStringLiteral("%1 dBTP").arg(qc::figure(m.loudness->true_peak));
}

struct QcOptions {
    std::vector<std::string> paths;
    std::string size;      // "1080x1920"; empty: any
    std::string target;    // LUFS; empty: the qc_loudness_target setting
    double duration = 0.0; // seconds; 0: not checked
};

int run_qc(const Context& ctx, const QcOptions& options) {
    db::Settings settings = db::get_settings();
    // The size is only checked when asked for: files from elsewhere need not follow this
    // workbench's output setting.
    settings.set(db::key::output_spec, options.size.empty() ? QStringLiteral("original") : qs(options.size));
    if (!options.target.empty())
        settings.set(db::key::qc_loudness_target, qs(options.target));
    if (!options.size.empty() && qs(options.size).split(QLatin1Char('x')).size() != 2)
        return fail(QStringLiteral("--size 应写成 宽x高，例如 1080x1920"));
    if (!options.target.empty() && !settings.number(db::key::qc_loudness_target))
        return fail(QStringLiteral("--target 需要填写数字（LUFS）"));
    const qc::Expectation expected = pipeline::expectation_for(
        settings, options.duration > 0 ? std::optional(options.duration) : std::nullopt);
    QStringList paths;
    for (const std::string& p : options.paths)
        paths << qs(p);
    // The pass's filters on the performance mode's threads, as a transcode's are.
    const int threads = pipeline::threads_for_perf(
        settings.value(db::key::perf_mode, QStringLiteral("balanced")), pipeline::logical_processors());
    const qc::PathsCheck result = qc::check_paths(paths, expected, ctx.interrupted, threads);
    if (ctx.interrupted())
        return INTERRUPTED;
    if (ctx.json) {
        auto files = nlohmann::ordered_json::array();
        for (const qc::FileCheck& f : result.files)
            files.push_back({{"file", QDir::toNativeSeparators(f.path).toStdString()},
                             {"sha256", f.check.sha256.toStdString()},
                             {"qc", qc::result_json(f.check.measurement, f.check.judgement, expected)}});
        auto problems = nlohmann::ordered_json::array();
        for (const QString& p : result.problems)
            problems.push_back(p.toStdString());
        print_json({{"files", files}, {"problems", problems}, {"failed", result.failed()}});
        return result.failed() ? FAILED : OK;
    }
    std::vector<QStringList> rows;
    int counts[3] = {0, 0, 0};
    for (const qc::FileCheck& f : result.files) {
        const qc::Measurement& m = f.check.measurement;
        ++counts[int(f.check.judgement.verdict)];
        rows.push_back({printable_name(QDir::toNativeSeparators(f.path)),
                        qc::verdict_text(f.check.judgement.verdict),
                        m.ok() ? QString::number(m.duration, 'f', 1) : display::DASH,
                        m.width > 0 ? QStringLiteral("%1×%2").arg(m.width).arg(m.height) : display::DASH,
                        loudness_text(m), peak_text(m),
                        or_dash(printable(f.check.judgement.reasons.join(QStringLiteral("；"))))});
    }
    if (!rows.empty())
        print_table({"文件", "质检", "时长(秒)", "画面", "响度", "真峰值", "原因"}, rows);
    for (const QString& problem : result.problems)
        print_line(QStringLiteral("问题：%1").arg(printable(problem)));
    print_line(QStringLiteral("共 %1 个文件：%2 通过 · %3 需复核 · %4 不通过")
                   .arg(result.files.size())
                   .arg(counts[0])
                   .arg(counts[1])
                   .arg(counts[2]));
    return result.failed() ? FAILED : OK;
}

} // namespace

void add_qc_commands(CLI::App& app, Context& ctx) {
    // Shared because the parser writes into these fields after this function has returned; the
    // lambdas keep them alive until the action runs.
    auto options = std::make_shared<QcOptions>();
    auto* qc_cmd =
        app.add_subcommand("qc", "质检交付文件或文件夹（响度、黑场、静止、无声、规格与 SHA256SUMS 指纹）；"
                                 "有文件不通过时退出码为 1");
    qc_cmd->add_option("PATH", options->paths, "MP4 文件或交付文件夹")->required();
    qc_cmd->add_option("--size", options->size, "要求的画面尺寸，如 1080x1920（默认不检查）");
    qc_cmd->add_option("--target", options->target, "响度目标 LUFS（默认取设置 qc_loudness_target）");
    qc_cmd->add_option("--duration", options->duration, "预期时长（秒，默认不检查）");
    qc_cmd->callback([&ctx, options] {
        // Set while parsing, not inside the action: signals have to be caught before the store is
        // opened.
        ctx.interruptible = true;
        ctx.action = [&ctx, options] { return run_qc(ctx, *options); };
    });
}

} // namespace cli

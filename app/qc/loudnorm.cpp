#include "app/qc/loudnorm.h"

#include "app/json_input.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/numbers.h"

#include <cmath>

namespace qc {
namespace {

// loudnorm writes its figures as texts ("-23.54", "-inf").
std::optional<double> figure_of(const nlohmann::json& block, const char* key) {
    const auto found = block.find(key);
    if (found == block.end() || !found->is_string())
        return std::nullopt;
    // "-inf" may parse as a number, so the finite test is what turns a silent source into no
    // figure.
    bool ok = false;
    const double n = QString::fromStdString(found->get<std::string>()).toDouble(&ok);
    return ok && std::isfinite(n) ? std::optional(n) : std::nullopt;
}

QString fixed2(double value) {
    // Two fixed decimals keep exponents out of the filter text: -16 becomes "-16.00".
    return QString::number(value, 'f', 2);
}

} // namespace

std::optional<SourceLoudness> read_loudnorm_log(const QByteArray& log) {
    // The block is flat, so the last opening brace in the log is its own, whatever was printed
    // before it.
    const qsizetype open = log.lastIndexOf("{");
    const qsizetype close = log.lastIndexOf("}");
    if (open < 0 || close < open)
        return std::nullopt;
    const QByteArray text = log.mid(open, close - open + 1);
    auto parsed = json_input::parse(std::string_view(text.constData(), size_t(text.size())));
    const auto* block = std::get_if<nlohmann::json>(&parsed);
    if (!block || !block->is_object())
        return std::nullopt;
    const auto i = figure_of(*block, "input_i");
    const auto tp = figure_of(*block, "input_tp");
    const auto lra = figure_of(*block, "input_lra");
    const auto thresh = figure_of(*block, "input_thresh");
    const auto offset = figure_of(*block, "target_offset");
    // The second pass needs all five figures, so one missing figure discards the rest.
    if (!i || !tp || !lra || !thresh || !offset)
        return std::nullopt;
    return SourceLoudness{*i, *tp, *lra, *thresh, *offset};
}

std::optional<SourceLoudness> measure_source_loudness(const QString& source, double head, double length,
                                                      double target) {
    QStringList args{"-hide_banner", "-nostats", "-v", "info"};
    if (head > 0)
        args << "-ss" << numbers::shortest_decimal(head);
    args << "-i" << media::file_arg(source);
    if (length > 0)
        args << "-t" << numbers::shortest_decimal(length);
    args << "-map"
         << "0:a:0"
         << "-vn"
         << "-af"
         << QStringLiteral("loudnorm=I=%1:TP=%2:LRA=11:print_format=json")
                .arg(fixed2(target), fixed2(NORMALISED_TRUE_PEAK))
         << "-f"
         << "null"
         << "-";
    const media::ToolRun run =
        media::run_tool_with_log(media::ffmpeg_bin(), args, media::timeouts().subtitle);
    return run.ok() ? read_loudnorm_log(run.out) : std::nullopt;
}

QString loudnorm_filter(const SourceLoudness& m, double target) {
    return QStringLiteral("loudnorm=I=%1:TP=%2:LRA=11:measured_I=%3:measured_TP=%4:measured_LRA=%5:"
                          "measured_thresh=%6:offset=%7:linear=true:print_format=none")
        .arg(fixed2(target), fixed2(NORMALISED_TRUE_PEAK), fixed2(m.integrated), fixed2(m.true_peak),
             fixed2(m.range), fixed2(m.threshold), fixed2(m.offset));
}

} // namespace qc

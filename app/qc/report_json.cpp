#include "app/qc/report_json.h"

#include "app/json_input.h"

#include <cmath>

namespace qc {
namespace {

using ojson = nlohmann::ordered_json;

// JSON has no infinity or NaN, hence the check before the rounding. A finite value is scaled,
// rounded and scaled back: 12.3456 with two decimals becomes 1235 / 100 = 12.35.
ojson figure_json(double value, int decimals = 2) {
    if (!std::isfinite(value))
        return nullptr;
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

ojson stretches_json(const std::vector<Stretch>& stretches) {
    ojson out = ojson::array();
    for (const Stretch& s : stretches)
        out.push_back({{"start", figure_json(s.start)}, {"end", figure_json(s.end)}});
    return out;
}

} // namespace

ojson result_json(const Measurement& m, const Judgement& j, const Expectation& expected) {
    ojson measurements = {
        {"duration", figure_json(m.duration)},
        {"expected_duration", expected.duration ? figure_json(*expected.duration) : ojson(nullptr)},
        {"video_codec", m.video_codec.toStdString()},
        {"width", m.width},
        {"height", m.height},
        {"expected_size",
         expected.width > 0
             ? ojson(QStringLiteral("%1x%2").arg(expected.width).arg(expected.height).toStdString())
             : ojson(nullptr)},
        {"fps", figure_json(m.fps, 3)},
        {"audio_codec", m.audio_codec.toStdString()},
        {"sample_rate", m.sample_rate},
        {"channels", m.channels},
        {"index_first", m.index_first},
    };
    if (m.loudness)
        measurements["loudness"] = {{"integrated_lufs", figure_json(m.loudness->integrated, 1)},
                                    {"range_lu", figure_json(m.loudness->range, 1)},
                                    {"true_peak_dbtp", figure_json(m.loudness->true_peak, 1)},
                                    {"target_lufs", figure_json(expected.loudness_target, 1)}};
    else
        measurements["loudness"] = nullptr;
    measurements["black"] = stretches_json(m.black);
    measurements["frozen"] = stretches_json(m.frozen);
    measurements["silent"] = stretches_json(m.silent);
    measurements["media_duration"] = m.media_duration ? figure_json(*m.media_duration) : ojson(nullptr);
    ojson reasons = ojson::array();
    for (const QString& r : j.reasons)
        reasons.push_back(r.toStdString());
    return {{"verdict", verdict_text(j.verdict).toStdString()},
            {"reasons", reasons},
            {"measurements", measurements}};
}

std::optional<StoredResult> stored_result(const QString& json_text) {
    const std::string text = json_text.toStdString();
    auto parsed = json_input::parse(text);
    const auto* value = std::get_if<nlohmann::json>(&parsed);
    if (!value || !value->is_object())
        return std::nullopt;
    const auto verdict = value->find("verdict");
    if (verdict == value->end() || !verdict->is_string())
        return std::nullopt;
    const auto v = verdict_from_text(QString::fromStdString(verdict->get<std::string>()));
    if (!v)
        return std::nullopt;
    StoredResult out;
    out.verdict = *v;
    // Entries that are not strings are skipped one by one; the others keep their order.
    if (const auto reasons = value->find("reasons"); reasons != value->end() && reasons->is_array())
        for (const auto& r : *reasons)
            if (r.is_string())
                out.reasons << QString::fromStdString(r.get<std::string>());
    // Without an object here the member stays a null JSON value, so readers must check before
    // looking up keys in it.
    if (const auto m = value->find("measurements"); m != value->end() && m->is_object())
        out.measurements = *m;
    return out;
}

} // namespace qc

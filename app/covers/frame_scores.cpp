#include "app/covers/frame_scores.h"

#include <QByteArray>
#include <QByteArrayList>
#include <algorithm>
#include <cmath>
#include <map>

namespace covers {
namespace {

// The limits of a frame worth showing, on the 8-bit scale the branch measures in.
constexpr double DARKEST = 40.0;    // mean luma below: black or nearly so
constexpr double BRIGHTEST = 215.0; // above: washed out
constexpr double FLATTEST = 24.0;   // 10th to 90th percentile narrower: a fade, a plain surface
constexpr double BLURRIEST = 25.0;  // edges wider on average: out of focus or in motion
constexpr double CUT_SCORE = 10.0;  // a change this large from the sample before: a cut
constexpr double SHARP_EDGE = 4.0;  // edges this narrow count as fully sharp

std::optional<double> number(QByteArrayView text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// "frame:3    pts:13      pts_time:3.25" → (3, 3.25).
std::optional<std::pair<int, double>> frame_line(QByteArrayView line) {
    if (!line.startsWith("frame:"))
        return std::nullopt;
    std::optional<int> frame;
    std::optional<double> seconds;
    for (const QByteArrayView field : QByteArray(line.toByteArray()).split(' ')) {
        if (field.startsWith("frame:")) {
            bool ok = false;
            const int n = field.sliced(6).toInt(&ok);
            if (ok && n >= 0)
                frame = n;
        } else if (field.startsWith("pts_time:")) {
            seconds = number(field.sliced(9));
        }
    }
    if (!frame || !seconds)
        return std::nullopt;
    return std::pair(*frame, *seconds);
}

struct Block {
    int frame = 0;
    double seconds = 0.0;
    std::map<QByteArray, QByteArray> values;

    std::optional<FrameScore> score() const {
        auto get = [this](const char* key) -> std::optional<double> {
            const auto found = values.find(QByteArray(key));
            return found == values.end() ? std::nullopt : number(found->second);
        };
        const auto avg = get("lavfi.signalstats.YAVG");
        const auto low = get("lavfi.signalstats.YLOW");
        const auto high = get("lavfi.signalstats.YHIGH");
        if (!avg || !low || !high || !values.count("lavfi.blur"))
            return std::nullopt;
        FrameScore s;
        s.frame = frame;
        s.seconds = seconds;
        s.brightness = *avg;
        s.low = *low;
        s.high = *high;
        s.saturation = get("lavfi.signalstats.SATAVG").value_or(0.0);
        s.blur = get("lavfi.blur");
        s.scene = get("lavfi.scd.score").value_or(0.0);
        return s;
    }
};

double clamp01(double value) {
    return std::clamp(value, 0.0, 1.0);
}

} // namespace

std::vector<FrameScore> read_frame_scores(QByteArrayView text) {
    std::vector<FrameScore> frames;
    Block block;
    bool open = false; // inside a frame's block
    auto close = [&] {
        if (open)
            if (const auto score = block.score())
                frames.push_back(*score);
        open = false;
        block.values.clear();
    };
    for (QByteArrayView line : QByteArray(text.toByteArray()).split('\n')) {
        line = line.trimmed();
        if (const auto head = frame_line(line)) {
            close();
            block.frame = head->first;
            block.seconds = head->second;
            open = true;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (open && equals > 0)
            block.values[line.first(equals).toByteArray()] = line.sliced(equals + 1).toByteArray();
    }
    close();
    return frames;
}

QString unusable_reason(const FrameScore& f) {
    if (f.brightness < DARKEST)
        return QStringLiteral("画面过暗");
    if (f.brightness > BRIGHTEST)
        return QStringLiteral("画面过亮");
    if (f.high - f.low < FLATTEST)
        return QStringLiteral("画面缺少层次");
    if (!f.blur || *f.blur > BLURRIEST)
        return QStringLiteral("画面模糊");
    return {};
}

bool usable(const FrameScore& frame) {
    return unusable_reason(frame).isEmpty();
}

double merit(const FrameScore& f) {
    if (!usable(f))
        return 0.0;
    const double sharp = clamp01((BLURRIEST - *f.blur) / (BLURRIEST - SHARP_EDGE));
    const double contrast = clamp01((f.high - f.low) / 120.0);
    const double exposure = clamp01(1.0 - std::abs(f.brightness - 125.0) / 90.0);
    const double colour = clamp01(f.saturation / 60.0);
    const double score = 0.4 * sharp + 0.25 * contrast + 0.2 * exposure + 0.15 * colour;
    return f.scene > CUT_SCORE ? score * 0.5 : score;
}

std::vector<Candidate> choose(std::vector<Candidate> pool, int count, double gap) {
    std::stable_sort(pool.begin(), pool.end(),
                     [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
    std::vector<Candidate> chosen;
    std::vector<Candidate> crowded;
    for (Candidate& c : pool) {
        if (int(chosen.size()) >= count)
            break;
        const bool near = std::any_of(chosen.begin(), chosen.end(), [&](const Candidate& kept) {
            return kept.episode == c.episode && std::abs(kept.seconds - c.seconds) < gap;
        });
        if (near)
            crowded.push_back(std::move(c));
        else
            chosen.push_back(std::move(c));
    }
    for (Candidate& c : crowded) {
        if (int(chosen.size()) >= count)
            break;
        chosen.push_back(std::move(c));
    }
    std::stable_sort(chosen.begin(), chosen.end(),
                     [](const Candidate& a, const Candidate& b) { return a.merit > b.merit; });
    return chosen;
}

} // namespace covers

#include "app/covers/candidate_branch.h"

#include "app/media/filter_graph.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/runtime.h"

#include <QDir>
#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

namespace covers {
namespace {

// Samples a second at most, and about how many an episode gives at most (four samples make one
// kept frame).
constexpr double MOST_SAMPLES_PER_SECOND = 2.0;
constexpr double SAMPLES_PER_EPISODE = 96.0;
constexpr int SAMPLES_PER_FRAME = 4;
// A source of unknown length is sampled over this much of it at most.
constexpr double UNKNOWN_LENGTH_READ = 600.0;

// Whether each FFmpeg program has the filters, learnt once (a listing that failed is asked again).
struct FilterSupport {
    std::mutex lock;
    std::map<QString, bool> known;
};

// None when the listing could not be read.
std::optional<bool> lists_filters(const QString& ffmpeg) {
    const media::ToolRun run =
        media::run_tool(ffmpeg, {"-hide_banner", "-filters"}, media::timeouts().presence);
    if (!run.ok())
        return std::nullopt;
    const QString listing = QString::fromUtf8(run.out);
    for (const char* name : {"thumbnail", "scdet", "signalstats", "blurdetect", "metadata", "fps", "trim"})
        if (!listing.contains(QStringLiteral(" %1 ").arg(QLatin1String(name))))
            return false;
    return true;
}

QString decimal(double value) {
    return QString::number(value, 'g', 6);
}

} // namespace

QString scores_file(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral("scores.txt"));
}

QString frame_file(const QString& folder, int frame) {
    return QDir(folder).filePath(QStringLiteral("%1.jpg").arg(frame + 1, 3, 10, QLatin1Char('0')));
}

CandidateBranch candidate_branch(const QString& folder, double seconds, double end) {
    const double rate = seconds > 0 ? std::min(MOST_SAMPLES_PER_SECOND, SAMPLES_PER_EPISODE / seconds) : 1.0;
    const double stop = end > 0 ? end : seconds > 0 ? 0.0 : UNKNOWN_LENGTH_READ;
    QStringList chain;
    if (stop > 0)
        chain << QStringLiteral("trim=end=%1").arg(decimal(stop));
    // The frames the thumbnail filter holds are the source's; everything after it works on the
    // few it keeps: measured at a short side of 540 (a quarter of the pixels of the images, and
    // the same size whatever the source's, so that sharpness compares), written at 1080 (a
    // poster's width). Both copies see the same frames in the same order.
    chain << QStringLiteral("fps=%1").arg(decimal(rate)) << QStringLiteral("scdet=threshold=100")
          << QStringLiteral("thumbnail=n=%1").arg(SAMPLES_PER_FRAME) << QStringLiteral("split[cm][co]");
    const QStringList measured{
        QStringLiteral("[cm]scale=w='if(gte(iw,ih),-2,540)':h='if(gte(iw,ih),540,-2)':flags=bilinear"),
        QStringLiteral("format=yuv420p"),
        QStringLiteral("signalstats"),
        QStringLiteral("blurdetect"),
        QStringLiteral("metadata=mode=print:file=") + media::filter_value(scores_file(folder)),
        QStringLiteral("nullsink")};
    CandidateBranch branch;
    branch.graph = QStringLiteral("[0:v]") + chain.join(QLatin1Char(',')) + QLatin1Char(';') +
                   measured.join(QLatin1Char(',')) +
                   QStringLiteral(";[co]scale=w='if(gte(iw,ih),-2,1080)':h='if(gte(iw,ih),1080,-2)'[vcand]");
    // The image sequence's pattern: a "%" of the folder's own name is written twice.
    QString pattern = folder;
    pattern.replace(QLatin1Char('%'), QStringLiteral("%%"));
    branch.outputs = {"-map",
                      "[vcand]",
                      "-fps_mode",
                      "passthrough",
                      "-q:v",
                      "2",
                      media::file_arg(QDir(pattern).filePath(QStringLiteral("%03d.jpg")))};
    return branch;
}

bool branch_supported() {
    FilterSupport& support = core::runtime().part<FilterSupport>();
    const QString ffmpeg = media::ffmpeg_bin();
    {
        std::lock_guard guard(support.lock);
        if (const auto found = support.known.find(ffmpeg); found != support.known.end())
            return found->second;
    }
    const std::optional<bool> supported = lists_filters(ffmpeg);
    if (!supported)
        return false;
    std::lock_guard guard(support.lock);
    support.known[ffmpeg] = *supported;
    return *supported;
}

} // namespace covers

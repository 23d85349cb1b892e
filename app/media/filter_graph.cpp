#include "app/media/filter_graph.h"

namespace media {
namespace {

// The picture up to its delivered form, from the first input's video: the chain, then the
// watermark over it.
QString picture(const TranscodeFilters& filters) {
    const QString chain = filters.video.isEmpty() ? QString() : filters.video + QLatin1Char(',');
    if (filters.watermark_position.isEmpty())
        return QStringLiteral("[0:v]") + chain;
    return QStringLiteral("[0:v]%1null[bg];[bg][1:v]overlay=%2,").arg(chain, filters.watermark_position);
}

QStringList complex_threads(const TranscodeFilters& filters) {
    if (filters.threads <= 0)
        return {};
    return {"-filter_complex_threads", QString::number(filters.threads)};
}

QStringList branched(const TranscodeFilters& filters) {
    QStringList graph;
    graph << QStringLiteral("%1split[vout][vqc];[vqc]%2").arg(picture(filters), filters.picture_branch);
    if (filters.source_audio) {
        const QString sound =
            filters.audio.isEmpty() ? QString() : filters.audio + QStringLiteral(",aresample=48000,");
        graph << QStringLiteral("[0:a]%1asplit[aout][aqc];[aqc]%2").arg(sound, filters.sound_branch);
    }
    QStringList args = complex_threads(filters);
    args << "-filter_complex" << graph.join(QLatin1Char(';')) << "-map"
         << "[vout]";
    if (filters.source_audio)
        args << "-map"
             << "[aout]";
    return args;
}

} // namespace

QStringList filter_args(const TranscodeFilters& filters) {
    if (filters.branched())
        return branched(filters);
    QStringList args;
    if (!filters.watermark_position.isEmpty()) {
        QString graph = picture(filters);
        graph.chop(1); // the watermark's overlay is the graph's unnamed output
        args << complex_threads(filters) << "-filter_complex" << graph;
    } else if (!filters.video.isEmpty()) {
        args << "-vf" << filters.video;
    }
    if (!filters.audio.isEmpty())
        args << "-af" << filters.audio << "-ar"
             << "48000";
    return args;
}

} // namespace media

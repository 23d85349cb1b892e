#include "app/media/filter_graph.h"

namespace media {
namespace {

// The picture up to its delivered form, from the first input's video: the chain, then the
// watermark over it.
QString picture(const TranscodeFilters& filters) {
    QString chain;
    for (const QString& part : {filters.source_picture, filters.video})
        if (!part.isEmpty())
            chain += part + QLatin1Char(',');
    const QString burn = filters.burn.isEmpty() ? QString() : filters.burn + QLatin1Char(',');
    if (filters.watermark_position.isEmpty())
        return QStringLiteral("[0:v]") + chain + burn;
    return QStringLiteral("[0:v]%1null[bg];[bg][1:v]overlay=%2,%3")
        .arg(chain, filters.watermark_position, burn);
}

// The picture's filters as one simple chain (no watermark, no branches).
QString simple_chain(const TranscodeFilters& filters) {
    QStringList chain;
    for (const QString& part : {filters.source_picture, filters.video, filters.burn})
        if (!part.isEmpty())
            chain << part;
    return chain.join(QLatin1Char(','));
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

QString filter_value(const QString& text) {
    QString plain;
    plain.reserve(text.size());
    for (const QChar c : text) {
        const QChar::Category category = c.category();
        const bool breaks = category == QChar::Other_Control || category == QChar::Separator_Line ||
                            category == QChar::Separator_Paragraph;
        plain.append(breaks ? QLatin1Char(' ') : c);
    }
    // First reading (the filter's options): inside quotes everything is text; a quote itself is
    // closed, given escaped, and reopened.
    const QString quoted =
        QLatin1Char('\'') + plain.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
    // Second reading (the graph): every character the graph parser would take is escaped.
    QString escaped;
    escaped.reserve(quoted.size() * 2);
    for (const QChar c : quoted) {
        if (QStringLiteral("\\'[],;").contains(c))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

namespace {

// The delivery's own filters.
QStringList delivery_filter_args(const TranscodeFilters& filters) {
    if (filters.branched())
        return branched(filters);
    QStringList args;
    if (!filters.watermark_position.isEmpty()) {
        QString graph = picture(filters);
        graph.chop(1); // the watermark's overlay is the graph's unnamed output
        args << complex_threads(filters) << "-filter_complex" << graph;
    } else if (const QString chain = simple_chain(filters); !chain.isEmpty()) {
        args << "-vf" << chain;
    }
    if (!filters.audio.isEmpty())
        args << "-af" << filters.audio << "-ar"
             << "48000";
    return args;
}

} // namespace

QStringList filter_args(const TranscodeFilters& filters) {
    QStringList args = delivery_filter_args(filters);
    for (const QString& graph : filters.side_graphs)
        args << "-filter_complex" << graph;
    return args;
}

} // namespace media

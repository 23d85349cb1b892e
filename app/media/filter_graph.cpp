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

// "[in]split=3[x0][x1][x2]" (a pass-through for one output): one stream to `count` labels.
QString fan_out(const QString& input, const char* filter, const char* null_filter, const QString& prefix,
                int count) {
    QString labels;
    for (int i = 0; i < count; ++i)
        labels += QStringLiteral("[%1%2]").arg(prefix).arg(i);
    if (count == 1)
        return input + QLatin1String(null_filter) + labels;
    return input + QLatin1String(filter) + QLatin1Char('=') + QString::number(count) + labels;
}

// One delivered picture: from its share of the decoded picture through its chain and watermark to
// its label.
struct Chain {
    QString video;
    QString watermark_position;
    QString label;
    QString after; // over the picture after the watermark (the burned subtitle); may be empty
};

QStringList split_pictures(const std::vector<Chain>& chains) {
    QStringList graph{
        fan_out(QStringLiteral("[0:v]"), "split", "null", QStringLiteral("vin"), int(chains.size()))};
    int marks = 0;
    for (const Chain& chain : chains)
        marks += chain.watermark_position.isEmpty() ? 0 : 1;
    if (marks > 0)
        graph << fan_out(QStringLiteral("[1:v]"), "split", "null", QStringLiteral("wm"), marks);
    int mark = 0;
    for (size_t i = 0; i < chains.size(); ++i) {
        const Chain& c = chains[i];
        const QString in = QStringLiteral("[vin%1]").arg(i);
        const QString after = c.after.isEmpty() ? QString() : QLatin1Char(',') + c.after;
        if (c.watermark_position.isEmpty()) {
            // Put together piece by piece: a chain's text (a filing number) is never read as a marker.
            graph << in + (c.video.isEmpty() ? QStringLiteral("null") : c.video) + after + QLatin1Char('[') +
                         c.label + QLatin1Char(']');
            continue;
        }
        const QString chain = c.video.isEmpty() ? QString() : c.video + QLatin1Char(',');
        const QString bg = QStringLiteral("[bg%1]").arg(i);
        graph << in + chain + QStringLiteral("null") + bg + QStringLiteral(";") + bg +
                     QStringLiteral("[wm%1]overlay=").arg(mark++) + c.watermark_position + after +
                     QLatin1Char('[') + c.label + QLatin1Char(']');
    }
    return graph;
}

// The master's picture and sound and every split's from one decode; the branches (which see the
// master's) only beside the master.
QStringList split(const TranscodeFilters& filters) {
    const bool branches = filters.master && filters.branched();
    std::vector<Chain> chains;
    QStringList sounds;
    if (filters.master) {
        QStringList video;
        for (const QString& part : {filters.source_picture, filters.video})
            if (!part.isEmpty())
                video << part;
        chains.push_back({video.join(QLatin1Char(',')), filters.watermark_position,
                          branches ? QStringLiteral("vmain") : QStringLiteral("vout"), filters.burn});
        sounds << (branches ? QStringLiteral("amain") : QStringLiteral("aout"));
    }
    // A split with branches goes through a split of its own: [sN] to its label and the branch.
    for (qsizetype n = 0; n < qsizetype(filters.splits.size()); ++n) {
        const SplitOutput& output = filters.splits[size_t(n)];
        chains.push_back(
            {output.video, output.watermark_position,
             output.picture_branch.isEmpty() ? output.video_label : QStringLiteral("vs%1").arg(n),
             QString()});
        sounds << (output.sound_branch.isEmpty() ? output.audio_label : QStringLiteral("as%1").arg(n));
    }
    QStringList graph = split_pictures(chains);
    if (branches)
        graph << QStringLiteral("[vmain]split[vout][vqc];[vqc]%1").arg(filters.picture_branch);
    for (qsizetype n = 0; n < qsizetype(filters.splits.size()); ++n)
        if (const SplitOutput& output = filters.splits[size_t(n)]; !output.picture_branch.isEmpty())
            graph << QStringLiteral("[vs%1]split[%2][vq%1];[vq%1]").arg(n).arg(output.video_label) +
                         output.picture_branch;
    if (filters.source_audio) {
        const QString sound =
            filters.audio.isEmpty() ? QString() : filters.audio + QStringLiteral(",aresample=48000,");
        QString fan = fan_out(QStringLiteral("[0:a]") + sound, "asplit", "anull", QStringLiteral("ain"),
                              int(sounds.size()));
        for (qsizetype i = 0; i < sounds.size(); ++i)
            fan.replace(QStringLiteral("[ain%1]").arg(i), QStringLiteral("[%1]").arg(sounds[i]));
        graph << fan;
        if (branches)
            graph << QStringLiteral("[amain]asplit[aout][aqc];[aqc]%1").arg(filters.sound_branch);
        for (qsizetype n = 0; n < qsizetype(filters.splits.size()); ++n)
            if (const SplitOutput& output = filters.splits[size_t(n)]; !output.sound_branch.isEmpty())
                graph << QStringLiteral("[as%1]asplit[%2][aq%1];[aq%1]").arg(n).arg(output.audio_label) +
                             output.sound_branch;
    }
    QStringList args = complex_threads(filters);
    args << "-filter_complex" << graph.join(QLatin1Char(';'));
    if (filters.master) {
        args << "-map"
             << "[vout]";
        if (filters.source_audio)
            args << "-map"
                 << "[aout]";
    }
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
    if (!filters.splits.empty())
        return split(filters);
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
    // Side graphs feed side outputs of the master delivery; without it they would be left unmapped.
    if (filters.master)
        for (const QString& graph : filters.side_graphs)
            args << "-filter_complex" << graph;
    return args;
}

} // namespace media

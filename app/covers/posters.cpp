#include "app/covers/posters.h"

#include "app/covers/image_facts.h"
#include "app/covers/scratch.h"
#include "app/media/filter_graph.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/platform/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace covers {
namespace {

constexpr int MOST_LINES = 3;
// Font sizes as shares of the width: the largest, the smallest that still reads at thumbnail
// size (a quarter of the width shows it at about 18 pixels), and the smallest at all.
constexpr double LARGEST = 0.11;
constexpr double READABLE = 1.0 / 15.0;
constexpr double SMALLEST = 1.0 / 24.0;
constexpr double LINE_SPACING = 1.25;
// A cut that keeps at least this share of the picture fills the poster; a narrower keep fits
// the picture whole over a blurred copy.
constexpr double LEAST_KEPT = 0.74;

double char_em(QChar c) {
    if (c.isSpace())
        return 0.3;
    if (c.isLowSurrogate())
        return 0.0;
    const ushort u = c.unicode();
    const bool wide = (u >= 0x1100 && u <= 0x115F) || (u >= 0x2E80 && u <= 0xA4CF) ||
                      (u >= 0xAC00 && u <= 0xD7A3) || (u >= 0xF900 && u <= 0xFAFF) ||
                      (u >= 0xFE30 && u <= 0xFE4F) || (u >= 0xFF00 && u <= 0xFF60) ||
                      (u >= 0xFFE0 && u <= 0xFFE6) || c.isHighSurrogate();
    return wide ? 1.0 : 0.6;
}

bool wide(QChar c) {
    return char_em(c) >= 1.0;
}

// Where a line may break: before position i (1 … size-1) when a blank is at i or i-1, or either
// side is a wide character; anywhere when the text has no such place.
std::vector<qsizetype> break_points(const QString& text) {
    std::vector<qsizetype> points;
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (text[i].isLowSurrogate())
            continue;
        if (text[i].isSpace() || text[i - 1].isSpace() || wide(text[i]) || wide(text[i - 1]))
            points.push_back(i);
    }
    if (points.empty())
        for (qsizetype i = 1; i < text.size(); ++i)
            if (!text[i].isLowSurrogate())
                points.push_back(i);
    return points;
}

QStringList split_at(const QString& text, const std::vector<qsizetype>& cuts) {
    QStringList lines;
    qsizetype from = 0;
    for (const qsizetype cut : cuts) {
        lines << text.mid(from, cut - from).trimmed();
        from = cut;
    }
    lines << text.mid(from).trimmed();
    return lines;
}

double widest(const QStringList& lines) {
    double most = 0.0;
    for (const QString& line : lines)
        most = std::max(most, em_width(line));
    return most;
}

// The split of `text` into `count` lines whose widest line is narrowest.
QStringList balanced(const QString& text, int count) {
    if (count <= 1)
        return {text};
    const std::vector<qsizetype> points = break_points(text);
    QStringList best{text};
    double best_width = em_width(text);
    for (size_t a = 0; a < points.size(); ++a) {
        if (count == 2) {
            const QStringList lines = split_at(text, {points[a]});
            if (const double w = widest(lines); w < best_width)
                best = lines, best_width = w;
            continue;
        }
        for (size_t b = a + 1; b < points.size(); ++b) {
            const QStringList lines = split_at(text, {points[a], points[b]});
            if (const double w = widest(lines); w < best_width)
                best = lines, best_width = w;
        }
    }
    return best;
}

QString picture_chain(const PosterSize& size, double cover_aspect) {
    const double poster_aspect = double(size.width) / size.height;
    const double kept = cover_aspect > 0
                            ? std::min(cover_aspect, poster_aspect) / std::max(cover_aspect, poster_aspect)
                            : 1.0;
    const QString fill = QStringLiteral("scale=%1:%2:force_original_aspect_ratio=increase,crop=%1:%2")
                             .arg(size.width)
                             .arg(size.height);
    if (kept >= LEAST_KEPT)
        return QStringLiteral("[0:v]") + fill + QStringLiteral(",setsar=1");
    return QStringLiteral("[0:v]split[a][b];[a]%1,boxblur=20:2,eq=brightness=-0.12[bg];"
                          "[b]scale=%2:%3:force_original_aspect_ratio=decrease[fg];"
                          "[bg][fg]overlay=(W-w)/2:(H-h)/2,setsar=1")
        .arg(fill)
        .arg(size.width)
        .arg(size.height);
}

// Darker towards the bottom, from a little above the title: thin bands laid over each other.
QString shade(const PosterSize& size, int from) {
    constexpr int BANDS = 12;
    QStringList bands;
    const int step = std::max(1, (size.height - from) / BANDS);
    for (int i = 0; i < BANDS; ++i)
        bands << QStringLiteral("drawbox=x=0:y=%1:w=iw:h=ih:color=black@0.06:t=fill").arg(from + i * step);
    return bands.join(QLatin1Char(','));
}

} // namespace

const std::vector<PosterSize>& poster_sizes() {
    // The platforms lay their buttons and captions over the lowest part of a 9:16 picture.
    static const std::vector<PosterSize> sizes{
        {QStringLiteral("poster_3x4.jpg"), 1080, 1440, 0.88},
        {QStringLiteral("poster_9x16.jpg"), 1080, 1920, 0.78},
    };
    return sizes;
}

double em_width(const QString& text) {
    double width = 0.0;
    for (const QChar c : text)
        width += char_em(c);
    return width;
}

TitleLayout title_layout(const QString& title, const PosterSize& size) {
    QString text = title.simplified();
    TitleLayout layout;
    if (text.isEmpty())
        return layout;
    const double usable = size.width * (1.0 - 2.0 * TITLE_MARGIN);
    auto fitting = [&](const QStringList& lines) {
        return std::min(size.width * LARGEST, usable / std::max(0.5, widest(lines)));
    };
    for (int count = 1; count <= MOST_LINES; ++count) {
        layout.lines = balanced(text, count);
        if (fitting(layout.lines) >= size.width * READABLE)
            break;
    }
    // Even three lines are too small to read: shorter, down to the smallest size at all. What
    // could never fit goes at once, the rest a character at a time.
    const double most_ems = MOST_LINES * usable / (size.width * SMALLEST) - 1.0;
    if (em_width(text) > most_ems) {
        while (em_width(text) > most_ems && text.size() > 1)
            text.chop(text.back().isLowSurrogate() ? 2 : 1);
        text = text.trimmed() + QStringLiteral("…");
        layout.lines = balanced(text, MOST_LINES);
    }
    while (fitting(layout.lines) < size.width * SMALLEST && text.size() > 1) {
        text.chop(text.endsWith(QStringLiteral("…")) ? 2 : 1);
        if (text.size() > 0 && text.back().isHighSurrogate())
            text.chop(1);
        text = text.trimmed() + QStringLiteral("…");
        layout.lines = balanced(text, MOST_LINES);
    }
    layout.font_size = int(std::floor(fitting(layout.lines)));
    layout.line_height = int(std::round(layout.font_size * LINE_SPACING));
    layout.top =
        int(std::round(size.height * size.title_bottom)) - layout.line_height * int(layout.lines.size());
    return layout;
}

QString poster_graph(const QString& title, const QString& font, const PosterSize& size, double cover_aspect) {
    QString graph = picture_chain(size, cover_aspect);
    const TitleLayout layout = title_layout(title, size);
    if (layout.lines.isEmpty() || font.isEmpty())
        return graph;
    graph += QLatin1Char(',') + shade(size, std::max(0, layout.top - layout.line_height));
    const int border = std::max(2, layout.font_size / 22);
    for (int i = 0; i < layout.lines.size(); ++i)
        graph += QStringLiteral(",drawtext=fontfile=%1:text=%2:expansion=none:fontsize=%3:fontcolor=white:"
                                "borderw=%4:bordercolor=black@0.6:x=(w-text_w)/2:y=%5")
                     .arg(media::filter_value(font), media::filter_value(layout.lines[i]))
                     .arg(layout.font_size)
                     .arg(border)
                     .arg(layout.top + i * layout.line_height);
    return graph;
}

QStringList poster_files(const QString& out) {
    QStringList files;
    for (const PosterSize& size : poster_sizes())
        files << QDir(out).filePath(size.file);
    return files;
}

bool posters_current(const QString& cover, const QString& out) {
    const QFileInfo source(cover);
    if (!source.isFile())
        return false;
    for (const QString& file : poster_files(out)) {
        const QFileInfo poster(file);
        if (!poster.isFile() || poster.size() == 0 || poster.lastModified() < source.lastModified())
            return false;
    }
    return true;
}

QString make_posters(const QString& cover, const QString& title, const QString& out, const QString& font) {
    const ImageSize picture = image_size(cover);
    const double width = picture.width, height = picture.height;
    if (!(width > 0 && height > 0))
        return QStringLiteral("封面图片无法读取：%1").arg(QDir::toNativeSeparators(cover));
    // The sizes are made at once: each run is mostly FFmpeg's start and one picture's work, and
    // they come at the end of a run, where nothing else is left to wait for.
    struct Made {
        PosterSize size;
        QString part;
        std::future<media::ToolRun> run;
    };
    std::vector<Made> made;
    for (const PosterSize& size : poster_sizes()) {
        QStringList args{"-y", "-v", "error"};
        args << media::one_picture_input(cover) << media::ONE_PICTURE_FILTER_THREADS << "-filter_complex"
             << poster_graph(title, font, size, width / height) << "-frames:v"
             << "1"
             << "-q:v"
             << "2";
        const QString part = scratch_path(out, QStringLiteral(".jpg"));
        args << media::file_arg(part);
        made.push_back({size, part, std::async(std::launch::async, [args] {
                            return media::run_tool(media::ffmpeg_bin(), args, media::timeouts().cover);
                        })});
    }
    QString error;
    for (Made& poster : made) {
        const bool ok = poster.run.get().ok();
        if (!ok || !error.isEmpty()) {
            platform::remove_file(poster.part);
            if (error.isEmpty())
                error = QStringLiteral("无法生成海报 %1").arg(poster.size.file);
            continue;
        }
        if (const QString moved = put_in_place(poster.part, QDir(out).filePath(poster.size.file));
            !moved.isEmpty())
            error = QStringLiteral("无法保存海报 %1：%2").arg(poster.size.file, moved);
    }
    return error;
}

} // namespace covers

#include "app/covers/contact_sheet.h"

#include "app/media/filter_graph.h"
#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/platform/native_path.h"

#include <QFileInfo>
#include <algorithm>

namespace covers {
namespace {

constexpr int CELL_WIDTH = 216;
constexpr int CELL_HEIGHT = 384;
constexpr int PER_ROW = 4;

QString cell(int index, const QString& font) {
    QString chain = QStringLiteral("[%1:v]scale=%2:%3:force_original_aspect_ratio=decrease,"
                                   "pad=%2:%3:(ow-iw)/2:(oh-ih)/2")
                        .arg(index)
                        .arg(CELL_WIDTH)
                        .arg(CELL_HEIGHT);
    if (!font.isEmpty())
        chain += QStringLiteral(",drawtext=fontfile=%1:text=%2:expansion=none:fontsize=30:fontcolor=white:"
                                "borderw=3:bordercolor=black:x=10:y=8")
                     .arg(media::filter_value(font),
                          media::filter_value(QStringLiteral("%1").arg(index + 1, 2, 10, QLatin1Char('0'))));
    return chain;
}

} // namespace

QString contact_sheet_graph(int images, const QString& font) {
    if (images == 1)
        return cell(0, font);
    QStringList parts;
    QString inputs;
    QStringList layout;
    for (int i = 0; i < images; ++i) {
        parts << cell(i, font) + QStringLiteral("[c%1]").arg(i);
        inputs += QStringLiteral("[c%1]").arg(i);
        layout << QStringLiteral("%1_%2").arg((i % PER_ROW) * CELL_WIDTH).arg((i / PER_ROW) * CELL_HEIGHT);
    }
    parts << inputs +
                 QStringLiteral("xstack=inputs=%1:layout=%2:fill=black").arg(images).arg(layout.join('|'));
    return parts.join(QLatin1Char(';'));
}

bool write_contact_sheet(const QStringList& images, const QString& destination, const QString& font) {
    if (images.isEmpty())
        return false;
    QStringList args{"-y", "-v", "error"};
    // The candidates are 1080 on their short side: decoded at a quarter of that (the JPEG decoder
    // scales while it decodes), each is still larger than its cell, and the sheet costs a third less.
    for (const QString& image : images)
        args << "-lowres" << "2" << media::one_picture_input(image);
    args << media::ONE_PICTURE_FILTER_THREADS << "-filter_complex"
         << contact_sheet_graph(int(images.size()), font) << "-frames:v"
         << "1"
         << "-q:v"
         << "3" << media::file_arg(destination);
    const media::ToolRun run = media::run_tool(media::ffmpeg_bin(), args, media::timeouts().cover);
    if (run.ok() && QFileInfo(destination).size() > 0)
        return true;
    platform::remove_file(destination);
    return false;
}

} // namespace covers

#include "app/covers/image_facts.h"

#include "app/media/probe.h"
#include "app/media/tool_run.h"
#include "app/numbers.h"
#include "app/platform/native_path.h"

#include <QFileInfo>

namespace covers {

ImageSize image_size(const QString& path) {
    const media::MediaMap facts = media::probe_media(path);
    ImageSize size;
    auto whole = [&facts](const char* key) {
        const auto found = facts.find(key);
        return found != facts.end() && found->is_number_integer() ? int(found->get<qint64>()) : 0;
    };
    size.width = whole("width");
    size.height = whole("height");
    if (const auto codec = facts.find("video_codec"); codec != facts.end() && codec->is_string())
        size.codec = QString::fromStdString(codec->get<std::string>());
    return size;
}

bool write_jpeg(const QString& source, const QString& destination, double seconds, int longest) {
    QStringList args{"-y", "-v", "error"};
    if (seconds >= 0)
        args << "-ss" << numbers::shortest_decimal(seconds);
    args << "-i" << media::file_arg(source) << "-frames:v"
         << "1";
    if (longest > 0)
        args << "-vf"
             << QStringLiteral("scale=w='min(iw,%1)':h='min(ih,%1)':force_original_aspect_ratio=decrease")
                    .arg(longest);
    args << "-q:v"
         << "2" << media::file_arg(destination);
    const media::ToolRun run = media::run_tool(media::ffmpeg_bin(), args, media::timeouts().cover);
    if (run.ok() && QFileInfo(destination).size() > 0)
        return true;
    platform::remove_file(destination);
    return false;
}

} // namespace covers

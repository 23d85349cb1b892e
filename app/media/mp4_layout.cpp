#include "app/media/mp4_layout.h"

#include "app/platform/native_path.h"

#include <QFile>
#include <algorithm>
#include <functional>
#include <optional>

namespace media {
namespace {

// No real index comes near this; a larger one is not read into memory.
constexpr qint64 MAX_INDEX_BYTES = 64 * 1024 * 1024;
constexpr int MAX_TOP_BOXES = 100000;

using ReadAt = std::function<QByteArray(qint64 offset, qint64 length)>;

quint32 be32(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint64 be64(const char* p) {
    return (quint64(be32(p)) << 32) | be32(p + 4);
}

struct Box {
    QByteArray type;
    qint64 start = 0;   // where the box begins
    qint64 payload = 0; // where its content begins
    qint64 end = 0;     // one past its last byte
};

// The box at `at` of a region that ends at `limit`, given its first 16 bytes (fewer near the
// end); none when its header or size does not fit.
std::optional<Box> box_at(const QByteArray& head, qint64 at, qint64 limit) {
    if (head.size() < 8)
        return std::nullopt;
    Box box{head.mid(4, 4), at, at + 8, 0};
    const quint32 size = be32(head.constData());
    quint64 length = size;
    if (size == 1) {
        if (head.size() < 16)
            return std::nullopt;
        length = be64(head.constData() + 8);
        box.payload = at + 16;
    } else if (size == 0) {
        length = quint64(limit - at); // to the end
    }
    if (length < quint64(box.payload - at) || length > quint64(limit - at))
        return std::nullopt;
    box.end = at + qint64(length);
    return box;
}

// The boxes directly inside bytes[from, to).
std::vector<Box> children(const QByteArray& bytes, qint64 from, qint64 to) {
    std::vector<Box> out;
    for (qint64 at = from; at + 8 <= to;) {
        const auto box = box_at(bytes.mid(at, 16), at, to);
        if (!box)
            break;
        out.push_back(*box);
        at = box->end;
    }
    return out;
}

const Box* find(const std::vector<Box>& boxes, const char* type) {
    for (const Box& b : boxes)
        if (b.type == type)
            return &b;
    return nullptr;
}

double movie_duration(const QByteArray& index, const Box& mvhd) {
    const char* p = index.constData() + mvhd.payload;
    const qint64 size = mvhd.end - mvhd.payload;
    if (size < 20)
        return 0.0;
    const bool wide = p[0] == 1;
    if (wide && size < 32)
        return 0.0;
    const quint32 timescale = be32(p + (wide ? 20 : 12));
    const quint64 duration = wide ? be64(p + 24) : be32(p + 16);
    if (timescale == 0)
        return 0.0;
    // To the microsecond first, rounded half up, so that the seconds are the very figure FFprobe
    // would print. Whole seconds and the rest apart, so that nothing overflows 64 bits.
    const quint64 whole = duration / timescale;
    if (whole > quint64(1) << 40)
        return 0.0; // tens of thousands of years: no real movie
    const quint64 micros = whole * 1000000u + ((duration % timescale) * 1000000u + timescale / 2) / timescale;
    return double(micros) / 1e6;
}

quint16 be16(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return quint16((u[0] << 8) | u[1]);
}

// The first box of `type` inside `parent` of `index`, or none.
std::optional<Box> child(const QByteArray& index, const Box& parent, const char* type, qint64 skip = 0) {
    const auto inside = children(index, parent.payload + skip, parent.end);
    const Box* found = find(inside, type);
    return found ? std::optional(*found) : std::nullopt;
}

// FFmpeg's name for a sample entry's codec; an MPEG-4 audio entry is told by its decoder
// configuration's object type.
QString codec_name(const QByteArray& fourcc, int object_type) {
    static const std::pair<const char*, const char*> names[] = {
        {"avc1", "h264"}, {"avc3", "h264"}, {"hvc1", "hevc"},  {"hev1", "hevc"},
        {"av01", "av1"},  {"vp09", "vp9"},  {"mp4v", "mpeg4"}, {"ac-3", "ac3"},
        {"ec-3", "eac3"}, {"Opus", "opus"}, {"fLaC", "flac"},  {".mp3", "mp3"}};
    if (fourcc == "mp4a") {
        if (object_type == 0x40 || (object_type >= 0x66 && object_type <= 0x68))
            return QStringLiteral("aac");
        if (object_type == 0x69 || object_type == 0x6B)
            return QStringLiteral("mp3");
    }
    for (const auto& [entry, name] : names)
        if (fourcc == entry)
            return QString::fromLatin1(name);
    return QString::fromLatin1(fourcc);
}

// A descriptor's length: up to four bytes of seven bits each.
std::optional<qint64> descriptor_length(const QByteArray& bytes, qint64& at, qint64 end) {
    qint64 length = 0;
    for (int i = 0; i < 4 && at < end; ++i) {
        const auto byte = quint8(bytes[at++]);
        length = (length << 7) | (byte & 0x7F);
        if (!(byte & 0x80))
            return length;
    }
    return std::nullopt;
}

// What an MPEG-4 audio entry's decoder configuration (esds) says: the object type, and for AAC
// the channels and sample rate of its own configuration (the sample entry's channel count is a
// fixed 2 in MP4 files, whatever the sound has).
struct AudioConfig {
    int object_type = 0;
    int channels = 0;
    int sample_rate = 0;
};

// channels and rate from an AAC AudioSpecificConfig: 5 bits of object type (31: 6 more), 4 bits
// of rate index (15: 24 bits of rate), 4 bits of channel configuration.
void read_aac_config(const QByteArray& bytes, qint64 at, qint64 end, AudioConfig& config) {
    quint64 bits = 0;
    int have = 0;
    for (qint64 i = at; i < end && have <= 56; ++i, have += 8)
        bits |= quint64(quint8(bytes[i])) << (56 - have);
    int used = 0;
    auto take = [&](int n) {
        const auto value = int((bits << used) >> (64 - n));
        used += n;
        return used <= have ? value : -1;
    };
    if (take(5) == 31)
        take(6);
    static const int rates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                22050, 16000, 12000, 11025, 8000,  7350};
    const int index = take(4);
    const int rate = index == 15 ? take(24) : (index >= 0 && index < 13 ? rates[index] : 0);
    const int layout = take(4);
    if (layout < 0)
        return;
    config.sample_rate = rate;
    config.channels = layout == 7 ? 8 : (layout >= 1 && layout <= 6 ? layout : 0);
}

AudioConfig audio_config(const QByteArray& index, const Box& esds) {
    AudioConfig config;
    qint64 at = esds.payload + 4; // version and flags
    const qint64 end = esds.end;
    if (at >= end || quint8(index[at++]) != 0x03 || !descriptor_length(index, at, end))
        return config;
    if (at + 3 > end)
        return config;
    const auto flags = quint8(index[at + 2]);
    at += 3;
    if (flags & 0x80)
        at += 2; // the stream it depends on
    if (flags & 0x40 && at < end)
        at += 1 + quint8(index[at]); // a URL
    if (flags & 0x20)
        at += 2; // the clock reference stream
    if (at >= end || quint8(index[at++]) != 0x04 || !descriptor_length(index, at, end) || at >= end)
        return config;
    config.object_type = quint8(index[at]);
    at += 13; // the type, the stream type, the buffer size and two bit rates
    if (at >= end || quint8(index[at++]) != 0x05)
        return config;
    const auto length = descriptor_length(index, at, end);
    if (length && config.object_type == 0x40)
        read_aac_config(index, at, std::min(end, at + *length), config);
    return config;
}

// The average frame rate from the sample table's timing: samples over their total length.
double frame_rate(const QByteArray& index, const Box& stts, quint32 timescale) {
    if (stts.end - stts.payload < 8 || timescale == 0)
        return 0.0;
    const quint32 entries = be32(index.constData() + stts.payload + 4);
    if (entries > quint64(stts.end - stts.payload - 8) / 8)
        return 0.0;
    quint64 samples = 0;
    quint64 ticks = 0;
    for (quint32 i = 0; i < entries; ++i) {
        const char* entry = index.constData() + stts.payload + 8 + qint64(i) * 8;
        samples += be32(entry);
        ticks += quint64(be32(entry)) * be32(entry + 4);
    }
    return ticks > 0 ? double(samples) * timescale / double(ticks) : 0.0;
}

quint32 media_timescale(const QByteArray& index, const Box& mdhd) {
    const qint64 size = mdhd.end - mdhd.payload;
    const bool wide = size > 0 && index[mdhd.payload] == 1;
    const qint64 at = mdhd.payload + (wide ? 20 : 12);
    return at + 4 <= mdhd.end ? be32(index.constData() + at) : 0;
}

std::optional<Box> sample_table(const QByteArray& index, const Box& mdia) {
    const auto minf = child(index, mdia, "minf");
    return minf ? child(index, *minf, "stbl") : std::nullopt;
}

// The sample descriptions of a sample table (after the stsd's version, flags and count).
std::vector<Box> sample_entries(const QByteArray& index, const std::optional<Box>& stbl) {
    const auto stsd = stbl ? child(index, *stbl, "stsd") : std::nullopt;
    return stsd ? children(index, stsd->payload + 8, stsd->end) : std::vector<Box>();
}

// A track's first sample entry read for its kind (its handler and frame rate as track_entry read
// them); none when it does not read.
std::optional<Mp4Track> track_facts(const QByteArray& index, const Box& mdia, const Mp4TrackEntry& listed) {
    const QByteArray& handler = listed.handler;
    const auto stbl = sample_table(index, mdia);
    const auto entries = sample_entries(index, stbl);
    if (entries.empty())
        return std::nullopt;
    const Box& entry = entries.front();
    const char* p = index.constData() + entry.payload;
    const qint64 size = entry.end - entry.payload;
    Mp4Track track;
    if (handler == "vide") {
        if (size < 28)
            return std::nullopt;
        track.codec = codec_name(entry.type, 0);
        track.width = be16(p + 24);
        track.height = be16(p + 26);
        track.fps = listed.fps;
        return track;
    }
    if (size < 28)
        return std::nullopt;
    AudioConfig config;
    // The entry's own boxes follow its fields in its first version only.
    if (be16(p + 8) == 0)
        if (const auto esds = child(index, entry, "esds", 28))
            config = audio_config(index, *esds);
    track.codec = codec_name(entry.type, config.object_type);
    track.channels = config.channels > 0 ? config.channels : be16(p + 16);
    track.sample_rate = config.sample_rate > 0 ? config.sample_rate : int(be32(p + 24) >> 16);
    return track;
}

// A track's handler, first sample entry and, for a picture, frame rate.
Mp4TrackEntry track_entry(const QByteArray& index, const Box& mdia, const QByteArray& handler) {
    Mp4TrackEntry track{handler, {}, 0.0};
    const auto stbl = sample_table(index, mdia);
    const auto entries = sample_entries(index, stbl);
    if (!entries.empty())
        track.entry = entries.front().type;
    const auto mdhd = child(index, mdia, "mdhd");
    if (handler == "vide" && stbl && mdhd)
        if (const auto stts = child(index, *stbl, "stts"))
            track.fps = frame_rate(index, *stts, media_timescale(index, *mdhd));
    return track;
}

void read_index(const QByteArray& index, Mp4Layout& layout) {
    const auto boxes = children(index, 0, index.size());
    if (const Box* mvhd = find(boxes, "mvhd"))
        layout.duration = movie_duration(index, *mvhd);
    layout.fragmented = find(boxes, "mvex") != nullptr;
    for (const Box& b : boxes)
        if (b.type != "trak" && index.mid(b.start, b.end - b.start).contains("covr"))
            layout.cover_art = true; // a stray match only costs a tool run
    for (const Box& b : boxes) {
        if (b.type != "trak")
            continue;
        const auto mdia = child(index, b, "mdia");
        const auto hdlr = mdia ? child(index, *mdia, "hdlr") : std::nullopt;
        if (!hdlr || hdlr->end - hdlr->payload < 12) {
            layout.tracks.push_back({});
            continue;
        }
        const QByteArray handler = index.mid(hdlr->payload + 8, 4);
        layout.tracks.push_back(track_entry(index, *mdia, handler));
        std::optional<Mp4Track>* first = handler == "vide"   ? &layout.video
                                         : handler == "soun" ? &layout.audio
                                                             : nullptr;
        if (!first)
            continue;
        (handler == "vide" ? layout.has_video : layout.has_audio) = true;
        if (!*first)
            *first = track_facts(index, *mdia, layout.tracks.back());
    }
}

Mp4Layout layout_of(qint64 file_bytes, const ReadAt& read_at) {
    Mp4Layout layout;
    layout.file_bytes = file_bytes;
    std::optional<Box> ftyp, moov, mdat;
    int count = 0;
    for (qint64 at = 0; at < file_bytes; ++count) {
        const auto box = count < MAX_TOP_BOXES ? box_at(read_at(at, 16), at, file_bytes) : std::nullopt;
        if (!box) {
            layout.problem = QStringLiteral("文件结构不完整，可能被截断或损坏");
            return layout;
        }
        if (count == 0 && box->type == "ftyp")
            ftyp = box;
        else if (box->type == "moov" && !moov)
            moov = box;
        else if (box->type == "mdat" && !mdat)
            mdat = box;
        at = box->end;
    }
    if (!ftyp)
        layout.problem = QStringLiteral("文件不是有效的 MP4");
    else if (!moov)
        layout.problem = QStringLiteral("文件缺少索引（moov）");
    else if (moov->end - moov->payload > MAX_INDEX_BYTES)
        layout.problem = QStringLiteral("文件索引大得不合理");
    if (!layout.ok())
        return layout;
    read_index(read_at(moov->payload, moov->end - moov->payload), layout);
    if (!mdat || mdat->end - mdat->payload <= 0) {
        layout.problem = QStringLiteral("文件没有媒体数据");
        return layout;
    }
    layout.media_bytes = mdat->end - mdat->payload;
    layout.index_first = moov->start < mdat->start;
    return layout;
}

} // namespace

Mp4Layout read_mp4_layout(const QString& path) {
    QFile file;
    if (!platform::open_for_reading(file, path)) {
        Mp4Layout layout;
        layout.problem = QStringLiteral("无法读取文件");
        return layout;
    }
    return layout_of(file.size(), [&file](qint64 offset, qint64 length) {
        return file.seek(offset) ? file.read(length) : QByteArray();
    });
}

Mp4Layout mp4_layout_of(const QByteArray& bytes) {
    return layout_of(bytes.size(),
                     [&bytes](qint64 offset, qint64 length) { return bytes.mid(offset, length); });
}

} // namespace media

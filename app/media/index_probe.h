#pragma once

#include "app/media/mp4_layout.h"
#include "app/media/probe.h"

#include <optional>

// What a source's own MP4 or QuickTime index tells of it, in place of an FFprobe run per episode
// (a fifth of a second of processor time, most of it loading FFmpeg's libraries).
namespace media {

// The probe's answer from the index, or none when the index cannot vouch for what FFprobe would
// say: no whole index, fragments, a cover picture in its metadata, no movie length, or any track of a kind or
// codec not read here (FFmpeg decides a track's kind by its codec as much as by its handler, so only the
// common, unambiguous ones are taken: H.264/HEVC/AV1/VP9/MPEG-4 pictures, AAC/MP3/AC-3/E-AC-3/Opus/FLAC
// sound, timed-text subtitles and timecode tracks).
std::optional<EpisodeProbe> probe_from_index(const Mp4Layout& layout);

} // namespace media

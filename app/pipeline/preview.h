#pragma once

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/rules/overlay_layout.h"

#include <QString>
#include <optional>
#include <variant>

// One frame of a series' first episode with the overlays its transcode would draw (the filing
// number, the watermark), at the output size of the settings: what the operator checks before
// hundreds of episodes are encoded. It is drawn by FFmpeg from the transcode's own command, so
// it shows what the delivery will show.
namespace pipeline {

struct PreviewInput {
    QString source_folder; // the series' folder; its first episode is shown
    QString filing_no;     // as typed or stored; empty: none
    db::Settings settings;
    QString out_file; // the picture to write, in the format of its extension (.png); its folder is created
    // How far into the episode, after the head cut, in seconds.
    double at_seconds = 0.0;
};

struct PreviewFrame {
    QString file;     // the PNG written
    QString episode;  // the source file shown
    rules::Size size; // the picture's size
    // Where the number and the watermark stand (no lines without a number).
    std::optional<rules::OverlayLayout> layout;
};

// Renders the frame (one FFmpeg run, bounded by the cover's time-out). Blocks: run it off the
// event thread. The reason, in the operator's words, when it cannot: no video in the folder, a
// filing number that is refused or cannot be drawn (the same reason its episodes would fail
// with), a setting the transcode refuses, FFmpeg failing (its last error line).
std::variant<PreviewFrame, QString> render_preview(const PreviewInput& input);

// The input for a stored project at the settings of now.
PreviewInput preview_input(const db::Project& project, const db::Settings& settings, const QString& out_file);

// "1080×1920 · 备案号 38 px，左上角，2 行"; what a preview says beside its picture.
QString preview_caption(const PreviewFrame& frame);

} // namespace pipeline

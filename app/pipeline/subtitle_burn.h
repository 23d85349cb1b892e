#pragma once

#include "app/db/settings.h"
#include "app/media/burned_subtitles.h"
#include "app/pipeline/encode.h"
#include "app/pipeline/steps/episode_step.h"

#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// A subtitle burned into the delivered picture, as both a run and the preview make it: the ASS
// file written from an SRT, the shipped font in a folder of its own for the renderer, the mask
// over the text burned into the source, and the transcode's command with all of it.
namespace pipeline {

// The folder the renderer reads fonts from, holding the shipped font alone: a distribution's
// font folder holds several large files that the renderer would read in whole at every start.
class BurnFonts {
public:
    // The folder, or why there is none (the font is missing: an episode then fails, it never
    // shows boxes for glyphs).
    static std::variant<std::shared_ptr<BurnFonts>, QString> make();
    QString dir() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// The lookup of the shipped font in force (platform::subtitle_font unless replaced); the previous
// one is returned. Tests replace it to see a machine without the font.
using SubtitleFontFinder = std::function<QString()>;
SubtitleFontFinder set_subtitle_font_finder(SubtitleFontFinder finder);

// The layout of the settings on a delivered picture of `frame`, clear of the watermark they lay.
media::BurnLayout burn_layout(const db::Settings& settings, const rules::Size& frame);

// The cues of an SRT file on its own clock; why not when it cannot be read.
std::variant<std::vector<media::BurnCue>, QString> burn_cues(const QString& srt_path);

// Where the text burned into a source is and when: from the reading of this run, or from the
// {stem}.ocr.json an earlier one left (none when it cannot be read).
std::optional<EpisodeWork::PictureText> picture_text_file(const QString& ocr_json);

struct Burn {
    QString srt;       // the subtitle to burn
    QString ass;       // where its ASS file is written (a partial name: the caller removes it)
    rules::Size frame; // the delivered picture
    QString fonts_dir; // BurnFonts::dir
    std::optional<EpisodeWork::PictureText> mask; // the source's own text to hide while it shows
};

// The filters of a burn, its ASS file written.
struct BurnFilters {
    QString subtitle;  // over the delivered picture
    QString mask;      // over the source's picture; empty: none
    QString mask_kind; // "blur", "box"; empty: none laid
};
// The ASS file written and the filters that burn it, with the mask when subtitle_mask asks for
// one and the source's own text is known; why not, in the operator's words.
std::variant<BurnFilters, QString> prepare_burn(const Burn& burn, const db::Settings& settings);
// The command with those filters in its picture chain.
TranscodeCommand with_burn(TranscodeCommand command, const BurnFilters& filters);
// Whether `with_burn` lays a mask for `burn` under `settings`: "blur", "box", or empty.
QString mask_used(const Burn& burn, const db::Settings& settings);

} // namespace pipeline

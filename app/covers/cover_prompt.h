#pragma once

#include "app/models/call.h"
#include "app/models/failure.h"
#include "app/models/service.h"

#include <QString>
#include <QStringList>
#include <variant>

// The prompt of a generated cover: the series title and a short summary of its plot, which the
// text model writes from the subtitles of the first episodes.
namespace covers {

// The subtitles' lines in order (formatting tags left out, repeats dropped), at most `most`
// characters; files that cannot be read are skipped.
QString subtitle_excerpt(const QStringList& srt_files, int most = 4000);

// What the image model is asked for; without a summary the title alone carries it.
QString prompt_for(const QString& title, const QString& summary);

// The summary (at most about a hundred characters, one paragraph), or why there is none.
std::variant<QString, models::Failure> summarise(const models::Service& service, const QString& model,
                                                 const QString& title, const QString& excerpt,
                                                 const models::Call& call);

// A prompt as the operator typed it, as it is kept: blanks around trimmed, control characters
// other than line breaks dropped, at most MOST_PROMPT characters.
inline constexpr int MOST_PROMPT = 2000;
QString clean_prompt(const QString& typed);

} // namespace covers

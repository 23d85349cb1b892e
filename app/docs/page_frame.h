#pragma once

#include <QString>
#include <QVariant>
#include <optional>

// The frame every delivery page shares (head, stylesheet, toolbar, title block) and the small
// helpers the page builders format their data with.
namespace docs {

// The 28 rules of the pages' own stylesheet, starting and ending with a line break.
const QString& stylesheet();

// HTML escaping of data: & first, then < > " and ' (as &#x27;). A none gives the empty text.
QString esc(const QString& text);
QString esc(const std::optional<QString>& text);
QString esc(qint64 number);

// An editable fill-in field holding `text`, escaped. An empty field stays clickable (min-width).
QString fill_blank(const QString& text = QStringLiteral("请填写"));

// "512 B", "1.5 KB", "3.0 GB"; "—" for none, zero, a non-number or a non-finite number. Takes a
// number or its text.
QString size_text(const QVariant& bytes);

// data:image/jpeg;base64,… of `folder`/cover.jpg when it holds 1 to 6 MiB; the empty text else.
QString cover_data_uri(const QString& folder);
// The SHA-256 of `folder`/cover.jpg; none when it cannot be read.
std::optional<QString> cover_digest(const QString& folder);

// What the documents settings add to every page; both empty by default, which leaves the frame
// exactly as it always was.
struct PageDecor {
    QString logo_uri;    // a data URI shown above the title
    QString footer_line; // one complete line of markup ending the page
};

// The complete page text with "\n" line breaks. The title is escaped here; the subtitle and the
// body are inserted as they are (their builders escape their data). Bodies begin with a line
// break.
QString page_html(const QString& title, const QString& subtitle, const QString& body,
                  const PageDecor& decor = {});

} // namespace docs

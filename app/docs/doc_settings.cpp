/*
 * Turns the stored document settings into what the pages use: the licensee, the logo and footer of
 * the page decoration, and the cover switch. A setting that is blank or unusable leads to a
 * fallback or an empty text instead of an error, so a bad logo path does not stop a generation.
 */
#include "app/docs/doc_settings.h"

#include "app/db/companies.h"

#include <QFile>
#include <QStringList>

namespace docs {
namespace {

// A logo is a small mark; anything bigger is not what the setting is for.
constexpr qint64 LOGO_LIMIT = 2 * 1024 * 1024;

// Compares the leading signature bytes: the eight of PNG, or the three that open a JPEG. An empty
// result means neither.
QString image_type(const QByteArray& bytes) {
    if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
        return QStringLiteral("image/png");
    if (bytes.startsWith(QByteArrayLiteral("\xff\xd8\xff")))
        return QStringLiteral("image/jpeg");
    return {};
}

} // namespace

std::optional<db::Company> licensee(const std::optional<db::Company>& given, const db::Settings& settings) {
    if (given)
        return given;
    bool ok = false;
    // Blank text or text that is not a number leaves ok false, and zero or a negative number is
    // refused below. An id whose company no longer exists also falls through to the default
    // company.
    const qint64 chosen = settings.value(db::key::default_company_id).trimmed().toLongLong(&ok);
    if (ok && chosen > 0)
        if (auto company = db::get_company(chosen))
            return company;
    return db::default_company();
}

QString logo_data_uri(const QString& path) {
    if (path.trimmed().isEmpty())
        return {};
    QFile file(path.trimmed());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Asking for one byte past the limit tells a file of exactly 2097152 bytes, which passes, from
    // a larger one, without loading the rest of it.
    const QByteArray bytes = file.read(LOGO_LIMIT + 1);
    if (bytes.isEmpty() || bytes.size() > LOGO_LIMIT)
        return {};
    const QString type = image_type(bytes);
    if (type.isEmpty())
        return {};
    return QStringLiteral("data:") + type + QStringLiteral(";base64,") +
           QString::fromLatin1(bytes.toBase64());
}

// Each text is kept to one line: the footer is one line of the page.
QString footer_line(const db::Settings& settings) {
    // simplified() turns line breaks and runs of blanks into single spaces, so a text made only of
    // blanks becomes empty and is left out below.
    const QString signer = settings.value(db::key::doc_signer).simplified();
    const QString contact = settings.value(db::key::doc_contact).simplified();
    const QString footer = settings.value(db::key::doc_footer).simplified();
    QStringList parts;
    if (!signer.isEmpty())
        parts << QStringLiteral("签署人 ") + esc(signer);
    if (!contact.isEmpty())
        parts << QStringLiteral("联系电话 ") + esc(contact);
    if (!footer.isEmpty())
        parts << esc(footer);
    if (parts.isEmpty())
        return {};
    // The separator stands only between parts that exist: signer "A" and footer "F" without a
    // contact give "签署人 A · F".
    return QStringLiteral("<p class=\"muted\">") + parts.join(QStringLiteral(" · ")) + QStringLiteral("</p>");
}

PageDecor page_decor(const db::Settings& settings) {
    return {logo_data_uri(settings.value(db::key::doc_logo_path)), footer_line(settings)};
}

bool include_cover_in_sheet(const db::Settings& settings) {
    // Only an explicit off leaves the cover out, blanks around it or not.
    return settings.value(db::key::doc_include_cover).trimmed() != QLatin1String("0");
}

} // namespace docs

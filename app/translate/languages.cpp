#include "app/translate/languages.h"

#include <QRegularExpression>
#include <array>

namespace translate {
namespace {

// An empty deepl or baidu text marks a language that provider lacks; make_provider refuses on it.
struct Row {
    const char* code;
    const char* name;
    const char* deepl;
    const char* baidu;
};

// DeepL: /v2/languages?type=target; Baidu: the language list of its general translation API.
constexpr std::array<Row, 24> LANGUAGES = {{
    {"en", "English", "EN-US", "en"},
    {"en-us", "American English", "EN-US", "en"},
    {"en-gb", "British English", "EN-GB", "en"},
    {"ja", "Japanese", "JA", "jp"},
    {"ko", "Korean", "KO", "kor"},
    {"zh", "Simplified Chinese", "ZH-HANS", "zh"},
    {"zh-hans", "Simplified Chinese", "ZH-HANS", "zh"},
    {"zh-hant", "Traditional Chinese", "ZH-HANT", "cht"},
    {"zh-tw", "Traditional Chinese", "ZH-HANT", "cht"},
    {"fr", "French", "FR", "fra"},
    {"de", "German", "DE", "de"},
    {"es", "Spanish", "ES", "spa"},
    {"it", "Italian", "IT", "it"},
    {"pt", "Portuguese", "PT-PT", "pt"},
    {"pt-br", "Brazilian Portuguese", "PT-BR", "pt"},
    {"ru", "Russian", "RU", "ru"},
    {"ar", "Arabic", "AR", "ara"},
    {"id", "Indonesian", "ID", "id"},
    {"tr", "Turkish", "TR", "tr"},
    {"pl", "Polish", "PL", "pl"},
    {"nl", "Dutch", "NL", "nl"},
    {"th", "Thai", "", "th"},
    {"vi", "Vietnamese", "", "vie"},
    {"ms", "Malay", "", "may"},
}};

} // namespace

std::optional<Language> language_of(const QString& typed) {
    // " ZH_Hant " becomes "zh-hant". The normalised code is what the caller gets back, so "jp"
    // returns "ja", while "zh" and "zh-hans" stay distinct.
    QString code = typed.trimmed().toLower().replace(QLatin1Char('_'), QLatin1Char('-'));
    if (code == QLatin1String("jp"))
        code = QStringLiteral("ja");
    else if (code == QLatin1String("kr"))
        code = QStringLiteral("ko");
    for (const Row& row : LANGUAGES)
        if (code == QLatin1String(row.code))
            return Language{code, QString::fromLatin1(row.name), QString::fromLatin1(row.deepl),
                            QString::fromLatin1(row.baidu)};
    return std::nullopt;
}

QStringList target_languages(const QString& typed) {
    static const QRegularExpression separators(QStringLiteral("[,，;；、/\\s]+"));
    QStringList list;
    QStringList seen;
    for (const QString& part : typed.split(separators, Qt::SkipEmptyParts)) {
        const auto language = language_of(part);
        const QString same = language ? language->code : part.toLower();
        if (seen.contains(same))
            continue;
        seen << same;
        list << part;
    }
    return list;
}

} // namespace translate

#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// The target languages subtitles can be translated into, as the operator writes them
// (`subtitle_target_lang`: "en", "ja", "zh-Hant", "pt-BR" …) and as each provider names them.
namespace translate {

struct Language {
    QString code;  // normalised: lower case, "-" as separator ("en", "zh-hant"); used in file names
    QString name;  // in English, for the model's instructions ("English")
    QString deepl; // DeepL's target_lang, empty when DeepL does not offer it
    QString baidu; // Baidu's "to", empty when Baidu does not offer it
};

// The language of a typed code (case and "_" or "-" do not matter; "jp" and "kr" are read as
// ja and ko), or none when it is not one we know.
std::optional<Language> language_of(const QString& typed);

// The languages of a list as typed ("en,ja,ko", "en、ja", "en ja"), in order, each once (the
// same language written twice counts once); a single code is a list of one.
QStringList target_languages(const QString& typed);

} // namespace translate

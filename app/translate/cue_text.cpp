#include "app/translate/cue_text.h"

#include "app/translate/srt.h"

namespace translate {

QString cue_text_problem(const QString& text) {
    QString t = text;
    t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    for (const QChar c : t)
        if (c != QLatin1Char('\n') && c.category() == QChar::Other_Control)
            return QStringLiteral("译文含有控制字符");
    t = t.trimmed();
    if (t.isEmpty())
        return {};
    for (const QString& line : t.split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty())
            return QStringLiteral("译文含有空行，会拆出新的字幕条目");
        // A timing line starts a cue of its own, with or without a number line before it.
        if (srt::is_timing_line(line))
            return QStringLiteral("译文含有字幕时间轴行，会拆出新的字幕条目");
    }
    return {};
}

bool same_cues(const srt::Document& source, const QString& written) {
    const auto read = srt::parse(written);
    if (!read || read->cues.size() != source.cues.size())
        return false;
    for (size_t i = 0; i < source.cues.size(); ++i)
        if (read->cues[i].number != source.cues[i].number || read->cues[i].timing != source.cues[i].timing)
            return false;
    return true;
}

namespace {

class CheckedCues : public Provider {
public:
    explicit CheckedCues(std::unique_ptr<Provider> inner) : inner_(std::move(inner)) {}

    QString cache_name() const override { return inner_->cache_name(); }
    std::size_t max_texts() const override { return inner_->max_texts(); }
    qsizetype max_chars() const override { return inner_->max_chars(); }
    QString unit_text(const QString& text) const override { return inner_->unit_text(text); }
    // A batch whose translations could not stand as cue texts is asked for again, as a failed
    // request would be; what still cannot stand is refused, never written.
    Answer send(const std::vector<QString>& texts, const models::Call& call) const override {
        Answer answer = inner_->send(texts, call);
        for (int attempt = 0;; ++attempt) {
            const auto* translated = std::get_if<std::vector<QString>>(&answer);
            if (!translated)
                return answer;
            QString problem;
            for (const QString& text : *translated)
                if (problem = cue_text_problem(text); !problem.isEmpty())
                    break;
            if (problem.isEmpty())
                return answer;
            if (attempt >= call.retries || (call.stop && call.stop()))
                return problem_of(models::FailureKind::bad_answer,
                                  QStringLiteral("翻译结果不能作为字幕：%1").arg(problem));
            answer = inner_->send(texts, call);
        }
    }

private:
    std::unique_ptr<Provider> inner_;
};

} // namespace

std::unique_ptr<Provider> checking_cues(std::unique_ptr<Provider> provider) {
    return std::make_unique<CheckedCues>(std::move(provider));
}

} // namespace translate

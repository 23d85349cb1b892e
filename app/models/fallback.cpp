#include "app/models/fallback.h"

#include "app/log/app_log.h"

namespace models {

QStringList chain_of(const QStringList& names) {
    QStringList chain;
    for (const QString& name : names)
        if (const QString model = name.trimmed(); !model.isEmpty() && !chain.contains(model))
            chain << model;
    return chain;
}

std::variant<QString, Failure>
first_that_answers(const QStringList& names, const MovesOn& moves_on,
                   const std::function<std::optional<Failure>(const QString&)>& attempt) {
    const QStringList chain = chain_of(names);
    if (chain.isEmpty()) {
        Failure none = bad_answer(QStringLiteral("未填写模型 ID"));
        none.kind = FailureKind::bad_request;
        return none;
    }
    std::optional<Failure> last;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        last = attempt(chain[i]);
        if (!last)
            return chain[i];
        if (!moves_on || !moves_on(*last))
            return *last;
        if (i + 1 < chain.size())
            applog::info(
                QStringLiteral("模型 %1 不可用，改用 %2：%3").arg(chain[i], chain[i + 1], last->reason));
    }
    if (chain.size() > 1)
        last->reason = QStringLiteral("已依次尝试 %1，均不可用：%2")
                           .arg(chain.join(QStringLiteral(" → ")), last->reason);
    return *last;
}

} // namespace models

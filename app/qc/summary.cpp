/*
 * Counts the recorded verdicts of a list of episodes and words the counts as one line. The verdict
 * texts come from verdict_from_text and verdict_text, so counting and display share one wording.
 */
#include "app/qc/summary.h"

#include "app/qc/verdict.h"

#include <QStringList>

namespace qc {

Counts count_verdicts(const std::vector<db::Episode>& episodes) {
    Counts counts;
    for (const db::Episode& e : episodes) {
        const auto verdict = verdict_from_text(e.qc_verdict.value_or(QString()));
        // An episode without a verdict, or with an unknown text, is left out of the total.
        if (!verdict)
            continue;
        switch (*verdict) {
        case Verdict::pass:
            ++counts.pass;
            break;
        case Verdict::review:
            ++counts.review;
            break;
        case Verdict::fail:
            ++counts.fail;
            break;
        }
    }
    return counts;
}

QString summary_line(const Counts& counts) {
    if (counts.total() == 0)
        return {};
    QStringList parts;
    // The order here is the order in the line: counts of 3, 0 and 1 give "质检：3 通过 · 1 不通过".
    const std::pair<int, Verdict> shown[] = {
        {counts.pass, Verdict::pass}, {counts.review, Verdict::review}, {counts.fail, Verdict::fail}};
    for (const auto& [n, verdict] : shown)
        if (n > 0)
            parts << QStringLiteral("%1 %2").arg(n).arg(verdict_text(verdict));
    return QStringLiteral("质检：") + parts.join(QStringLiteral(" · "));
}

} // namespace qc

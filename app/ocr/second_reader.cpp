#include "app/ocr/ocr.h"

#include <QHash>
#include <algorithm>

namespace ocr {
namespace {

// Below this the local reading says little: the answer need not share its characters.
constexpr double HOPELESS = 0.3;
constexpr qsizetype LONGEST_LINE = 60;

QString without_spaces(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!c.isSpace())
            out += c;
    return out;
}

bool printable_line(const QString& text) {
    return std::all_of(text.begin(), text.end(),
                       [](QChar c) { return c.isPrint() || c == QLatin1Char(' '); });
}

// The share of the longer text's characters that the other has too (as a multiset).
double shared_share(const QString& a, const QString& b) {
    QHash<QChar, int> counts;
    for (QChar c : a)
        ++counts[c];
    int shared = 0;
    for (QChar c : b)
        if (counts.value(c) > 0) {
            --counts[c];
            ++shared;
        }
    return double(shared) / std::max<qsizetype>(1, std::max(a.size(), b.size()));
}

} // namespace

bool accept_second_reading(const QString& local_text, double local_confidence, const QString& answer,
                           bool mask_saw_text) {
    if (!mask_saw_text)
        return false;
    const QString line = answer.trimmed();
    if (line.isEmpty() || line.size() > LONGEST_LINE || !printable_line(line))
        return false;
    const QString mine = without_spaces(local_text), theirs = without_spaces(line);
    if (mine.isEmpty())
        return true;
    const double ratio = double(theirs.size()) / mine.size();
    if (ratio < 0.5 || theirs.size() > 1.5 * mine.size() + 2 ||
        (ratio < 1 && mine.size() - theirs.size() > 8))
        return false;
    return local_confidence < HOPELESS || shared_share(mine, theirs) >= 0.3;
}

} // namespace ocr

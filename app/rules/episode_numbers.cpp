#include "app/rules/episode_numbers.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <string>

namespace rules {
namespace {

const QString MARKERS = QStringLiteral("集话話回期章");
// These two sets go into the pattern in comparable() and must stay in step with chinese_digit()
// and unit_of(), or the pattern captures numerals that chinese_numeral() then rejects.
const QString CHINESE_DIGITS = QStringLiteral("零〇一二两三四五六七八九");
const QString CHINESE_UNITS = QStringLiteral("十百千万拾佰仟");

int chinese_digit(QChar c) {
    static const QString digits = QStringLiteral("零〇一二三四五六七八九");
    if (c == QChar(0x4E24)) // 两
        return 2;
    const qsizetype at = digits.indexOf(c);
    // The table starts with two forms of zero, so from index 2 on the digit is the index less one:
    // 三 stands at index 4 and gives 3. This is why 两 is handled apart, as it would shift the
    // table.
    return at < 0 ? -1 : at == 0 || at == 1 ? 0 : int(at) - 1;
}

// Zero means that the character is no unit, so callers can use the result as a condition.
qint64 unit_of(QChar c) {
    switch (c.unicode()) {
    case 0x5341: // 十
    case 0x62FE: // 拾
        return 10;
    case 0x767E: // 百
    case 0x4F70: // 佰
        return 100;
    case 0x5343: // 千
    case 0x4EDF: // 仟
        return 1000;
    case 0x4E07: // 万
        return 10000;
    default:
        return 0;
    }
}

// Every decimal digit, full-width and other scripts included, as its ASCII digit.
QString fold_digits(const QString& text) {
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Number_DecimalDigit && c.unicode() >= 0x80)
            c = QChar(u'0' + c.digitValue());
    return out;
}

// The name with its digits folded and the Chinese numeral of an episode marker in digits.
QString comparable(const QString& name) {
    // A numeral is rewritten only between 第 and a marker, so numerals in a title such as 三国 stay
    // as they are.
    static const QRegularExpression marker(
        QStringLiteral("第([%1%2]+)([%3])").arg(CHINESE_DIGITS, CHINESE_UNITS, MARKERS));
    QString text = fold_digits(name);
    QString out;
    qsizetype from = 0;
    for (auto it = marker.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const auto number = chinese_numeral(m.captured(1));
        out += text.mid(from, m.capturedStart() - from);
        // A numeral that chinese_numeral() rejects, for instance one that is too long, is copied
        // unchanged.
        out += number ? QStringLiteral("第%1%2").arg(*number).arg(m.captured(2)) : m.captured(0);
        from = m.capturedEnd();
    }
    return out + text.mid(from);
}

bool is_digit(char32_t c) {
    return c >= U'0' && c <= U'9';
}

// Compares the digit runs starting at a[i] and b[j] by value; moves both past their run.
int compare_numbers(const std::u32string& a, size_t& i, const std::u32string& b, size_t& j) {
    // Skips leading zeros but keeps the last digit, so "000" is compared as "0". The index is
    // taken by reference and ends behind the whole run.
    auto run = [](const std::u32string& s, size_t& k) {
        while (k + 1 < s.size() && s[k] == U'0' && is_digit(s[k + 1]))
            ++k;
        const size_t start = k;
        while (k < s.size() && is_digit(s[k]))
            ++k;
        return s.substr(start, k - start);
    };
    const std::u32string x = run(a, i);
    const std::u32string y = run(b, j);
    // Without leading zeros the longer run is the larger number, so 10 beats 9 by length alone.
    // Nothing is converted to an integer, so a run of any length can be compared without overflow.
    if (x.size() != y.size())
        return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
}

// Digit runs by value, everything else by code point with letter case folded.
int natural_compare(const QString& first, const QString& second) {
    const std::u32string a = first.toStdU32String();
    const std::u32string b = second.toStdU32String();
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Equal values leave both indices behind their runs even when the runs differ in length,
        // as with 07 and 7. A digit facing a non-digit is compared as a character below.
        if (is_digit(a[i]) && is_digit(b[j])) {
            if (const int c = compare_numbers(a, i, b, j); c != 0)
                return c;
            continue;
        }
        const char32_t x = QChar::toCaseFolded(a[i]);
        const char32_t y = QChar::toCaseFolded(b[j]);
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    // One text is used up here, and the one with characters left sorts later.
    const size_t left_a = a.size() - i, left_b = b.size() - j;
    return left_a < left_b ? -1 : left_a > left_b ? 1 : 0;
}

// Goes by whole code points because UTF-16 units would put characters stored as surrogate pairs
// before those from U+E000 to U+FFFF.
int code_point_compare(const QString& a, const QString& b) {
    const QList<uint> x = a.toUcs4();
    const QList<uint> y = b.toUcs4();
    if (std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()))
        return -1;
    return x == y ? 0 : 1;
}

std::optional<qint64> number_of(const QString& digits) {
    bool ok = false;
    // Fifteen digits fit into a qint64, so the conversion cannot overflow; a longer run is cut to
    // its first fifteen.
    const qint64 value = digits.left(15).toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

} // namespace

std::optional<qint64> chinese_numeral(const QString& text) {
    // The limit of twelve characters also keeps the sums below far inside the qint64 range.
    if (text.isEmpty() || text.size() > 12)
        return std::nullopt;
    bool has_unit = false;
    for (const QChar c : text) {
        if (unit_of(c))
            has_unit = true;
        else if (chinese_digit(c) < 0)
            return std::nullopt;
    }
    if (!has_unit) { // digit by digit: 一〇五 = 105
        qint64 value = 0;
        for (const QChar c : text)
            value = value * 10 + chinese_digit(c);
        return value;
    }
    // `section` collects the value since the last 万, `total` what a 万 has closed off, and `digit`
    // waits for its unit, with -1 for none. 一百二十三 gives 1 × 100, then 2 × 10, and the waiting 3 is
    // added at the end: 123.
    qint64 total = 0, section = 0, digit = -1;
    for (const QChar c : text) {
        if (const int d = chinese_digit(c); d >= 0) {
            // Replaces a digit still waiting, so in 一百零五 the zero gives way to 五 and the result is
            // 100 + 5 = 105.
            digit = d;
            continue;
        }
        const qint64 unit = unit_of(c);
        // 万 multiplies all that was collected before it: 十二万 arrives with section 10 and digit 2
        // and gives 120000.
        if (unit == 10000) {
            total += (section + std::max<qint64>(digit, 0)) * 10000;
            section = 0;
        } else {
            section += (digit < 0 ? 1 : digit) * unit; // 十二: the leading one is left out
        }
        digit = -1;
    }
    return total + section + std::max<qint64>(digit, 0);
}

int compare_episode_names(const QString& a, const QString& b) {
    // Names that are alike in comparable form, such as 第1集 and 第01集, are settled by their exact
    // characters, so different names do not tie.
    if (const int c = natural_compare(comparable(a), comparable(b)); c != 0)
        return c;
    return code_point_compare(a, b);
}

void sort_episode_names(QStringList& names) {
    std::stable_sort(names.begin(), names.end(),
                     [](const QString& a, const QString& b) { return compare_episode_names(a, b) < 0; });
}

std::optional<qint64> episode_number(const QString& file_name) {
    // Dropping the extension keeps the 4 of "mp4" from being read as a number. For a name like
    // ".mp4" nothing is left, and the whole name is used.
    const QString name = QFileInfo(file_name).completeBaseName();
    const QString text = comparable(name.isEmpty() ? file_name : name);
    // The patterns run from the surest to the vaguest, and the first that matches decides: a
    // marked number, then one after an "ep" prefix, then the last bare number.
    static const QRegularExpression marker(QStringLiteral("第\\s*(\\d+)\\s*[%1]").arg(MARKERS));
    if (const auto m = marker.match(text); m.hasMatch())
        return number_of(m.captured(1));
    // The lookbehind rejects a prefix inside a word, as in "step 2", but allows a digit before it,
    // so "S01E05" gives 5.
    static const QRegularExpression prefixed(QStringLiteral("(?<![A-Za-z])(?:episode|ep|e)[\\s._-]*(\\d+)"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (const auto m = prefixed.match(text); m.hasMatch())
        return number_of(m.captured(1));
    // Numbers that tell the picture or the encoding, not the episode.
    static const QRegularExpression technical(
        QStringLiteral(
            "\\d{3,4}[pi](?![a-z])|[xh]\\.?26[45]|(?<!\\d)[248]k(?![a-z])|\\d+\\s*(?:fps|kbps|mbps)"),
        QRegularExpression::CaseInsensitiveOption);
    // Each hit becomes a space, so that the digits around it do not run together. "剧名 12 1080p
    // x264" is left with 12 as its one number.
    QString plain = text;
    plain.replace(technical, QStringLiteral(" "));
    static const QRegularExpression digits(QStringLiteral("\\d+"));
    // The last number left wins, so "2046 - 03" gives 3.
    std::optional<qint64> last;
    for (auto it = digits.globalMatch(plain); it.hasNext();)
        last = number_of(it.next().captured(0));
    return last;
}

Numbering check_numbering(const QStringList& file_names) {
    std::map<qint64, int> files;
    QStringList unnumbered;
    for (const QString& name : file_names) {
        if (const auto number = episode_number(name))
            ++files[*number];
        else
            unnumbered << name;
    }
    Numbering out;
    int numbered = 0;
    for (const auto& [number, count] : files)
        numbered += count;
    if (numbered < 2)
        return out;
    out.unnumbered = unnumbered;
    qint64 first = files.begin()->first;
    const qint64 last = files.rbegin()->first;
    // A series starts at episode 1: a first episode of a handful means the ones before it are
    // missing, not that this folder is a later part of the series.
    if (first > 1 && first <= 10)
        first = 1;
    if (last - first > 100000)
        return out; // numbers in the names that are not episode numbers
    for (qint64 n = first; n <= last; ++n)
        if (!files.count(n))
            out.missing.push_back(n);
    for (const auto& [number, count] : files)
        if (count > 1)
            out.doubled.push_back({number, count});
    return out;
}

QString numbering_text(const Numbering& numbering, int limit) {
    QStringList parts;
    if (!numbering.missing.empty()) {
        QStringList numbers;
        for (size_t i = 0; i < numbering.missing.size() && int(i) < limit; ++i)
            numbers << QString::number(numbering.missing[i]);
        parts << (int(numbering.missing.size()) > limit
                      ? QStringLiteral("缺少第 %1 等 %2 集")
                            .arg(numbers.join(QStringLiteral("、")))
                            .arg(numbering.missing.size())
                      : QStringLiteral("缺少第 %1 集").arg(numbers.join(QStringLiteral("、"))));
    }
    QStringList doubles;
    for (const auto& d : numbering.doubled)
        if (doubles.size() < limit)
            doubles << QStringLiteral("第 %1 集有 %2 个文件").arg(d.number).arg(d.files);
    if (!doubles.isEmpty())
        parts << doubles.join(QStringLiteral("，"));
    if (!numbering.unnumbered.isEmpty())
        parts << QStringLiteral("未识别集数：%1%2")
                     .arg(numbering.unnumbered.mid(0, limit).join(QStringLiteral("、")),
                          numbering.unnumbered.size() > limit
                              ? QStringLiteral(" 等 %1 个文件").arg(numbering.unnumbered.size())
                              : QString());
    return parts.join(QStringLiteral("；"));
}

QString scan_notes(const QStringList& files, const QStringList& skipped) {
    // Numbers are read from bare file names, so digits in a folder's name have no effect.
    QStringList names;
    for (const QString& file : files)
        names << QFileInfo(file).fileName();
    QStringList lines;
    if (const QString numbering = numbering_text(check_numbering(names)); !numbering.isEmpty())
        lines << QStringLiteral("编号检查：%1").arg(numbering);
    // Names at most three entries, but the count covers them all; the ellipsis appears from the
    // fourth on.
    if (!skipped.isEmpty())
        lines << QStringLiteral("已跳过 %1 个不是普通文件的条目：%2")
                     .arg(skipped.size())
                     .arg(skipped.mid(0, 3).join(QStringLiteral("、")) +
                          (skipped.size() > 3 ? QStringLiteral("…") : QString()));
    return lines.join(QLatin1Char('\n'));
}

} // namespace rules

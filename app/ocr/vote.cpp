#include "app/ocr/vote.h"

#include <algorithm>
#include <map>

namespace ocr {
namespace {

size_t common_line_count(const std::vector<SampleReading>& samples) {
    std::map<size_t, int> counts;
    for (const SampleReading& s : samples)
        ++counts[s.lines.size()];
    size_t best = 0;
    int best_count = 0;
    for (const auto& [lines, count] : counts)
        if (count > best_count || (count == best_count && lines > best)) {
            best = lines;
            best_count = count;
        }
    return best;
}

VotedLine vote_line(const std::vector<const SampleReading*>& voters, size_t index) {
    struct Tally {
        int votes = 0;
        double confidence = 0.0;
        cv::Mat crop;
    };
    std::map<QString, Tally> tallies;
    for (const SampleReading* s : voters) {
        const LineReading& r = s->lines[index];
        Tally& t = tallies[r.text];
        ++t.votes;
        if (t.crop.empty() || r.confidence() > t.confidence) {
            t.confidence = r.confidence();
            t.crop = s->crops[index];
        }
    }
    const auto best = std::max_element(tallies.begin(), tallies.end(), [](const auto& a, const auto& b) {
        return a.second.votes != b.second.votes ? a.second.votes < b.second.votes
                                                : a.second.confidence < b.second.confidence;
    });
    return {best->first, best->second.confidence * best->second.votes / double(voters.size()),
            best->second.crop};
}

} // namespace

std::vector<VotedLine> vote(const std::vector<SampleReading>& samples) {
    const size_t lines = common_line_count(samples);
    std::vector<const SampleReading*> voters;
    for (const SampleReading& s : samples)
        if (s.lines.size() == lines)
            voters.push_back(&s);
    std::vector<VotedLine> out;
    for (size_t i = 0; i < lines; ++i)
        out.push_back(vote_line(voters, i));
    return out;
}

} // namespace ocr

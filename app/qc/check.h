#pragma once

#include "app/qc/verdict.h"

#include <QString>
#include <functional>
#include <nlohmann/json.hpp>

// One delivered file checked: fingerprinted, measured and judged.
namespace qc {

struct Check {
    Measurement measurement;
    Judgement judgement;
    QString sha256; // empty when the file could not be read
    nlohmann::ordered_json json() const;
    Expectation expected;
};

// The digest is taken first, while the freshly written file is still in the system's cache,
// then it is measured (see measure_file; `analysis`: what the transcode's own analysis branches
// wrote). Never throws. `stop` ends the measuring early (the result is then a failure that no
// one should keep: the caller discards it).
// `threads`: the analysis pass's filter threads (see measure_file).
Check check_file(const QString& path, const Expectation& expected, const std::function<bool()>& stop = {},
                 const std::optional<QByteArray>& analysis = std::nullopt, int threads = 0);

} // namespace qc

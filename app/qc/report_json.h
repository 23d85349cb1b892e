#pragma once

#include "app/qc/verdict.h"

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

// A check's result as JSON: the form the store keeps, the manifest and `--json` show, and the
// report and the client read back.
namespace qc {

// {"verdict": "通过", "reasons": [...], "measurements": {...}}; figures that are not finite
// (the true peak of digital silence) are null.
nlohmann::ordered_json result_json(const Measurement& m, const Judgement& j, const Expectation& expected);

// The verdict and reasons of a stored result; none for text that is no result.
struct StoredResult {
    Verdict verdict = Verdict::pass;
    QStringList reasons;
    nlohmann::json measurements;
};
std::optional<StoredResult> stored_result(const QString& json_text);

} // namespace qc

#include "app/qc/check.h"

#include "app/qc/fingerprint.h"
#include "app/qc/report_json.h"

namespace qc {

nlohmann::ordered_json Check::json() const {
    return result_json(measurement, judgement, expected);
}

Check check_file(const QString& path, const Expectation& expected, const std::function<bool()>& stop,
                 const std::optional<QByteArray>& analysis, int threads) {
    Check check;
    check.expected = expected;
    check.sha256 = file_sha256(path).value_or(QString());
    check.measurement = measure_file(path, stop, analysis, threads);
    check.judgement = judge(check.measurement, expected);
    return check;
}

} // namespace qc

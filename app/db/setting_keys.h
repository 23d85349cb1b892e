#pragma once

#include <QString>

// Every settings key, spelled once. Code reads and writes settings through these names; the
// table of defaults (settings.cpp) lists them in their stored order.
namespace db::key {

inline const QString concurrency = QStringLiteral("concurrency");
inline const QString perf_mode = QStringLiteral("perf_mode");
inline const QString cpu_budget = QStringLiteral("cpu_budget");
inline const QString hw_accel = QStringLiteral("hw_accel");
inline const QString output_spec = QStringLiteral("output_spec");
inline const QString output_dir = QStringLiteral("output_dir");
inline const QString ffmpeg_path = QStringLiteral("ffmpeg_path");
inline const QString subtitle_mode = QStringLiteral("subtitle_mode");
inline const QString subtitle_target_lang = QStringLiteral("subtitle_target_lang");
inline const QString cover_enabled = QStringLiteral("cover_enabled");
inline const QString watermark_enabled = QStringLiteral("watermark_enabled");
inline const QString watermark_path = QStringLiteral("watermark_path");
inline const QString watermark_pos = QStringLiteral("watermark_pos");
inline const QString trim_head = QStringLiteral("trim_head");
inline const QString trim_tail = QStringLiteral("trim_tail");
inline const QString license_check_before_publish = QStringLiteral("license_check_before_publish");
inline const QString license_remind_days = QStringLiteral("license_remind_days");
inline const QString license_dir = QStringLiteral("license_dir");
inline const QString export_manifest = QStringLiteral("export_manifest");
inline const QString keep_logs = QStringLiteral("keep_logs");
inline const QString server_url = QStringLiteral("server_url");
inline const QString start_page = QStringLiteral("start_page");
inline const QString auto_check_update = QStringLiteral("auto_check_update");
inline const QString model_provider = QStringLiteral("model_provider");
inline const QString model_api_base = QStringLiteral("model_api_base");
inline const QString model_api_key = QStringLiteral("model_api_key");
inline const QString model_name = QStringLiteral("model_name");
inline const QString vision_model_id = QStringLiteral("vision_model_id");
inline const QString cover_model = QStringLiteral("cover_model");
inline const QString cover_backup_1 = QStringLiteral("cover_backup_1");
inline const QString cover_backup_2 = QStringLiteral("cover_backup_2");
inline const QString cover_backup_3 = QStringLiteral("cover_backup_3");
inline const QString cover_rotate_enabled = QStringLiteral("cover_rotate_enabled");
inline const QString cover_review_enabled = QStringLiteral("cover_review_enabled");
inline const QString translate_provider = QStringLiteral("translate_provider");
inline const QString translate_key = QStringLiteral("translate_key");
inline const QString ocr_enabled = QStringLiteral("ocr_enabled");
inline const QString subtitle_font_size = QStringLiteral("subtitle_font_size");
inline const QString bitrate = QStringLiteral("bitrate");
inline const QString fps_limit = QStringLiteral("fps_limit");
inline const QString default_company_id = QStringLiteral("default_company_id");
inline const QString rights_notice_extra = QStringLiteral("rights_notice_extra");
inline const QString doc_logo_path = QStringLiteral("doc_logo_path");
inline const QString doc_signer = QStringLiteral("doc_signer");
inline const QString doc_contact = QStringLiteral("doc_contact");
inline const QString doc_footer = QStringLiteral("doc_footer");
inline const QString doc_include_cover = QStringLiteral("doc_include_cover");
inline const QString doc_open_after_generate = QStringLiteral("doc_open_after_generate");
inline const QString log_level = QStringLiteral("log_level");
inline const QString proxy_url = QStringLiteral("proxy_url");
inline const QString qc_enabled = QStringLiteral("qc_enabled");
inline const QString qc_loudness_target = QStringLiteral("qc_loudness_target");
inline const QString loudness_normalize = QStringLiteral("loudness_normalize");
inline const QString filing_overlay_seconds = QStringLiteral("filing_overlay_seconds");
inline const QString output_naming = QStringLiteral("output_naming");
inline const QString inbox_dir = QStringLiteral("inbox_dir");
inline const QString inbox_settle_seconds = QStringLiteral("inbox_settle_seconds");
inline const QString inbox_default_licensor = QStringLiteral("inbox_default_licensor");
inline const QString inbox_hold_without_filing = QStringLiteral("inbox_hold_without_filing");
inline const QString poster_enabled = QStringLiteral("poster_enabled");

} // namespace db::key

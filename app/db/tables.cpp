#include "app/db/table.h"

namespace db::internal {

const Table<Project>& projects_table() {
    static const Table<Project> table("projects", {
                                                      column<&Project::id>("id", false),
                                                      column<&Project::name>("name"),
                                                      column<&Project::source_dir>("source_dir"),
                                                      column<&Project::licensor>("licensor"),
                                                      column<&Project::status>("status"),
                                                      column<&Project::current_stage>("current_stage"),
                                                      column<&Project::progress>("progress"),
                                                      column<&Project::total_episodes>("total_episodes"),
                                                      column<&Project::done_episodes>("done_episodes"),
                                                      column<&Project::output_name>("output_name"),
                                                      column<&Project::created_at>("created_at"),
                                                      column<&Project::updated_at>("updated_at"),
                                                      column<&Project::filing_no>("filing_no"),
                                                      column<&Project::start_at>("start_at"),
                                                      column<&Project::ocr_band>("ocr_band"),
                                                      column<&Project::cover_prompt>("cover_prompt"),
                                                      column<&Project::cover_choice>("cover_choice"),
                                                      column<&Project::cover_ai>("cover_ai"),
                                                  });
    return table;
}

const Table<Episode>& episodes_table() {
    static const Table<Episode> table("episodes",
                                      {
                                          column<&Episode::id>("id", false),
                                          column<&Episode::project_id>("project_id"),
                                          column<&Episode::idx>("idx"),
                                          column<&Episode::src_name>("src_name"),
                                          column<&Episode::status>("status"),
                                          column<&Episode::stage>("stage"),
                                          column<&Episode::duration>("duration"),
                                          column<&Episode::has_subtitle>("has_subtitle"),
                                          column<&Episode::created_at>("created_at"),
                                          column<&Episode::error>("error"),
                                          column<&Episode::encoder>("encoder"),
                                          column<&Episode::subtitle_translated>("subtitle_translated"),
                                          column<&Episode::qc_verdict>("qc_verdict"),
                                          column<&Episode::qc_json>("qc_json"),
                                          column<&Episode::sha256>("sha256"),
                                          column<&Episode::srt_sha256>("srt_sha256"),
                                          column<&Episode::out_name>("out_name"),
                                          column<&Episode::subtitle_from>("subtitle_from"),
                                          column<&Episode::ocr_uncertain>("ocr_uncertain"),
                                          column<&Episode::burned_lang>("burned_lang"),
                                          column<&Episode::burn_mask>("burn_mask"),
                                      });
    return table;
}

// A partial update naming is_default, created_at or updated_at throws, so changing them takes a
// statement that does not go through set_clause. They are still selected, read and put into the
// JSON.
const Table<Company>& companies_table() {
    // The member pointer supplies both the row type and the value type: a member of another record
    // does not compile in this list, and the member's own type picks the Cell that reads it and
    // turns it into JSON.
    static const Table<Company> table("companies", {
                                                       column<&Company::id>("id", false),
                                                       column<&Company::name>("name"),
                                                       column<&Company::short_name>("short_name"),
                                                       column<&Company::credit_code>("credit_code"),
                                                       column<&Company::legal_person>("legal_person"),
                                                       column<&Company::address>("address"),
                                                       column<&Company::contact>("contact"),
                                                       column<&Company::phone>("phone"),
                                                       column<&Company::email>("email"),
                                                       column<&Company::stamp_path>("stamp_path"),
                                                       column<&Company::is_default>("is_default", false),
                                                       column<&Company::created_at>("created_at", false),
                                                       column<&Company::updated_at>("updated_at", false),
                                                   });
    return table;
}

// The writable flag belongs to the entry, not to its place: created_at is refused, while licensor
// after it can be set.
const Table<License>& licenses_table() {
    // Names are pasted into the SQL text and the compiler cannot check them, so they must match
    // the schema: select("WHERE id = ?") ends in "FROM licenses WHERE id = ?".
    static const Table<License> table("licenses", {
                                                      column<&License::id>("id", false),
                                                      column<&License::name>("name"),
                                                      column<&License::content>("content"),
                                                      column<&License::contract_no>("contract_no"),
                                                      column<&License::start_date>("start_date"),
                                                      column<&License::end_date>("end_date"),
                                                      column<&License::file_path>("file_path"),
                                                      column<&License::created_at>("created_at", false),
                                                      column<&License::licensor>("licensor"),
                                                  });
    return table;
}

const Table<Profile>& profiles_table() {
    static const Table<Profile> table("profiles",
                                      {
                                          column<&Profile::id>("id", false),
                                          column<&Profile::name>("name"),
                                          column<&Profile::output_spec>("output_spec"),
                                          column<&Profile::fps_limit>("fps_limit"),
                                          column<&Profile::bitrate>("bitrate"),
                                          column<&Profile::crf>("crf"),
                                          column<&Profile::output_naming>("output_naming"),
                                          column<&Profile::subtitle_formats>("subtitle_formats"),
                                          column<&Profile::subtitle_languages>("subtitle_languages"),
                                          column<&Profile::burn_subtitles>("burn_subtitles"),
                                          column<&Profile::watermark>("watermark"),
                                          column<&Profile::filing_number>("filing_number"),
                                          column<&Profile::created_at>("created_at", false),
                                          column<&Profile::updated_at>("updated_at", false),
                                      });
    return table;
}

const Table<VariantEpisode>& variant_episodes_table() {
    static const Table<VariantEpisode> table("variant_episodes",
                                             {
                                                 column<&VariantEpisode::project_id>("project_id", false),
                                                 column<&VariantEpisode::profile>("profile", false),
                                                 column<&VariantEpisode::idx>("idx", false),
                                                 column<&VariantEpisode::status>("status"),
                                                 column<&VariantEpisode::stage>("stage"),
                                                 column<&VariantEpisode::error>("error"),
                                                 column<&VariantEpisode::encoder>("encoder"),
                                                 column<&VariantEpisode::out_name>("out_name"),
                                                 column<&VariantEpisode::made_with>("made_with"),
                                                 column<&VariantEpisode::qc_verdict>("qc_verdict"),
                                                 column<&VariantEpisode::qc_json>("qc_json"),
                                                 column<&VariantEpisode::sha256>("sha256"),
                                                 column<&VariantEpisode::srt_sha256>("srt_sha256"),
                                                 column<&VariantEpisode::subtitles>("subtitles"),
                                                 column<&VariantEpisode::updated_at>("updated_at", false),
                                             });
    return table;
}

} // namespace db::internal

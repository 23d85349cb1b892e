// The list of an episode's steps: which steps a run's settings bring in, and that the list's
// order gives every step what it needs before its phase comes.

#include "app/db/records.h"
#include "app/db/settings.h"
#include "app/pipeline/steps/episode_step.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <set>

namespace {

struct StepsRun {
    db::Project project;
    db::Settings settings;
    pipeline::RunContext context;
    explicit StepsRun(db::Settings values)
        : settings(std::move(values)), context{project, settings, QStringLiteral("/nowhere"), 3,
                                               [] { return false; }} {}
};

QStringList names(const pipeline::EpisodeSteps& steps) {
    QStringList out;
    for (const auto& step : steps)
        out << QString::fromLatin1(step->declaration().name);
    return out;
}

TEST(EpisodeSteps, TheSettingsChooseTheSteps) {
    struct Case {
        db::Settings settings;
        QStringList steps;
    };
    const Case cases[] = {
        {{{"subtitle_mode", "none"}, {"cover_enabled", "0"}, {"loudness_normalize", "0"}}, {"check"}},
        {{{"subtitle_mode", "extract"}, {"cover_enabled", "1"}, {"loudness_normalize", "0"}},
         {"subtitle", "check", "cover", "cover_candidates", "posters"}},
        {{{"subtitle_mode", "extract"}, {"cover_enabled", "1"}, {"poster_enabled", "0"}},
         {"subtitle", "check", "cover", "cover_candidates"}},
        {{{"subtitle_mode", "extract_translate"}, {"cover_enabled", "1"}, {"loudness_normalize", "1"}},
         {"subtitle", "loudness", "check", "cover", "translation", "cover_candidates", "posters"}},
        // Burned-in subtitles are read with or without the subtitle stream's extraction.
        {{{"subtitle_mode", "none"},
          {"cover_enabled", "0"},
          {"loudness_normalize", "0"},
          {"ocr_enabled", "1"}},
         {"ocr", "check"}},
        {{{"subtitle_mode", "extract_translate"},
          {"cover_enabled", "1"},
          {"loudness_normalize", "1"},
          {"ocr_enabled", "1"}},
         {"subtitle", "ocr", "loudness", "check", "cover", "translation", "cover_candidates", "posters"}},
    };
    for (const Case& c : cases) {
        StepsRun run(c.settings);
        EXPECT_EQ(names(pipeline::episode_steps(run.context)), c.steps);
    }
}

TEST(EpisodeSteps, EveryNeedIsMetByAnEarlierStep) {
    StepsRun run({{"subtitle_mode", "extract_translate"},
                  {"cover_enabled", "1"},
                  {"loudness_normalize", "1"},
                  {"ocr_enabled", "1"}});
    std::set<std::string> known(pipeline::BASE_FACTS.begin(), pipeline::BASE_FACTS.end());
    std::set<std::string> named;
    for (const auto& step : pipeline::episode_steps(run.context)) {
        const pipeline::Declaration& declared = step->declaration();
        EXPECT_TRUE(named.insert(declared.name).second) << declared.name << " is listed twice";
        for (const char* need : declared.needs)
            EXPECT_TRUE(known.count(need))
                << declared.name << " needs " << need << " before anything makes it";
        for (const char* product : declared.produces)
            known.insert(product);
        EXPECT_FALSE(declared.produces.empty()) << declared.name << " leaves nothing";
    }
}

} // namespace

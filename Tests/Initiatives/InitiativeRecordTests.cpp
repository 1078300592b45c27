/*
 * Tests the saved form of an initiative and the small rules on its records. A fully filled
 * initiative is written to JSON, read back and compared; hand-written JSON then shows which keys
 * may be absent and which texts are refused. Steps, stages and statuses are stored as texts, so
 * the tables between text and value are tested by themselves. The remaining tests cover titles,
 * equality, the jobs behind package steps and the use of public sources.
 */
#include <gtest/gtest.h>

#include "Initiatives/InitiativeSupport.hpp"

namespace brivel {
namespace {

using namespace testing;

// Fills the optional fields with values that differ from their defaults, so that a field lost in
// writing or reading makes the round trip unequal. A new field of the record should be set here
// too, or its loss goes unnoticed.
Initiative full() {
    Initiative initiative = intake();
    initiative.id = uuid(1);
    initiative.ownerID = "P1";
    initiative.sourceRun = uuid(2);
    initiative.stage = Stage::running;
    initiative.note = "补充/说明";
    initiative.approved = Date{1234.5};
    initiative.trial = ProjectTrial{"/work/app/trial", "/work/app", "R1", {"R1", "R2"}, Date{99.25}, "跑通排班"};
    initiative.correction = "【返工】build 缺少测试";
    initiative.correctionReview = freshStep(Kind::acceptance);
    initiative.previousRounds = std::vector<std::vector<Initiative::Step>>{{freshStep(Kind::build)}};
    // Needs the round set just before. An archived title is only found on steps of earlier rounds
    // here, so it tests the nested steps as well.
    initiative.previousRounds->front().front().archivedTitle = "带队开发（第一轮）";
    // Uses initiative.id, so it must come after the id is set above.
    PhasePlan plan{uuid(3), initiative.id, "P1", "产品-小李", "/work/app/trial",
                   {{"P0", "研发-小王", "做接口", "R1", true}}, false};
    initiative.phase = plan;
    initiative.remainingPhase = plan;
    initiative.dismissedPhase = uuid(4);
    initiative.evidence = "复测截图";
    initiative.priorReviews = std::vector<Initiative::Step>{freshStep(Kind::acceptance)};
    initiative.release = Initiative::ReleaseRecord{uuid(5), "1.0", "App Store", "回退到 0.9", "审核通过", Date{7}};
    initiative.materials = Initiative::MaterialReview{uuid(6), {{"竞品与用户证据", "见附件"}}, Date{8}};
    initiative.researchNotes = "笔记";
    initiative.publicResearch = true;
    initiative.posts = {Initiative::Post("小红书", "https://example.com/p", 42), Initiative::Post("公众号", "")};
    Initiative::Step& build = stepOf(initiative, Kind::build);
    build.member = "R1";
    build.run = uuid(7);
    build.question = uuid(8);
    build.status = Status::asking;
    // Adds a package step beside the standard ones, as its text is made from a number and not
    // taken from a fixed list.
    initiative.steps.push_back(freshStep(Work::package(0)));
    return initiative;
}

TEST(InitiativeRecord, EveryFieldSurvivesARoundTrip) {
    const Initiative initiative = full();
    const std::string text = encodeJson(initiative);
    EXPECT_EQ(decodeJson<Initiative>(text), initiative);
    // Equality cannot see the order of keys or the form of numbers; writing the read value again
    // does.
    EXPECT_EQ(encodeJson(decodeJson<Initiative>(text)), text);
    EXPECT_NE(text.find(R"("work":"task1")"), std::string::npos);
    EXPECT_NE(text.find(R"("stage":"执行中")"), std::string::npos);
}

TEST(InitiativeRecord, AnInitiativeWithoutOptionalFieldsWritesExactlyTheSevenKeys) {
    Initiative initiative = intake();
    initiative.steps = {freshStep(Kind::research)};
    const Json json = toJson(initiative);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.objectValue()) keys.push_back(key);
    // The order counts as well as the set. Absent optional fields leave no key, while an empty
    // list of posts is still written as [].
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "created", "goal", "stage", "steps", "note", "posts"}));
    EXPECT_EQ(json.objectValue().find("posts")->write(JsonStyle::encoder), "[]");
    EXPECT_EQ(toJson(initiative.steps[0]).write(JsonStyle::encoder),
              R"({"work":"research","status":"waiting","result":""})");
}

// Lacks the closing brace on purpose: the function below adds further keys and then closes the
// object.
constexpr std::string_view minimal =
    R"({"id":"00000000-0000-4000-8000-000000000001","created":1.5,"goal":"给门店做工具","stage":"准备立项",)"
    R"("steps":[{"work":"research","status":"waiting","result":""}],"note":"","posts":[])";

std::string with(std::string_view extra) { return std::string(minimal) + std::string(extra) + "}"; }

TEST(InitiativeRecord, ReadsOptionalKeysAsAbsentAndIgnoresUnknownOnes) {
    const Initiative read = decodeJson<Initiative>(with(R"(,"publicResearch":false,"legacy":{"x":1},"trial":null)"));
    // An explicit false is kept as false and not turned into an absent value, though the two act
    // alike.
    EXPECT_EQ(read.publicResearch, false);
    EXPECT_FALSE(read.searchesPublicSources());  // false acts like absent
    EXPECT_FALSE(read.trial);
    EXPECT_EQ(read.id.text(), "00000000-0000-4000-8000-000000000001");
    const Initiative lower = decodeJson<Initiative>(with(R"(,"sourceRun":"0000000a-0000-4000-8000-00000000000b")"));
    // Identifiers are read in lower case and given back in capitals.
    EXPECT_EQ(lower.sourceRun->text(), "0000000A-0000-4000-8000-00000000000B");
}

TEST(InitiativeRecord, RefusesMissingKeysAndUnknownTexts) {
    for (const char* key : {"id", "created", "goal", "stage", "steps", "note", "posts"}) {
        Json json = Json::parse(std::string(minimal) + "}");
        JsonObject object;
        // Copies the object without one key, so each pass misses exactly one of the seven.
        for (const auto& [name, value] : json.objectValue())
            if (name != key) object.append(name, value);
        // The temporary gives fromJson an object to fill, which lives until the end of the
        // statement.
        EXPECT_THROW(fromJson(Json(std::move(object)), *std::make_unique<Initiative>()), DecodingError) << key;
    }
    // In turn: a stage by its name in code, a status in the wrong case, a step without its result,
    // a post with only two of its keys, and a number written as text.
    const char* const broken[] = {
        R"({"id":"00000000-0000-4000-8000-000000000001","created":1.5,"goal":"x","stage":"running","steps":[],"note":"","posts":[]})",
        R"({"id":"00000000-0000-4000-8000-000000000001","created":1.5,"goal":"x","stage":"准备立项","steps":[{"work":"research","status":"Done","result":""}],"note":"","posts":[]})",
        R"({"id":"00000000-0000-4000-8000-000000000001","created":1.5,"goal":"x","stage":"准备立项","steps":[{"work":"research","status":"done"}],"note":"","posts":[]})",
        R"({"id":"00000000-0000-4000-8000-000000000001","created":1.5,"goal":"x","stage":"准备立项","steps":[],"note":"","posts":[{"id":"00000000-0000-4000-8000-000000000002","platform":"x"}]})",
        R"({"id":"00000000-0000-4000-8000-000000000001","created":"1.5","goal":"x","stage":"准备立项","steps":[],"note":"","posts":[]})",
    };
    for (const char* text : broken) EXPECT_THROW(decodeJson<Initiative>(text), DecodingError) << text;
}

TEST(InitiativeRecord, WorkTextsReadByTheirRules) {
    // The number after task is one more than the package index, so task12 is package 11. Leading
    // zeros and a plus sign are accepted. Zero is refused, as it has no index below it, and the
    // largest 64-bit number gives the index one less.
    struct Case {
        const char* text;
        std::optional<Work> work;
    } const cases[] = {
        {"research", Work(Kind::research)},
        {"purchaseCheck", Work(Kind::purchaseCheck)},
        {"task1", Work::package(0)},
        {"task01", Work::package(0)},
        {"task+1", Work::package(0)},
        {"task12", Work::package(11)},
        {"task18446744073709551615", Work::package(18446744073709551614ULL)},
        {"task18446744073709551616", std::nullopt},  // beyond 64 bits: no work, no wrap
        {"task99999999999999999999999999999999999999", std::nullopt},
        {"task0", std::nullopt},
        {"task-1", std::nullopt},
        {"task", std::nullopt},
        {"taskA", std::nullopt},
        {"task 1", std::nullopt},
        {"Research", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Work::fromRawValue(c.text), c.work) << c.text;
        if (!c.work) {
            // A plain EXPECT_THROW could not check the message. ADD_FAILURE is reached only if
            // decoding accepts the text.
            try {
                decodeJson<Work>(std::string("\"") + c.text + "\"");
                ADD_FAILURE() << c.text;
            } catch (const DecodingError& error) {
                EXPECT_EQ(error.debugDescription(), "未知项目步骤");
            }
        }
    }
    EXPECT_EQ(Work::package(0).rawValue(), "task1");
    EXPECT_EQ(Work::package(18446744073709551614ULL).rawValue(), "task18446744073709551615");
}

TEST(InitiativeRecord, WorkTable) {
    ASSERT_EQ(Work::standard().size(), 15u);
    std::vector<std::string> required;
    for (const Work& work : Work::standard()) {
        // Each standard work must be found again by its own text, or a saved step could not be
        // read.
        EXPECT_EQ(Work::fromRawValue(work.rawValue()), work);
        if (work.required()) required.push_back(work.rawValue());
    }
    EXPECT_EQ(required, (std::vector<std::string>{"research", "plan", "proposal", "acceptance"}));
    EXPECT_EQ(Work(Kind::tech).name(), "评估方案和工期");
    EXPECT_EQ(Work(Kind::operations).duty(), "运维");
    EXPECT_EQ(Work::package(0).name(), "任务 1");
    EXPECT_EQ(Work::package(0).duty(), "指定员工");
    EXPECT_FALSE(Work::package(0).required());
    EXPECT_EQ(Work::package(2), Work::package(2));
    // Packages are equal only with the same index, and the loop below shows that none of the
    // standard works equals the first package.
    EXPECT_NE(Work::package(2), Work::package(3));
    for (const Work& work : Work::standard()) EXPECT_NE(Work::package(0), work);
}

TEST(InitiativeRecord, StageAndStatusTextsAreExact) {
    EXPECT_EQ(Initiative::stageTexts.value("执行中"), Stage::running);
    // The stored text is the only key; the name used in code finds nothing, and case counts.
    EXPECT_EQ(Initiative::stageTexts.value("running"), std::nullopt);
    EXPECT_EQ(Initiative::statusTexts.value("absent"), Status::absent);
    EXPECT_EQ(Initiative::statusTexts.value("Absent"), std::nullopt);
}

// The title is the first line that is not empty, with its leading spaces kept. It holds 24
// characters, not bytes: with 25, the last gives way to an ellipsis. U+2028 ends a line too, and a
// goal of line breaks alone is returned as it is.
TEST(InitiativeRecord, Title) {
    const std::string twentyFour = "一二三四五六七八九十一二三四五六七八九十一二三四";
    struct Case {
        std::string goal;
        std::string title;
    } const cases[] = {
        {twentyFour, twentyFour},
        {twentyFour + "五", twentyFour + "…"},
        {"\n\r\n  第一行\n第二行", "  第一行"},
        {"\n\n", "\n\n"},
        {"", ""},
        {"a\u2028b", "a"},
    };
    for (const Case& c : cases) {
        Initiative initiative;
        initiative.goal = c.goal;
        EXPECT_EQ(initiative.title(), c.title) << c.goal;
    }
}

TEST(InitiativeRecord, EqualityCoversStepTitlesAndPostOrder) {
    const Initiative a = full();
    Initiative b = a;
    b.steps[0].archivedTitle = "旧";
    EXPECT_NE(a, b);
    Initiative c = a;
    // The posts are the same two, so only a comparison that minds their order tells the records
    // apart.
    std::swap(c.posts[0], c.posts[1]);
    EXPECT_NE(a, c);
}

TEST(InitiativeRecord, JobsOfPackageWorks) {
    Initiative initiative = intake();
    EXPECT_FALSE(initiative.job(Work::package(0)));
    PhasePlan plan;
    for (int i = 0; i < 4; ++i) plan.jobs.push_back({"P0", "p", "t" + std::to_string(i), "m", false});
    initiative.phase = plan;
    // A package work finds its job by index in the current phase. Index 3 is the last of four
    // jobs, index 5 is past the end and gives none, and a standard work has no job.
    EXPECT_EQ(initiative.job(Work::package(3))->task, "t3");
    EXPECT_FALSE(initiative.job(Work::package(5)));
    EXPECT_FALSE(initiative.job(Kind::build));
}

TEST(InitiativeRecord, PublicSourcesOnlyWhilePreparingWithoutATrial) {
    Initiative initiative = Initiative("给门店做一个排班小工具", Date{1}, std::nullopt, std::nullopt, true);
    EXPECT_TRUE(initiative.searchesPublicSources());
    initiative.trial = ProjectTrial{};
    EXPECT_FALSE(initiative.searchesPublicSources());
    // The trial is removed again so that the next refusal comes from the stage alone.
    initiative.trial.reset();
    initiative.stage = Stage::deciding;
    EXPECT_FALSE(initiative.searchesPublicSources());
}

TEST(AttachedRecords, TrialWritersCompareAsASetAndEveryKeyIsRequired) {
    const ProjectTrial trial = decodeJson<ProjectTrial>(
        R"({"directory":"/a/b","workspace":"/a","lead":"R1","writers":["R2","R1"],"started":3.5,"objective":"x"})");
    // The writers were read in the other order and still compare equal.
    EXPECT_EQ(trial, (ProjectTrial{"/a/b", "/a", "R1", {"R1", "R2"}, Date{3.5}, "x"}));
    // Here and in the refusals below, one key is missing, and reading must fail instead of filling
    // in a default.
    EXPECT_THROW(decodeJson<ProjectTrial>(R"({"directory":"/a/b","workspace":"/a","lead":"R1","writers":[],"started":3.5})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<PhasePlan>(
                     R"({"source":"00000000-0000-4000-8000-000000000001","project":"00000000-0000-4000-8000-000000000002",)"
                     R"("reviewer":"P","reviewerName":"n","directory":"/d","jobs":[]})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<PhasePlan::Job>(R"({"priority":"P0","person":"a","task":"b","member":"c"})"), DecodingError);
    EXPECT_THROW(decodeJson<Initiative::ReleaseRecord>(
                     R"({"review":"00000000-0000-4000-8000-000000000001","version":"1","target":"t","rollback":"r","receipt":"x"})"),
                 DecodingError);
    const auto review = decodeJson<Initiative::MaterialReview>(
        R"({"run":"00000000-0000-4000-8000-000000000001","records":{"a":"1","b":"2","c":"3","d":"4","e":"5","f":"6","g":"7","h":"8"},"approvedAt":2})");
    // Reading keeps all eight records under any names; it does not check them against the seven
    // items.
    EXPECT_EQ(review.records.size(), 8u);
    EXPECT_EQ(Initiative::MaterialReview::items().size(), 7u);
    EXPECT_EQ(Initiative::MaterialReview::items().front(), "竞品与用户证据");
}

}  // namespace
}  // namespace brivel

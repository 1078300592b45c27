/*
 * Turns a written brief and library assets into an edit plan and then a film, and checks each
 * stage. The plan parser, the local planner and the prompt text are tested on strings alone; the
 * renders run on real media files. Those renders share a fixture that points TMPDIR at a folder of
 * its own, so working files that a render forgets show up as extra entries there. A render test
 * calls useLibrary() first, since the library has no folder until then. The planner callback
 * stands in for the AI: it gets the prompt and returns the reply text, which goes through the same
 * parsing as in the plan tests.
 */
#include "BrivelCore/Studio/StudioDirector.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "Studio/StudioMedia.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using Kind = StudioAsset::Kind;

TEST(StudioPlanTest, RepliesAreReadBetweenTheirOuterBraces) {
    // Chat text around the JSON is dropped, from the start to the first brace and after the last
    // one. The pace of 12 is kept as given, although a render cuts it at 8.
    const auto plan = StudioPlan::reply(
        R"(好的，方案如下：{"title":"春季上新","caption":"","cards":[],"order":[2,1],"pace":12} 希望有用。)", true);
    ASSERT_TRUE(plan);
    EXPECT_EQ(*plan, (StudioPlan{"春季上新", "", {}, {2, 1}, 12}));
    // Blank cards count as no cards. The second argument says whether a plan can do without them:
    // false refuses this reply, true accepts it.
    const std::string emptyCards = R"({"title":"t","caption":"","cards":["",""],"order":[],"pace":3})";
    EXPECT_FALSE(StudioPlan::reply(emptyCards, false));
    EXPECT_TRUE(StudioPlan::reply(emptyCards, true));
    // In turn: an empty title, a closing brace before the opening one, no braces, no pace, an
    // order of strings instead of numbers, and an object that breaks off. The complete objects
    // carry a usable card, so a lack of cards is not what gets them refused.
    for (const std::string& reply : {std::string(R"({"title":"","caption":"","cards":["a"],"order":[],"pace":3})"),
                                    std::string("} 先说明 {"), std::string("没有方案"),
                                    std::string(R"({"title":"t","caption":"","cards":["a"],"order":[]})"),
                                    std::string(R"({"title":"t","caption":"","cards":["a"],"order":["1"],"pace":3})"),
                                    std::string(R"({"title":"t",)")}) {
        EXPECT_FALSE(StudioPlan::reply(reply, false)) << reply;
    }
    EXPECT_EQ(decodeJson<StudioPlan>(encodeJson(*plan)), *plan);
}

TEST(StudioPlanTest, LocalPlansFollowTheBrief) {
    const std::string brief = "新品上市啦！快节奏展示三大卖点。欢迎到店体验";
    const StudioPlan plan = StudioPlan::local(brief);
    // The brief has 22 characters, fewer than the limit of 25, so the title is the whole brief,
    // punctuation included. The cards lose theirs.
    EXPECT_EQ(plan.title, Text::characterPrefix(brief, 25));
    EXPECT_EQ(plan.caption, "");
    EXPECT_EQ(plan.cards, (std::vector<std::string>{"新品上市啦", "快节奏展示三大卖点", "欢迎到店体验"}));
    EXPECT_TRUE(plan.order.empty());
    EXPECT_EQ(plan.pace, 1.5);
    EXPECT_EQ(StudioPlan::local("画面舒缓").pace, 6);
    // A brief that names both fast and slow cutting gets the fast pace. With no hint at all, as in
    // the next line, the pace is 4.
    EXPECT_EQ(StudioPlan::local("快剪还是慢剪").pace, 1.5);
    EXPECT_EQ(StudioPlan::local("介绍产品").pace, 4);
    EXPECT_EQ(StudioPlan::local("").title, "新作品");
    EXPECT_TRUE(StudioPlan::local("").cards.empty());
    // 30 characters are cut to 25. The limit counts characters, not bytes: each of these takes
    // three bytes in UTF-8.
    EXPECT_EQ(StudioPlan::local("一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十").title,
              "一二三四五六七八九十一二三四五六七八九十一二三四五");
    // A line break ends a sentence just as the punctuation does, and the doubled mark at the end
    // adds no empty card.
    EXPECT_EQ(StudioPlan::local("一。二；三？四\n五！！").cards, (std::vector<std::string>{"一", "二", "三", "四", "五"}));
}

TEST(StudioDirectorTest, PromptAndFrameCounts) {
    EXPECT_EQ(StudioDirector::frameCount(2), 1);
    EXPECT_EQ(StudioDirector::frameCount(7), 3);
    EXPECT_EQ(StudioDirector::frameCount(40), 8);
    // Labels within one frame are joined by commas and frames by slashes. The first frame has
    // three labels, of which two reach the prompt: "white" is left out.
    const std::string prompt =
        StudioDirector::prompt("做一条片子", 30, true, {{"red", "blue", "white"}, {"green"}}, {"1. 视频 red,blue", "2. 图片 "});
    const std::vector<std::string> lines = [&] {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (std::size_t at; (at = prompt.find('\n', start)) != std::string::npos; start = at + 1) {
            parts.push_back(prompt.substr(start, at - start));
        }
        // The rest after the last line break is kept even when empty, so a prompt ending in a line
        // break would give nine parts and fail the count of eight below.
        parts.push_back(prompt.substr(start));
        return parts;
    }();
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "为用户剪一条30秒竖屏视频。仅返回一行合法 JSON，不运行命令、不访问文件、不发布。");
    EXPECT_EQ(lines[3], "需求：做一条片子");
    EXPECT_EQ(lines[4], "参考画面：red,blue / green");
    EXPECT_EQ(lines[5], "素材：");
    EXPECT_EQ(lines[6], "1. 视频 red,blue");
}

// Each test's temporary folder is its own, so leftovers of a render can be counted.
class StudioDirectorRenderTest : public ::testing::Test {
protected:
    // The old value is copied into a string because setenv may invalidate the pointer from getenv.
    // The folder is made before TMPDIR changes, while the old value still applies.
    void SetUp() override {
        const char* previous = std::getenv("TMPDIR");
        if (previous) previousTemporary_ = previous;
        temporary_ = std::make_unique<TemporaryFolder>("brivel-test-");
        setenv("TMPDIR", temporary_->path().c_str(), 1);
        Files::createFolder(temporary_->path() / "out");
    }
    // Runs before the fixture's members are destroyed, so TMPDIR no longer names the folder when
    // that is removed. A variable that was not set is unset again rather than left empty.
    void TearDown() override {
        if (previousTemporary_) setenv("TMPDIR", previousTemporary_->c_str(), 1);
        else unsetenv("TMPDIR");
    }
    // Entries of the temporary folder other than "out" and the library.
    long leftovers() const { return std::distance(fs::directory_iterator(temporary_->path()), {}) - 2; }
    fs::path out(const std::string& name) const { return temporary_->path() / "out" / name; }

    // Needs useLibrary() first: prepare() returns a path below the library's folder, and the clip
    // is written there.
    StudioAsset add(Kind kind, const std::string& colour, double seconds) {
        const StudioAsset asset = StudioAsset::make(kind, colour + ".mp4", owner_);
        StudioMedia::colourClip(library_.prepare(asset), colour, seconds, false);
        return asset;
    }

    std::optional<std::string> previousTemporary_;
    std::unique_ptr<TemporaryFolder> temporary_;
    UUID owner_;
    StudioLibrary library_;

    // leftovers() subtracts one entry for this folder, so without this call a render that leaves
    // nothing would count -1.
    void useLibrary() {
        library_.folder = temporary_->path() / "library";
        Files::createFolder(library_.folder);
    }
};

TEST_F(StudioDirectorRenderTest, RefusalsLeaveNoWorkingFolder) {
    useLibrary();
    const std::string tooMany = "一次最多剪 12 份素材，参考视频不进入成片。";
    const auto message = [&](const std::vector<StudioAsset>& sources, std::int64_t seconds, const std::string& brief,
                             const StudioDirector::Planner& planner) {
        try {
            StudioDirector::render(brief, sources, std::nullopt, library_, seconds, false, out("film.mp4"), planner);
            return std::string();
        } catch (const std::exception& error) {
            return std::string(error.what());
        }
    };
    // None of the 13 files exists and the brief is empty, yet the answer is about the number of
    // sources: that check comes first.
    EXPECT_EQ(message(std::vector<StudioAsset>(13, StudioAsset::make(Kind::video, "a.mp4", owner_)), 12, "", nullptr), tooMany);
    EXPECT_EQ(message({}, 15, "x", nullptr), tooMany);
    EXPECT_EQ(message({StudioAsset::make(Kind::reference, "a.mp4", owner_)}, 12, "x", nullptr), tooMany);
    // An empty brief is refused here because there are no sources either;
    // PlannerOrderCutsTheSources renders with one.
    EXPECT_EQ(message({}, 12, "", nullptr), "请写一句创意或添加素材。");
    // An error thrown by the planner reaches the caller with its own words, while a reply that is
    // no valid plan is answered with a fixed sentence.
    EXPECT_EQ(message({}, 12, "x", [](const std::string&) -> std::string { throw ClientError("市场 AI 不在线"); }),
              "市场 AI 不在线");
    EXPECT_EQ(message({}, 12, "x", [](const std::string&) { return std::string(R"({"title":""})"); }),
              "市场 AI 没有返回有效剪辑方案，请重试或选择本机模式。");
    const StudioAsset broken = StudioAsset::make(Kind::video, "broken.mp4", owner_);
    Files::writeFileAtomically(library_.prepare(broken), "not a movie");
    EXPECT_EQ(message({broken}, 12, "x", nullptr), "无法读取素材，请在素材库检查。");
    // Counted once after all the refusals, so a folder left by any of them would show.
    EXPECT_EQ(leftovers(), 0);
    EXPECT_FALSE(fs::exists(out("film.mp4")));
}

TEST_F(StudioDirectorRenderTest, CardsBecomeSlidesWithoutSources) {
    useLibrary();
    // The brief asks for a fast pace of 1.5, at which three cards shown once would last 4.5 s. The
    // film must still fill the 12 s asked for.
    const StudioPlan plan = StudioDirector::render("第一句！第二句快节奏。第三句", {}, std::nullopt, library_, 12, true,
                                                   out("film.mp4"));
    EXPECT_EQ(plan.cards.size(), 3u);
    const MediaTool::Probe probe = MediaTool::probe(out("film.mp4"));
    EXPECT_EQ(probe.width, 720);
    EXPECT_EQ(probe.height, 1280);
    EXPECT_FALSE(probe.hasAudio);
    EXPECT_NEAR(probe.videoDuration, 12, 0.15);
    EXPECT_EQ(leftovers(), 0);
}

TEST_F(StudioDirectorRenderTest, PlannerOrderCutsTheSources) {
    useLibrary();
    const StudioAsset red = add(Kind::video, "red", 8);
    const StudioAsset blue = add(Kind::video, "blue", 8);
    std::string asked;
    const StudioPlan plan = StudioDirector::render(
        "", {red, blue}, blue, library_, 12, false, out("film.mp4"), [&](const std::string& prompt) {
            asked = prompt;
            // The order counts from 1, like the numbered sources in the prompt, so [2,1] puts blue
            // before red.
            return std::string(R"(方案：{"title":"对比","caption":"","cards":[],"order":[2,1],"pace":12}。)");
        });
    EXPECT_EQ(plan.pace, 12);  // returned as given, cut at 8
    EXPECT_NE(asked.find("\n1. 视频 red"), std::string::npos) << asked;
    EXPECT_NE(asked.find("\n2. 视频 blue"), std::string::npos) << asked;
    EXPECT_NE(asked.find("参考画面：blue / blue / blue"), std::string::npos) << asked;
    EXPECT_NEAR(MediaTool::probe(out("film.mp4")).videoDuration, 12, 0.15);
    // 3 s and 9 s are the middles of the film's two halves of 6 s. Channel 2 is blue, channel 0
    // red.
    EXPECT_GT(StudioMedia::pixel(out("film.mp4"), 3, 640, 360)[2], 200);  // blue first
    EXPECT_GT(StudioMedia::pixel(out("film.mp4"), 9, 640, 360)[0], 200);  // then red
    EXPECT_EQ(leftovers(), 0);
}

}  // namespace
}  // namespace brivel

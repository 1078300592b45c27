#include "BrivelCore/Business/CatalogEntry.hpp"
#include "BrivelCore/Business/ToolSession.hpp"
#include "BrivelCore/History/ToolTurn.hpp"

#include <gtest/gtest.h>

#include <string>

namespace brivel {
namespace {

ToolSession sample() {
    ToolSession session;
    session.engine = Engine::claude;
    session.session = "abc";
    session.title = "修复/登录";
    session.folder = "/Users/a/proj";
    session.changed = Date{770000000.25};
    session.exchanges = 3;
    session.topics = {TeamResource::Topic::network, TeamResource::Topic::compute};
    session.glimpse = {"第一句", "最后一句"};
    session.stamp = "r5 1024-1735603200.5";
    return session;
}

TEST(ToolSessionTest, DerivedValues) {
    ToolSession session = sample();
    EXPECT_EQ(session.id(), "Claude Code:abc");
    session.engine = Engine::codex;
    EXPECT_EQ(session.id(), "Codex:abc");

    for (const auto& [stamp, upToDate] : {std::pair{"r5 1-2.0", true}, {"r5 ", true}, {"r4 1-2.0", false},
                                         {"R5 1-2.0", false}, {"r5", false}, {"", false}}) {
        session.stamp = stamp;
        EXPECT_EQ(session.upToDate(), upToDate) << stamp;
    }

    const struct {
        const char* folder;
        bool remote;
        const char* place;
    } places[] = {
        {"/", false, "未知文件夹"},        {"", true, "未知文件夹"},     {"/Users/a/proj", false, "proj"},
        {"/Users/a/proj", true, "a/proj"}, {"/proj/", true, "proj"},     {"//srv//app//", false, "app"},
    };
    for (const auto& each : places) {
        session.folder = each.folder;
        session.remote = each.remote;
        EXPECT_EQ(session.place(), each.place) << each.folder;
    }
}

TEST(ToolSessionTest, JsonFormKeepsEveryFieldAndLeavesOutAbsentOnes) {
    ToolSession session = sample();
    const std::string bare = encodeJson(session);
    EXPECT_EQ(bare,
              R"({"engine":"Claude Code","session":"abc","title":"修复\/登录","folder":"\/Users\/a\/proj","remote":false,)"
              R"("changed":770000000.25,"exchanges":3,"topics":["网络","算力资源"],"secret":false,)"
              R"("glimpse":["第一句","最后一句"],"stamp":"r5 1024-1735603200.5"})");
    EXPECT_EQ(decodeJson<ToolSession>(bare), session);

    session.mark = ReadMark{"rollout.jsonl", 4096, 10, "af63bd4c8601b7df", "1748772000000-2"};
    session.latestAnswerKey = "1748772000000";
    const std::string full = encodeJson(session);
    EXPECT_NE(full.find(R"("mark":{"file":"rollout.jsonl","offset":4096,"earlier":10,"check":"af63bd4c8601b7df",)"
                        R"("key":"1748772000000-2"},"latestAnswerKey":"1748772000000")"),
              std::string::npos);
    EXPECT_EQ(decodeJson<ToolSession>(full), session);

    // Null optionals read as absent and unknown keys are ignored; a missing required key fails.
    Json json = Json::parse(bare);
    json.objectValue().set("mark", nullptr);
    json.objectValue().set("later", "ignored");
    EXPECT_EQ(decodeJson<ToolSession>(json.write()), sample());
    for (const char* key : {"glimpse", "stamp", "remote"}) {
        Json lacking = Json::parse(bare);
        lacking.objectValue().remove(key);
        EXPECT_THROW(decodeJson<ToolSession>(lacking.write()), DecodingError) << key;
    }
    Json wrong = Json::parse(bare);
    wrong.objectValue().set("exchanges", "3");
    EXPECT_THROW(decodeJson<ToolSession>(wrong.write()), DecodingError);
}

TEST(ToolSessionTest, CatalogEntryFilesUnderTheUsersProjectFirst) {
    CatalogEntry entry{sample(), false, std::nullopt, std::nullopt, std::nullopt, 0};
    EXPECT_EQ(entry.id(), "Claude Code:abc");
    EXPECT_EQ(entry.filed(), std::nullopt);
    entry.guess = "猜的";
    EXPECT_EQ(entry.filed(), "猜的");
    entry.project = "定的";
    EXPECT_EQ(entry.filed(), "定的");
}

TEST(ToolSessionTest, ToolTurnJsonHasExactlyItsFiveKeys) {
    const ToolTurn turn{Engine::cursor, "s1", "问", "答", Date{100.5}};
    EXPECT_EQ(encodeJson(turn), R"({"engine":"Cursor","session":"s1","user":"问","reply":"答","date":100.5})");
    EXPECT_EQ(decodeJson<ToolTurn>(encodeJson(turn)), turn);
    EXPECT_THROW(decodeJson<ToolTurn>(R"({"engine":"Cursor","session":"s1","user":"问","reply":"答"})"), DecodingError);
}

}  // namespace
}  // namespace brivel

/*
 * Feeds one recorded answer of two turns to HistoryPage, once with each value of its flag, and
 * compares the texts, their order and the cursor. Shapes that cannot be read must throw
 * ClientError.
 */
#include "BrivelCore/Tools/HistoryPage.hpp"

#include <gtest/gtest.h>

#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {
namespace {

// Two turns, newest first, as "thread/turns/list" answers them.
const char* const result = R"({"data":[
  {"id":"t2","items":[
    {"id":"u2","type":"userMessage","content":[{"type":"text","text":"看图"},{"type":"localImage","path":"/a.png"},{"type":"mention"}]},
    {"id":"a2","type":"agentMessage","phase":"commentary","text":"先看看"},
    {"id":"a3","type":"agentMessage","phase":"final_answer","text":"好了\n```brivel-memory\n决策：x\n```"},
    {"id":"r1","type":"reasoning","text":"想"},
    {"type":"agentMessage","text":"没有 id"}]},
  {"id":"t1","items":[{"id":"u1","type":"userMessage","content":[{"type":"text"}]},{"id":"a1","type":"agentMessage","text":"答一"}]}
 ],"nextCursor":"c2"})";

TEST(HistoryPageTest, ReadsTurnsOldestFirst) {
    const HistoryPage all(Json::parse(result), false);
    // Turns are reversed, but items inside a turn keep their order. Missing are u1, whose text
    // part holds no text, the reasoning item and the message without an id; the mention adds
    // nothing, and the memory block goes together with the line break before it.
    EXPECT_EQ(all.messages, (std::vector<HistoryMessage>{{"a1", false, "答一"},
                                                          {"u2", true, "看图\n〔图片〕"},
                                                          {"a2", false, "先看看"},
                                                          {"a3", false, "好了"}}));
    EXPECT_EQ(all.next, "c2");

    // Final answers only: an agent message without a phase stays.
    const HistoryPage final(Json::parse(result), true);
    // a2 is left out for its commentary phase, so a1, u2 and a3 remain.
    ASSERT_EQ(final.messages.size(), 3u);
    EXPECT_EQ(final.messages[0].id, "a1");
    EXPECT_EQ(final.messages[2].id, "a3");
    EXPECT_EQ(toJson(final.messages[2]).write(), R"({"id":"a3","user":false,"text":"好了"})");

    for (const char* bad : {"{}", R"({"data":{}})", R"({"data":[1]})"}) {
        EXPECT_THROW(HistoryPage(Json::parse(bad), true), ClientError) << bad;
    }
}

}  // namespace
}  // namespace brivel

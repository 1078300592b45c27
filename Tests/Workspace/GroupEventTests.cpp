/*
 * Pins the JSON form of GroupEvent by comparing complete encoded texts, decoding them again and
 * feeding damaged documents to the decoder. An event has an id and a kind, and the kind is an
 * object whose single known key names the case, with its payloads under _0, _1 and _2. Optional
 * fields that are absent are left out, not written as null.
 */
#include "BrivelCore/Workspace/GroupEvent.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

UUID uuid(std::string_view text) { return UUID::parse(text).value(); }

// Fixed identifiers let the expected JSON be written as literals; random ones would rule out
// comparing whole texts.
const UUID eventID = uuid("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
const UUID runID = uuid("0A1B2C3D-1111-4222-8333-444455556666");

// Returns the decoder's description so that tests can pin an exact message, or only compare
// against "accepted" where the wording does not matter.
std::string failure(std::string_view text) {
    try {
        decodeJson<GroupEvent>(text);
    } catch (const DecodingError& error) {
        return error.debugDescription();
    }
    return "accepted";
}

TEST(GroupEventTest, UserEventWritesOnlyIdAndKind) {
    GroupEvent event;
    event.id = eventID;
    event.kind = GroupEvent::Kind::user("你好");
    const std::string text = encodeJson(event);
    // Comparing the whole text also fixes the key order and shows that unset fields leave no
    // trace.
    EXPECT_EQ(text, R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"user":{"_0":"你好"}}})");
    const GroupEvent back = decodeJson<GroupEvent>(text);
    EXPECT_EQ(back.id, eventID);
    EXPECT_EQ(std::get<GroupEvent::Kind::User>(back.kind.value).text, "你好");
    EXPECT_FALSE(back.sentAt || back.routing || back.runs || back.routineOccurrence);
}

TEST(GroupEventTest, ReportWithEveryOptionalFieldRoundTrips) {
    GroupEvent event;
    event.id = eventID;
    event.kind = GroupEvent::Kind::report(Role::probe(), "完成",
                                          Artifact{"a1", Role::probe(), "r.md", "报告", "正文"});
    event.sentAt = Date{1.5};
    // Topics are a sorted set, so 测试, 发布 is written as 发布, 测试, in byte order. The slashes of the
    // directory come out escaped as \/.
    event.routing = GroupEvent::Routing{"/tmp/shop", {"测试", "发布"}};
    event.run = runID;
    event.automatic = true;
    event.runs = std::vector<UUID>{runID};
    event.routineOccurrence = RoutineOccurrence{runID, "2025-03-07"};
    // Present but empty: it is written as [], which keeps it distinct from an absent list.
    event.decisionIDs = std::vector<UUID>{};
    event.by = "lead";
    const std::string text = encodeJson(event);
    EXPECT_EQ(text,
              R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"report":{"_0":{"rawValue":"probe","title":"Probe",)"
              R"("responsibility":"回归测试","keywords":["回归","识别","感知","probe"],"index":0},"_1":"完成","_2":{"id":"a1",)"
              R"("role":{"rawValue":"probe","title":"Probe","responsibility":"回归测试","keywords":["回归","识别","感知","probe"],)"
              R"("index":0},"filename":"r.md","title":"报告","body":"正文"}}},"sentAt":1.5,"routing":{"directory":"\/tmp\/shop",)"
              R"("topics":["发布","测试"]},"run":"0A1B2C3D-1111-4222-8333-444455556666","automatic":true,)"
              R"("runs":["0A1B2C3D-1111-4222-8333-444455556666"],"routineOccurrence":{"id":)"
              R"("0A1B2C3D-1111-4222-8333-444455556666","day":"2025-03-07"},"decisionIDs":[],"by":"lead"})");
    // Encoding the decoded event again and comparing texts covers every written field at once,
    // without comparing events member by member.
    EXPECT_EQ(encodeJson(decodeJson<GroupEvent>(text)), text);
}

TEST(GroupEventTest, ReportWithoutArtifactLeavesOutTheThirdPayload) {
    const GroupEvent::Kind kind = GroupEvent::Kind::report(Role::bench(), "好");
    const std::string text = encodeJson(kind);
    EXPECT_EQ(text.find("\"_2\""), std::string::npos);
    const auto back = decodeJson<GroupEvent::Kind>(text);
    const auto& report = std::get<GroupEvent::Kind::Report>(back.value);
    EXPECT_EQ(report.role.title, "Bench");
    EXPECT_FALSE(report.artifact);
}

// An order stores its role as the bare raw value "hub", whereas a report writes the whole role
// object. Decoding must turn that short form back into the full Role::hub().
TEST(GroupEventTest, DispatchAndClarifyKinds) {
    const std::string text = R"({"dispatch":{"_0":[{"role":"hub","instruction":"重启"}]}})";
    const auto dispatch = decodeJson<GroupEvent::Kind>(text);
    const auto& orders = std::get<GroupEvent::Kind::Dispatch>(dispatch.value).orders;
    ASSERT_EQ(orders.size(), 1u);
    EXPECT_EQ(orders[0], Assignment(Role::hub(), "重启"));
    EXPECT_EQ(encodeJson(GroupEvent::Kind::clarify("要哪个？")), R"({"clarify":{"_0":"要哪个？"}})");
}

// Only known case names are counted. Two known keys, an unknown key alone and an empty object all
// fail with the same message, while "user" beside an unknown "note" counts as one and passes. A
// report without _0 gets past the count and fails on its payload.
TEST(GroupEventTest, KindNeedsExactlyOneKnownCase) {
    const std::string prefix = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":)";
    EXPECT_EQ(failure(prefix + R"({"user":{"_0":"a"},"clarify":{"_0":"b"}}})"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(failure(prefix + R"({"other":{"_0":"a"}}})"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(failure(prefix + R"({}})"), "Invalid number of keys found, expected one.");
    EXPECT_EQ(failure(prefix + R"({"user":{"_0":"a"},"note":1}})"), "accepted");
    EXPECT_NE(failure(prefix + R"({"report":{"_1":"a"}}})"), "accepted");
}

TEST(GroupEventTest, DamagedFieldsAreRefused) {
    EXPECT_NE(failure(R"({"kind":{"user":{"_0":"a"}}})"), "accepted");
    EXPECT_NE(failure(R"({"id":"not-a-uuid","kind":{"user":{"_0":"a"}}})"), "accepted");
    // This beginning is valid by itself, so a refusal can come only from the field added after it:
    // a wrong type, a routing without topics, an occurrence without day. An unknown field is
    // ignored.
    const std::string prefix = R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"user":{"_0":"a"}},)";
    EXPECT_NE(failure(prefix + R"("direct":"yes"})"), "accepted");
    EXPECT_NE(failure(prefix + R"("routing":{"directory":"/p"}})"), "accepted");
    EXPECT_NE(failure(prefix + R"("routineOccurrence":{"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F"}})"), "accepted");
    EXPECT_EQ(failure(prefix + R"("unknown":[1,2]})"), "accepted");
}

// Zero is the start of 2001 in UTC, not the Unix epoch of 1970, so a raw Unix time stored here
// would land 31 years late. A repeated topic is folded into the set and is no decoding error.
TEST(GroupEventTest, SentAtCountsFrom2001AndTopicsAreASet) {
    const auto event = decodeJson<GroupEvent>(
        R"({"id":"E621E1F8-C36C-495A-93FC-0C247A3E6E5F","kind":{"user":{"_0":"a"}},"sentAt":0,)"
        R"("routing":{"directory":"/p","topics":["b","a","b"]}})");
    ASSERT_TRUE(event.sentAt);
    EXPECT_EQ(event.sentAt->iso8601(), "2001-01-01T00:00:00Z");
    EXPECT_EQ(event.routing->topics, (std::set<std::string>{"a", "b"}));
}

}  // namespace
}  // namespace brivel

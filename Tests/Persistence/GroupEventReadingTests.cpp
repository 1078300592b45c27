/*
 * Decodes the same JSON bodies twice, once through GroupEventReading and once through decodeJson,
 * and requires both to end alike. Each decode is flattened by outcome into one string, either the
 * event written back as JSON or the error's text, so a single comparison covers values and
 * failures. The pairs are direct with general for whole events, and forTurns with generalForTurns,
 * which first drop through kept what a reading for turns need not deliver. The bodies go from the
 * usual shapes, over odd and damaged ones, to one-byte changes of the usual ones.
 */
#include "BrivelCore/Workspace/GroupEventReading.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace brivel {
namespace {

// What a body gives through a reader: the event's stored form, or the error's text.
template <class Read>
std::string outcome(Read read) {
    // Only a DecodingError becomes text. Any other exception leaves through outcome and fails the
    // running test, even if both paths would throw it.
    try {
        // The prefixes keep an event apart from an error, and the tests look for "event " to see
        // that a body was accepted.
        return "event " + toJson(read()).write();
    } catch (const DecodingError& error) {
        return std::string("error ") + error.what();
    }
}

std::string direct(const std::string& body) {
    return outcome([&] { return GroupEventReading::decode(body); });
}

std::string general(const std::string& body) {
    return outcome([&] { return decodeJson<GroupEvent>(body); });
}

// The event with only what a reading for turns promises to keep.
GroupEvent kept(GroupEvent event) {
    // A trimmed role keeps its raw value and its index, and the rest is blanked. Both sides of the
    // comparison go through kept, so a reading for turns may fill the blanked fields or leave them
    // empty without a difference showing.
    const auto trim = [](Role& role) { role = Role{role.rawValue, "", "", {}, role.index, std::nullopt}; };
    using Kind = GroupEvent::Kind;
    if (auto* user = std::get_if<Kind::User>(&event.kind.value)) user->text.clear();
    if (auto* clarify = std::get_if<Kind::Clarify>(&event.kind.value)) clarify->text.clear();
    if (auto* report = std::get_if<Kind::Report>(&event.kind.value)) trim(report->role);
    if (auto* dispatch = std::get_if<Kind::Dispatch>(&event.kind.value)) {
        for (Assignment& order : dispatch->orders) {
            trim(order.role);
            order.context.reset();
            order.skipped.reset();
        }
    }
    // The routing itself stays, with its directory. A reading for turns that lost the directory
    // would still differ from the general decoder's event.
    if (event.routing) event.routing->topics.clear();
    event.secretaryActivity.reset();
    event.runs.reset();
    event.decisionIDs.reset();
    return event;
}

// What the reading for turns gives, and what it must give: the general decoder's event so
// trimmed, or its error.
std::string forTurns(const std::string& body) {
    return outcome([&] {
        GroupEvent event;
        GroupEventReading::decode(body, event, GroupEventReading::Detail::turns);
        return kept(std::move(event));
    });
}

std::string generalForTurns(const std::string& body) {
    return outcome([&] { return kept(decodeJson<GroupEvent>(body)); });
}

// The closing brace has to stay the last character. Several bodies cut it off with substr(0,
// role.size() - 1) and append more fields: adding ,"index":1.5} gives a role with a second index
// after the 4.
const std::string role =
    R"({"rawValue":"4CC75EEA-EE79-4C5D-934B-DFDCD3E103F0","title":"Bob","responsibility":"Backend \/ order service",)"
    R"("keywords":["离线同步","cache policy"],"index":4})";
// role and id must stand above usualBodies. Objects at namespace scope in one source file are
// initialised from top to bottom, and the bodies are built from both strings.
const std::string id = R"("id":"179F2531-0C1B-4003-A189-9AD6E194B76C")";

// The shapes the workbench writes for nearly every event.
const std::vector<std::string> usualBodies = {
    "{" + id + R"(,"kind":{"user":{"_0":"@Bob 今天先完成\n\"反馈\" \u00e9\ud83d\ude00"}},"sentAt":788918427.25,"direct":true})",
    "{" + id + R"(,"kind":{"dispatch":{"_0":[{"role":)" + role +
        R"(,"instruction":"check it","context":"bg","web":false,"readOnly":true,"skipped":[1,2]}]}},)"
        R"("direct":true,"runs":["EEEA36D7-945E-43CD-908D-2E277E581D4B"],"by":"lead",)"
        R"("parent":"EEEA36D7-945E-43CD-908D-2E277E581D4B"})",
    "{" + id + R"(,"kind":{"report":{"_0":)" + role.substr(0, role.size() - 1) + R"(,"unit":"技术"},"_1":"Fixed."}},)"
        R"("sentAt":-1.5e3,"routing":{"directory":"\/work\/shop-site","topics":["b","a","b"]},)"
        R"("run":"EEEA36D7-945E-43CD-908D-2E277E581D4B"})",
    " {\"kind\" : {\"clarify\" : {\"_0\" : \"哪个项目？\"}} , " + id +
        R"(, "branchID":"EEEA36D7-945E-43CD-908D-2E277E581D4B","automatic":false,)"
        R"("secretaryActivity":["a"],"secretaryReplyID":"EEEA36D7-945E-43CD-908D-2E277E581D4B",)"
        R"("decisionIDs":[]}  )" "\n",
};

TEST(GroupEventReading, ReadsTheUsualShapesDirectlyAsTheGeneralDecoderDoes) {
    for (const std::string& body : usualBodies) {
        GroupEvent event;
        // usual tells whether the direct reader took the body itself. Without this check the
        // comparisons below would also hold for a body that went to the general decoder.
        EXPECT_TRUE(GroupEventReading::usual(body, event)) << body;
        EXPECT_EQ(direct(body), general(body)) << body;
        // Two equal errors would satisfy the comparison too, so the body must also have decoded.
        EXPECT_TRUE(direct(body).starts_with("event ")) << direct(body);
        EXPECT_EQ(forTurns(body), generalForTurns(body)) << body;
    }
}

// Bodies the direct reader must leave to the general path: other shapes, which must come out
// the same, and damaged ones, which must fail with the same error.
TEST(GroupEventReading, LeavesEveryOtherBodyToTheGeneralDecoder) {
    const std::string kind = R"("kind":{"user":{"_0":"hi"}})";
    // No expected result stands beside a body, since the general decoder supplies it; a new body
    // needs only its own entry. 1e-400 and 1e400 lie beyond what a double can hold at either end.
    // The bytes 0x01 and 0xFF sit in ordinary literals between raw ones, because a raw literal
    // knows no escapes.
    const std::vector<std::string> bodies = {
        // Valid, in shapes the direct reader does not take.
        "{" + id + "," + kind + R"(,"extra":[1,{"a":null}]})",
        "{" + id + "," + kind + R"(,"sentAt":null})",
        "{" + id + "," + id + "," + kind + "}",
        R"({"id":"179F2531-0C1B-4003-A189-9AD6E194B76C","id":"bad",)" + kind + "}",
        R"({"\u0069d":"179f2531-0c1b-4003-a189-9ad6e194b76c",)" + kind + "}",
        "\xEF\xBB\xBF{" + id + "," + kind + "}",
        "{" + id + R"(,"kind":{"report":{"_0":"secretary","_1":"ok"}}})",
        "{" + id + R"(,"kind":{"user":{"_0":"hi"},"other":1}})",
        "{" + id + R"(,"kind":{"dispatch":{"_0":[{"role":)" + role.substr(0, role.size() - 1) +
            R"(,"index":4.0},"instruction":"x"}]}}})",
        "{" + id + "," + kind + R"(,"sentAt":1E2})",
        "{" + id + "," + kind + R"(,"sentAt":-0})",
        "{" + id + "," + kind + R"(,"sentAt":1e-400})",
        // Damaged.
        "",
        "   ",
        "null",
        "[]",
        "\"text\"",
        "{" + id + "," + kind + "} x",
        "{" + id + "," + kind + "}}",
        "{" + id + "," + kind,
        "{" + kind + "}",
        R"({"id":"not-a-uuid",)" + kind + "}",
        R"({"id":7,)" + kind + "}",
        "{" + id + "}",
        "{" + id + R"(,"kind":{}})",
        "{" + id + R"(,"kind":{"user":{"_0":"a"},"clarify":{"_0":"b"}}})",
        "{" + id + R"(,"kind":{"user":"hi"}})",
        "{" + id + R"(,"kind":{"user":{"_0":5}}})",
        "{" + id + R"(,"kind":{"report":{"_0":)" + role + "}}}",
        "{" + id + R"(,"kind":{"report":{"_0":{"rawValue":"x"},"_1":"t"}}})",
        "{" + id + R"(,"kind":{"report":{"_0":)" + role.substr(0, role.size() - 1) +
            R"(,"unit":"财务"},"_1":"t"}}})",
        "{" + id + R"(,"kind":{"report":{"_0":)" + role.substr(0, role.size() - 1) +
            R"(,"index":1.5},"_1":"t"}}})",
        "{" + id + R"(,"kind":{"dispatch":{"_0":[{"instruction":"x"}]}}})",
        "{" + id + R"(,"kind":{"dispatch":{"_0":[{"role":{"rawValue":"x","title":"t","responsibility":"r",)"
            R"("keywords":[]},"instruction":"x"}]}}})",
        "{" + id + "," + kind + R"(,"sentAt":"1"})",
        "{" + id + "," + kind + R"(,"sentAt":1e400})",
        "{" + id + "," + kind + R"(,"sentAt":01})",
        "{" + id + "," + kind + R"(,"sentAt":1.})",
        "{" + id + "," + kind + R"(,"sentAt":-})",
        "{" + id + "," + kind + R"(,"direct":1})",
        "{" + id + "," + kind + R"(,"direct":tru})",
        "{" + id + "," + kind + R"(,"routing":{"directory":"\/w","topics":"a"}})",
        "{" + id + "," + kind + R"(,"routing":{"topics":[]}})",
        "{" + id + "," + kind + R"(,"runs":["x"]})",
        "{" + id + R"(,"kind":{"user":{"_0":"\x"}}})",
        "{" + id + R"(,"kind":{"user":{"_0":"\ud800"}}})",
        "{" + id + R"(,"kind":{"user":{"_0":"a)" "\x01" R"("}}})",
        "{" + id + R"(,"kind":{"user":{"_0":"a)" "\xFF" R"("}}})",
        "{" + id + "," + kind + R"(,"hits":[]})",
        "{" + id + "," + kind + R"(,"extra":)" + std::string(600, '[') + std::string(600, ']') + "}",
    };
    for (const std::string& body : bodies) {
        EXPECT_EQ(direct(body), general(body)) << body;
        EXPECT_EQ(forTurns(body), generalForTurns(body)) << body;
    }
}

// Every body one byte away from a usual one reads the same through both paths, in full and for
// turns.
TEST(GroupEventReading, AgreesOnEveryOneByteDamage) {
    // A quote, a closing brace, a comma, a zero, a space and a backslash: bytes that can end a
    // string, an object or a value, or begin an escape.
    const std::string replacements = "\"},0 \\";
    std::size_t accepted = 0;
    for (const std::string& body : usualBodies) {
        // Positions count bytes, so a change inside 今 breaks up its three UTF-8 bytes and leaves
        // invalid text. Each position gives one deletion and at most six replacements, so up to
        // seven variants.
        for (std::size_t at = 0; at < body.size(); ++at) {
            std::vector<std::string> variants = {body.substr(0, at) + body.substr(at + 1)};
            for (const char replacement : replacements) {
                // Replacing a byte by itself would only give back the undamaged body.
                if (body[at] == replacement) continue;
                std::string changed = body;
                changed[at] = replacement;
                variants.push_back(std::move(changed));
            }
            for (const std::string& variant : variants) {
                const std::string expected = general(variant);
                // The assertions end the test at the first disagreement, since one cause could
                // otherwise be reported for a long run of neighbouring positions.
                ASSERT_EQ(direct(variant), expected) << variant;
                ASSERT_EQ(forTurns(variant), generalForTurns(variant)) << variant;
                accepted += expected.starts_with("event ");
            }
        }
    }
    EXPECT_GT(accepted, 0u);  // some changes keep a valid event, so both outcomes are compared
}

}  // namespace
}  // namespace brivel

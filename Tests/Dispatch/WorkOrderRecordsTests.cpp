/*
 * Pins down the stored JSON form and the rules of the records around a work order: Assignment,
 * ChatAttachment, ChatFile and Decision. Records are encoded to exact text and decoded again, so a
 * renamed, reordered or dropped key shows up at once. The attachment tests cover the limits on a
 * list and the check of a file's bytes against its size and digest; refusals are compared by their
 * full sentence.
 */
#include "BrivelCore/Foundation/Base64.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/Assignment.hpp"
#include "BrivelCore/Workspace/ChatFile.hpp"
#include "BrivelCore/Workspace/Decision.hpp"

#include <gtest/gtest.h>

namespace brivel {
namespace {

// For well-formed literals only: value() throws on an id that does not parse.
UUID uuid(std::string_view text) { return UUID::parse(text).value(); }

constexpr std::int64_t mebibyte = 1024 * 1024;

// Each call yields an attachment with an id of its own, which the duplicate check below relies on;
// copying one keeps its id.
ChatAttachment attachment(std::int64_t size, bool image = false, std::optional<ChatAttachment::Motion> motion = std::nullopt) {
    ChatAttachment file;
    file.name = "f";
    file.image = image;
    file.motion = motion;
    file.size = size;
    return file;
}

TEST(AssignmentTest, EmptyListsAreAbsent) {
    const Assignment order(Role::hub(), "重启", {}, {});
    // Empty lists passed to the constructor are stored as absent, so the JSON below has no key for
    // them.
    EXPECT_FALSE(order.attachments || order.references);
    const std::string text = encodeJson(order);
    EXPECT_EQ(text, R"({"role":{"rawValue":"hub","title":"Hub","responsibility":"服务维护","keywords":["中心服务"],"index":7},"instruction":"重启"})");
    EXPECT_EQ(decodeJson<Assignment>(text), order);

    // One reference is enough for the list to be kept, and it makes the order unequal to the one
    // without.
    const Assignment withReference(Role::hub(), "看", {}, {ConversationReference{"Codex:1", "标题", "/p", Engine::codex}});
    EXPECT_TRUE(withReference.references);
    EXPECT_NE(withReference, order);
}

TEST(AssignmentTest, EveryFieldRoundTripsInOrder) {
    Assignment order(Role::hub(), "整理");
    // No model id is given, so the encoded choice has the engine alone, without an "id" key.
    order.modelChoice = ModelChoice{Engine::claude, std::nullopt};
    order.branch = ConversationBranch{uuid("11111111-2222-4333-8444-555555555555"), "分支", "hub", "/p",
                                      ModelChoice{Engine::cursor, "m1"}};
    // The same exchange is held twice, clipped in the first list and with its full reply in the
    // archive, so that the last check can tell which one all() returns.
    order.branchHistory = BranchHistory{{{"问", "答", true}}, true, std::vector<BranchHistory::Exchange>{{"问", "答全文", true}}};
    order.transfers = std::vector<Transfer>{{"A1", "小王", "王经理"}};
    ChatAttachment file = attachment(3, true, ChatAttachment::Motion::gif);
    file.id = uuid("22222222-2222-4333-8444-555555555555");
    file.checksum = Data{1, 2, 3};
    order.attachments = std::vector<ChatAttachment>{file};
    SearchHit hit;
    hit.id = uuid("33333333-2222-4333-8444-555555555555");
    hit.source = "群聊";
    hit.title = "我";
    hit.text = "摘录";
    hit.date = Date{2.5};
    order.material = std::vector<SearchHit>{hit};
    order.context = "背景";
    order.web = true;
    // Set to false rather than left out: the text below must contain "readOnly":false, because a
    // flag that was set is written whatever its value.
    order.readOnly = false;
    order.skipped = std::vector<std::int64_t>{4, 9};

    const std::string text = encodeJson(order);
    // Compared as text, so key order counts as well. Slashes are written as \/ and the checksum as
    // base64: the bytes 1, 2, 3 become AQID.
    EXPECT_EQ(text,
              R"({"role":{"rawValue":"hub","title":"Hub","responsibility":"服务维护","keywords":["中心服务"],"index":7},)"
              R"("modelChoice":{"engine":"Claude Code"},"branch":{"id":"11111111-2222-4333-8444-555555555555","title":"分支",)"
              R"("employeeID":"hub","directory":"\/p","choice":{"engine":"Cursor","id":"m1"}},)"
              R"("branchHistory":{"exchanges":[{"user":"问","reply":"答","start":true}],"clipped":true,)"
              R"("archive":[{"user":"问","reply":"答全文","start":true}]},"transfers":[{"id":"A1","original":"小王","title":"王经理"}],)"
              R"("instruction":"整理","attachments":[{"id":"22222222-2222-4333-8444-555555555555","name":"f","image":true,)"
              R"("motion":"gif","size":3,"checksum":"AQID"}],"material":[{"id":"33333333-2222-4333-8444-555555555555",)"
              R"("source":"群聊","title":"我","text":"摘录","date":2.5}],"context":"背景","web":true,"readOnly":false,"skipped":[4,9]})");
    EXPECT_EQ(decodeJson<Assignment>(text), order);
    // The archive takes precedence over the clipped exchanges, so the full reply comes back
    // instead of 答.
    EXPECT_EQ(order.branchHistory->all().front().reply, "答全文");
}

TEST(AssignmentTest, RequiredKeysAndOptionalFlags) {
    // A role may be given as its bare raw value; encoding writes the full object.
    const auto minimal = decodeJson<Assignment>(R"({"role":"hub","instruction":"做"})");
    EXPECT_EQ(minimal, Assignment(Role::hub(), "做"));
    EXPECT_FALSE(minimal.modelChoice || minimal.web || minimal.skipped || minimal.material);
    EXPECT_THROW(decodeJson<Assignment>(R"({"role":"hub"})"), DecodingError);
    // A present key of the wrong type is refused like a missing one.
    EXPECT_THROW(decodeJson<Assignment>(R"({"role":"hub","instruction":1})"), DecodingError);

    Assignment web = minimal;
    web.web = true;
    // The optional flag has three states, and absent, false and true must all stay distinct.
    // Treating false as absent would make noWeb equal to minimal.
    Assignment noWeb = decodeJson<Assignment>(R"({"role":"hub","instruction":"做","web":false})");
    EXPECT_EQ(noWeb.web, false);
    EXPECT_NE(web, minimal);
    EXPECT_NE(noWeb, minimal);
    EXPECT_NE(noWeb, web);

    Assignment renamed = minimal;
    // A role's title does not take part in equality, so an order still equals itself after its
    // member is renamed.
    renamed.role.title = "别名";
    EXPECT_EQ(renamed, minimal);
}

TEST(ChatAttachmentTest, ValidateKeepsEveryLimit) {
    // Six copies of one attachment share its id, while the loop below makes six separate ones.
    const std::vector<ChatAttachment> six(6, attachment(10, true));
    std::vector<ChatAttachment> distinct;
    for (int i = 0; i < 6; ++i) distinct.push_back(attachment(10, true));
    // Each limit is tried at its edge and one byte past it. A non-video image may have 8 MiB and a
    // video 32 MiB. A video of 32 MiB with another of 16 MiB plus one byte passes 48 MiB in total,
    // and two images of 8 MiB leave no room for one more non-video byte. Texts share 128 KiB: 100
    // KiB and 28 KiB plus one byte make 131073 bytes, one too many.
    const std::vector<std::pair<std::vector<ChatAttachment>, bool>> cases = {
        {{}, true},
        {distinct, true},
        {[&] { auto seven = distinct; seven.push_back(attachment(10, true)); return seven; }(), false},
        {six, false},  // one id six times
        {{attachment(0)}, false},
        {{attachment(8 * mebibyte, true)}, true},
        {{attachment(8 * mebibyte + 1, true)}, false},
        {{attachment(32 * mebibyte, false, ChatAttachment::Motion::video)}, true},
        {{attachment(32 * mebibyte + 1, false, ChatAttachment::Motion::video)}, false},
        {{attachment(32 * mebibyte, false, ChatAttachment::Motion::video), attachment(16 * mebibyte + 1, false, ChatAttachment::Motion::video)}, false},
        {{attachment(8 * mebibyte, true), attachment(8 * mebibyte, true), attachment(1, true)}, false},
        {{attachment(128 * 1024)}, true},
        {{attachment(100 * 1024), attachment(28 * 1024 + 1)}, false},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& [list, accepted] = cases[i];
        if (accepted) {
            EXPECT_NO_THROW(ChatAttachment::validate(list)) << i;
            continue;
        }
        // Caught by hand instead of with EXPECT_THROW because the sentence matters too: whichever
        // limit is broken, the message is the same.
        try {
            ChatAttachment::validate(list);
            ADD_FAILURE() << i << " accepted";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "最多 6 个不同附件，共 48 MB，非视频共 16 MB，文字合计不超过 128 KB。") << i;
        }
    }
}

TEST(ChatAttachmentTest, JsonFormAndDerivedFlags) {
    ChatAttachment file = attachment(2);
    file.id = uuid("22222222-2222-4333-8444-555555555555");
    file.checksum = Data{0xFF};
    // The single byte 0xFF is /w== in base64, and its slash is escaped in the JSON.
    EXPECT_EQ(encodeJson(file), R"({"id":"22222222-2222-4333-8444-555555555555","name":"f","image":false,"size":2,"checksum":"\/w=="})");
    EXPECT_EQ(decodeJson<ChatAttachment>(encodeJson(file)), file);
    // The motion is valid here, so the refusal comes from the checksum, which lacks one padding
    // sign. The next case has a good checksum and an unknown motion instead.
    EXPECT_THROW(decodeJson<ChatAttachment>(R"({"id":"22222222-2222-4333-8444-555555555555","name":"f","image":false,"size":2,"checksum":"\/w=","motion":"gif"})"),
                 DecodingError);
    EXPECT_THROW(decodeJson<ChatAttachment>(R"({"id":"22222222-2222-4333-8444-555555555555","name":"f","image":false,"size":2,"checksum":"\/w==","motion":"mp4"})"),
                 DecodingError);
    // Neither an image nor moving, so not visual; setting the motion to video is enough to change
    // that while image stays false.
    EXPECT_FALSE(file.visual());
    file.motion = ChatAttachment::Motion::video;
    EXPECT_TRUE(file.visual() && file.video());
}

TEST(ChatFileTest, BytesMustMatchSizeAndDigest) {
    ChatAttachment ref = attachment(3);
    // SHA-256 of "abc".
    ref.checksum = base64Decoded("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0=").value();
    const Data abc{'a', 'b', 'c'};
    EXPECT_EQ(ChatFile(ref, abc).bytes, abc);
    // The first has the right size and a wrong digest; the second is also too short. Both give the
    // same sentence.
    for (const Data& bytes : {Data{'a', 'b', 'd'}, Data{'a', 'b'}}) {
        try {
            // The check runs in the constructor, so a ChatFile with bytes that do not match never
            // comes into being.
            ChatFile(ref, bytes);
            ADD_FAILURE() << "accepted";
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "附件校验失败，请重新添加。");
        }
    }
}

TEST(DecisionTest, StatusTextsAndEquality) {
    EXPECT_EQ(decisionStatusRawValues.value("answered"), Decision::Status::answered);
    // The text has to match exactly, capitals included.
    EXPECT_EQ(decisionStatusRawValues.value("Open"), std::nullopt);
    EXPECT_EQ(rawValue(Decision::Status::dismissed), "dismissed");
    Decision decision;
    decision.options = {"甲", "乙"};
    // A copy, so the order of the options is the only difference between the two.
    Decision reordered = decision;
    reordered.options = {"乙", "甲"};
    EXPECT_NE(decision, reordered);
    EXPECT_EQ(decision.status, Decision::Status::open);
}

}  // namespace
}  // namespace brivel

/*
 * Drives the WeChat official account client through connecting, listing covers, adding a draft and
 * reading it back. The protocol tests need no server: they call static helpers or hand the client
 * a lambda as its transport. The fixture tests send requests to a loopback HttpsServer, where
 * `route` sets the reply for a path until it is replaced and `requests` shows what arrived. Each
 * of them connects the alias "shop" first, because later calls look the account up under that
 * alias. Failures are compared as whole sentences, so rewording a message breaks these tests.
 */
#include "BrivelCore/Publishing/WeChatOfficial.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Publishing/ChannelVault.hpp"
#include "Publishing/DistributionSupport.hpp"
#include "Support/HttpsServer.hpp"
#include "Support/SecretService.hpp"

namespace brivel {
namespace {

using testing::failureOf;
using testing::HttpsServer;

const std::string appID = "wx0123456789abcdef";
const std::string secret = "0123456789abcdef0123456789abcdef";
const std::string shapeError = "请填写公众号 AppID（wx 开头的 18 位）和 AppSecret。";

TEST(WeChatProtocol, SelfTestPasses) { EXPECT_NO_THROW(WeChatOfficial::verifyProtocol()); }

TEST(WeChatProtocol, MessagesAndArticleBody) {
    EXPECT_EQ(WeChatOfficial::message(40164), "当前出口 IP 不在公众号接口白名单中，请在微信开发设置核对（微信 40164）。");
    EXPECT_EQ(WeChatOfficial::message(42001), "访问令牌无效或已过期，请先重新校验（微信 42001）。");
    EXPECT_EQ(WeChatOfficial::message(-1), "微信接口未通过，请核对账号配置与接口权限（微信 -1）。");
    // Text is escaped even where it already looks escaped: the ampersand of an entity becomes
    // `&amp;`, so readers see the characters that were typed. The tag made from the line break has
    // to stay unescaped.
    EXPECT_EQ(WeChatOfficial::articleBody("a < b > c & &lt;\n第二行"),
              "<p>a &lt; b &gt; c &amp; &amp;lt;<br/>第二行</p>");
}

TEST(WeChatProtocol, KeysOfTheWrongShapeFailBeforeAnyRequest) {
    int requests = 0;
    // Each request is answered with an error code, so a pair that passes the shape check ends in
    // message(40013) with one request counted.
    const WeChatOfficial client([&](const Http::Request&, const Cancellation&) {
        ++requests;
        return std::string(R"({"errcode":40013})");
    });
    struct Case {
        std::string appID;
        std::string secret;
        bool shapeOK;
    };
    // The app ID is a lower-case `wx` plus 16 hex digits, and full-width forms such as ０ and Ｆ
    // count as digits too. One digit too few, or a `g`, fails. Secrets run from 16 to 128
    // characters, so 15 and 129 lie just outside. The last two are long enough and fail for the
    // inner space and the non-ASCII character.
    for (const Case& c : std::vector<Case>{
             {appID, secret, true},
             {"wx" + std::string("０１２３４５６７８９ａｂｃｄｅＦ"), secret, true},
             {"wx0123456789abcde", secret, false},
             {"wx0123456789abcdeg", secret, false},
             {"WX0123456789abcdef", secret, false},
             {appID, std::string(15, 'k'), false},
             {appID, std::string(16, 'k'), true},
             {appID, std::string(128, 'k'), true},
             {appID, std::string(129, 'k'), false},
             {appID, "0123456789 abcdef", false},
             {appID, "0123456789abcdef密", false},
         }) {
        requests = 0;
        // connect trims and checks the keys, then asks for a token: the shape decides whether it asks.
        const std::string error = failureOf<ClientError>([&] { client.connect("shop", c.appID, c.secret); });
        EXPECT_EQ(error, c.shapeOK ? WeChatOfficial::message(40013) : shapeError) << c.appID << " " << c.secret;
        EXPECT_EQ(requests, c.shapeOK ? 1 : 0);
    }
    EXPECT_EQ(failureOf<ClientError>([&] { client.connect("-shop", appID, secret); }),
              "代号使用 1–32 位英文、数字、短横线或下划线，不能以短横线开头。");
}

// The body holds a tag, an ampersand and a line break, so one draft request shows both escaping
// and line handling. The route keeps its default, which `draft` accepts.
ChannelPlan officialPlan(const std::string& alias) {
    ChannelPlan plan(Outlet::officialAccount, Campaign());
    plan.title = "标题";
    plan.body = "第一行 <b>\n第二行 & 更多";
    plan.account = alias;
    plan.coverID = "cover-1";
    return plan;
}

// The real client against the interface's host on a loopback server, with a keyring of its own.
class WeChatOfficialTest : public ::testing::Test {
protected:
    testing::SecretService keyring;

    HttpsServer server{{"api.weixin.qq.com"}};
    // Members are built in this order and destroyed in reverse: the transport comes from `server`,
    // and the client is created once the routing stands.
    Http::ScopedTransport routing{server.transport()};
    WeChatOfficial client;

    // The plus sign in the token matters: in a query it has to travel as %2B, since a bare plus is
    // commonly read as a space.
    void SetUp() override { server.route("/cgi-bin/stable_token", R"({"access_token":"tok+1","expires_in":7200})"); }
};

TEST_F(WeChatOfficialTest, ConnectsListsSavesAndReadsBack) {
    // The blanks around the app ID must be gone from both the vault record and the token request.
    client.connect("shop", "  " + appID + "\n", secret);
    EXPECT_EQ(WeChatOfficial::aliases(), std::vector<std::string>{"shop"});
    const Data stored = ChannelVault::read("wechat-api", "shop");
    EXPECT_EQ(std::string(stored.begin(), stored.end()), R"({"appID":")" + appID + R"(","secret":")" + secret + R"("})");
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, "POST");
    EXPECT_EQ(received[0].url, "/cgi-bin/stable_token");
    EXPECT_EQ(received[0].header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(received[0].body, R"({"grant_type":"client_credential","appid":")" + appID + R"(","secret":")" + secret +
                                    R"(","force_refresh":false})");

    server.route("/cgi-bin/material/batchget_material", R"({"item":[{"media_id":"m1","name":"封面","url":"u"}],"total_count":1})");
    EXPECT_EQ(client.covers("shop"), (std::vector<WeChatOfficial::Cover>{{"m1", "封面"}}));
    received = server.requests();
    EXPECT_EQ(received.back().url, "/cgi-bin/material/batchget_material?access_token=tok%2B1");
    EXPECT_EQ(received.back().body, R"({"type":"image","offset":0,"count":20})");
    // An empty `item` list is a valid answer with no covers, even without `total_count`; a reply
    // that lacks `item` is an error.
    server.route("/cgi-bin/material/batchget_material", R"({"item":[]})");
    EXPECT_TRUE(client.covers("shop").empty());
    server.route("/cgi-bin/material/batchget_material", R"({"total_count":0})");
    EXPECT_EQ(failureOf<ClientError>([&] { client.covers("shop"); }), "未能读取公众号永久图片素材。");

    const ChannelPlan plan = officialPlan("shop");
    server.route("/cgi-bin/draft/add", R"({"media_id":"draft-1"})");
    EXPECT_EQ(client.draft(plan), "draft-1");
    EXPECT_EQ(server.requests().back().body,
              R"({"articles":[{"title":"标题","content":"<p>第一行 &lt;b&gt;<br/>第二行 &amp; 更多</p>","thumb_media_id":"cover-1"}]})");

    // Serves a one-article draft with the given fields and returns the sentence `verifyDraft`
    // fails with, or "(no error)" if it throws nothing. Writing the reply through Json escapes the
    // line break in the content.
    const auto readBack = [&](const std::string& title, const std::string& cover, const std::string& content) {
        server.route("/cgi-bin/draft/get", Json(Json::Object{{"news_item", Json::Array{Json(Json::Object{
                                                                 {"title", title}, {"thumb_media_id", cover}, {"content", content}})}}})
                                               .write(JsonStyle::serializer));
        return failureOf<ClientError>([&] { client.verifyDraft(plan, "draft-1"); });
    };
    // Outer whitespace and the spelling of the break tag do not count as differences.
    EXPECT_EQ(readBack("标题", "cover-1", "\n <p>第一行 &lt;b&gt;<br />第二行 &amp; 更多</p> "), "(no error)");
    EXPECT_EQ(readBack("标题", "cover-1", "<p>第一行 &lt;b&gt;<br>第二行 &amp; 更多</p>"), "(no error)");
    const std::string differs = "微信草稿与本机稿件或排版有差异，请在后台人工核对。";
    // One field deviates per call, first the title, then the cover, then the text, so each
    // comparison is tested on its own.
    EXPECT_EQ(readBack("标题!", "cover-1", "<p>第一行 &lt;b&gt;<br/>第二行 &amp; 更多</p>"), differs);
    EXPECT_EQ(readBack("标题", "cover-2", "<p>第一行 &lt;b&gt;<br/>第二行 &amp; 更多</p>"), differs);
    EXPECT_EQ(readBack("标题", "cover-1", "<p>第一行 &lt;b&gt;<br/>第二行 &amp; 更少</p>"), differs);
    EXPECT_EQ(server.requests().back().body, R"({"media_id":"draft-1"})");
    server.route("/cgi-bin/draft/get", R"({"news_item":[]})");
    EXPECT_EQ(failureOf<ClientError>([&] { client.verifyDraft(plan, "draft-1"); }), "微信没有返回预期的单篇草稿。");
    EXPECT_EQ(failureOf<ClientError>([&] { client.verifyDraft(plan, ""); }), "没有可回读的微信草稿。");

    WeChatOfficial::forget("shop");
    EXPECT_TRUE(WeChatOfficial::aliases().empty());
    EXPECT_EQ(failureOf<ClientError>([&] { client.check("shop"); }), "钥匙串没有此账号，请重新连接。");
}

TEST_F(WeChatOfficialTest, AnAliasKeepsItsAccount) {
    client.connect("shop", appID, secret);
    client.connect("shop", appID, std::string(20, 'n'));  // a new secret for the same account
    const auto secretOf = [] {
        const Data stored = ChannelVault::read("wechat-api", "shop");
        return Json::parse(std::string(stored.begin(), stored.end())).objectValue().find("secret")->stringValue();
    };
    EXPECT_EQ(secretOf(), std::string(20, 'n'));
    // This app ID differs from the bound one in its last character. The refusal must leave the
    // stored secret as it was.
    EXPECT_EQ(failureOf<ClientError>([&] { client.connect("shop", "wx0123456789abcdee", secret); }),
              "该代号已绑定另一个公众号，请换用新代号。");
    EXPECT_EQ(secretOf(), std::string(20, 'n'));

    // The server's `errmsg` must not reach the user: the expected sentence is built from the
    // number 40001 alone.
    server.route("/cgi-bin/stable_token", R"({"errcode":40001,"errmsg":"invalid credential, secret leaked?"})");
    const std::string error = failureOf<ClientError>([&] { client.connect("other", appID, secret); });
    EXPECT_EQ(error, WeChatOfficial::message(40001));
    EXPECT_EQ(WeChatOfficial::aliases(), std::vector<std::string>{"shop"});  // nothing stored
}

TEST_F(WeChatOfficialTest, FailedExchangesShowOnlyTheClientsSentences) {
    const std::string network = "微信接口请求未完成，请检查网络。";
    client.connect("shop", appID, secret);
    // The 500 reply carries a usable token, so its status alone must make it fail. `check` asks
    // for a token again although `connect` has just received one; otherwise it would miss these
    // replies.
    for (HttpsServer::Reply reply : {HttpsServer::Reply(500, R"({"access_token":"t","expires_in":1})"),
                                     HttpsServer::Reply(302, "").with("Location", "https://api.weixin.qq.com/cgi-bin/x")}) {
        server.route("/cgi-bin/stable_token", reply);
        EXPECT_EQ(failureOf<ClientError>([&] { client.check("shop"); }), network);
    }
    // These bodies are no JSON object or hold wrong types, such as a number as token. The next
    // group has acceptable types but no usable value, and gets another sentence.
    for (const std::string body : {"not json", "[]", R"({"access_token":1,"expires_in":5})", R"({"errcode":"0"})"}) {
        server.route("/cgi-bin/stable_token", HttpsServer::Reply(body));
        EXPECT_EQ(failureOf<ClientError>([&] { client.check("shop"); }), "微信返回格式异常。") << body;
    }
    for (const std::string body : {"{}", R"({"access_token":"","expires_in":5})", R"({"access_token":"t","expires_in":0})"}) {
        server.route("/cgi-bin/stable_token", HttpsServer::Reply(body));
        EXPECT_EQ(failureOf<ClientError>([&] { client.check("shop"); }), "微信没有返回有效的访问令牌。") << body;
    }
    // An `errcode` of 0 means success. This reply stays routed, so the later draft request still
    // gets its token.
    server.route("/cgi-bin/stable_token", R"({"errcode":0,"access_token":"t","expires_in":1})");
    EXPECT_NO_THROW(client.check("shop"));

    ChannelPlan plan = officialPlan("shop");
    plan.route = ChannelPlan::Route::web;
    EXPECT_EQ(failureOf<ClientError>([&] { client.draft(plan); }), "请先选择公众号官方接口。");
    server.route("/cgi-bin/draft/add", R"({"media_id":""})");
    EXPECT_EQ(failureOf<ClientError>([&] { client.draft(officialPlan("shop")); }), "未收到草稿编号，请先在公众号后台核对。");

    // Borrows the transport of a default client, so that just the host is wrong: the space makes
    // the address invalid.
    const WeChatOfficial badHost(WeChatOfficial().transport, "bad host");
    EXPECT_EQ(failureOf<ClientError>([&] { badHost.check("shop"); }), "微信接口地址错误。");
}

}  // namespace
}  // namespace brivel

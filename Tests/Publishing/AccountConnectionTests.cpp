/*
 * Puts canned server replies through the distribution API's account-linking calls and checks what
 * the API sends and how it reads the answer. A ScriptedTransport stands between the two: api()
 * gives the client under test, and sent() lists the requests that reached the wire. Refusals are
 * compared by their full message, so rewording an error breaks these tests as surely as changing a
 * rule. Where bad input must be stopped locally, the test also requires that sent() stayed empty.
 */
#include <gtest/gtest.h>

#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "Publishing/DistributionSupport.hpp"
#include "Support/HttpsServer.hpp"

namespace brivel {
namespace {

using testing::answering;
using testing::failureOf;
using testing::ScriptedTransport;

// Passes the local token check that refuses "short12" below. The expected Authorization value is
// built from it, so header and constant cannot drift apart.
const std::string key = "upload-post-key";

// One bad entry refuses the whole list; no shortened list of the good names is returned.
TEST(AccountConnection, ProfileNamesAreCheckedWhole) {
    ScriptedTransport good = answering(200, R"({"profiles":[{"username":"Shop"},{"username":"店铺_2"}]})");
    EXPECT_EQ(good.api().profileNames(key), (std::vector<std::string>{"Shop", "店铺_2"}));
    EXPECT_EQ(good.sent().at(0).request.url, "https://api.upload-post.com/api/uploadposts/users");
    EXPECT_EQ(good.sent().at(0).request.headers.at(0).second, "Apikey " + key);

    // The scripted 200 would lead to a complaint about the reply. Getting the input message
    // instead, with nothing sent, shows the token is checked before the request.
    ScriptedTransport untouched = answering(200, "{}");
    EXPECT_EQ(failureOf<ClientError>([&] { untouched.api().profileNames("short12"); }),
              "请填写有效的账号标识和接口令牌，不要填密码。");
    EXPECT_TRUE(untouched.sent().empty());

    const std::string unreadable = "无法识别 Upload-Post 账号列表，请重新检查授权。";
    const std::string damaged = "Profile 数据缺失或重名，请在 Upload-Post 核对。";
    struct Case {
        std::string reply;
        std::string error;
    };
    // "Shop" and "shop" count as the same name, so uniqueness ignores case. The valid "good" does
    // not rescue a list that also holds an entry without a username. A trailing space is reported
    // as damaged data, while a space inside the name gives the message for an invalid account
    // identifier.
    for (const Case& c : std::vector<Case>{
             {R"({"success":false,"profiles":[{"username":"a"}]})", unreadable},
             {R"({"profiles":{}})", unreadable},
             {R"({"profiles":["a"]})", unreadable},
             {R"({"success":true,"profiles":[]})", "请先在 Upload-Post 创建一个 Profile，再回来连接。"},
             {R"({"profiles":[{"username":"Shop"},{"username":"shop"}]})", damaged},
             {R"({"profiles":[{"name":"x"},{"username":"good"}]})", damaged},
             {R"({"profiles":[{"username":".."}]})", damaged},
             {R"({"profiles":[{"username":"shop "}]})", damaged},
             {R"({"profiles":[{"username":"my shop"}]})", "请填写有效的账号标识和接口令牌，不要填密码。"},
         }) {
        ScriptedTransport script = answering(200, c.reply);
        EXPECT_EQ(failureOf<ClientError>([&] { script.api().profileNames(key); }), c.error) << c.reply;
    }
    // The message must come from the status here, because the body "{}" says nothing about the
    // key.
    ScriptedTransport expired = answering(401, "{}");
    EXPECT_EQ(failureOf<ClientError>([&] { expired.api().profileNames(key); }), "Upload-Post 密钥无效或已失效，请更新本机授权。");
}

// An account counts as connected only if reauth_required is absent or a plain false. So null puts
// tiktok and the text "yes" puts x among the expired ones. The other three appear in neither
// result: douyin is not an overseas outlet, linkedin's username has a space, and the one for
// threads is 257 characters long.
TEST(AccountConnection, OverseasProfileSortsChannelsAndExpiredAccounts) {
    ScriptedTransport script = answering(200, R"({"success":true,"profile":{"username":"acme","social_accounts":{
        "douyin":{"username":"domestic"},
        "youtube":{"username":"acme_yt","handle":"","display_name":"Acme"},
        "tiktok":{"reauth_required":null,"username":"t"},
        "instagram":{"reauth_required":false,"username":"acme_shop","display_name":"Acme\u0007 Shop"},
        "x":{"reauth_required":"yes","username":"x"},
        "linkedin":{"username":"has space"},
        "threads":{"username":")" + std::string(257, 'a') + R"("}}}})");
    const PublishingAccount account("acme", key);
    const OverseasProfile profile = script.api().overseasProfile(account);
    EXPECT_EQ(script.sent().at(0).request.url, "https://api.upload-post.com/api/uploadposts/users/acme");
    EXPECT_EQ(profile.name, "acme");
    // A label is built as profile, name, then username in brackets. The youtube handle is present
    // but empty and still wins over display_name, which leaves two spaces before the bracket.
    // Instagram has no handle, so display_name is used, without its U+0007 control character.
    EXPECT_EQ(profile.channels, (std::map<Outlet, std::string>{{Outlet::youtube, "acme ·  [acme_yt]"},
                                                                {Outlet::instagram, "acme · Acme Shop [acme_shop]"}}));
    EXPECT_EQ(profile.expired, (std::set<Outlet>{Outlet::tiktok, Outlet::x}));
    // channels() must agree with the connected part of the full profile, without the expired
    // outlets.
    EXPECT_EQ(script.api().channels(account), profile.channels);

    const std::string unverified = "无法核实原 Profile 的账号详情，请刷新或重新选择授权。";
    // A 200 is not enough: the reply must name the profile that was asked for, and a missing
    // social_accounts is an error, not an empty set of accounts.
    for (const std::string reply : {R"({"success":false,"profile":{"username":"acme","social_accounts":{}}})",
                                    R"({"profile":{"username":"other","social_accounts":{}}})",
                                    R"({"profile":{"username":"acme"}})", "{}"}) {
        ScriptedTransport odd = answering(200, reply);
        EXPECT_EQ(failureOf<ClientError>([&] { odd.api().overseasProfile(account); }), unverified) << reply;
    }
    // The profile name becomes the last path segment of the URL, where ".." would mean the parent
    // path. Both names are therefore refused before a request is built, and " acme" is not trimmed
    // into a valid one.
    ScriptedTransport none = answering(200, "{}");
    PublishingAccount dots;
    dots.profile = "..";
    dots.secret = key;
    PublishingAccount padded;
    padded.profile = " acme";
    padded.secret = key;
    EXPECT_EQ(failureOf<ClientError>([&] { none.api().overseasProfile(dots); }), "无效的 Profile 名称。");
    EXPECT_EQ(failureOf<ClientError>([&] { none.api().overseasProfile(padded); }), "无效的 Profile 名称。");
    EXPECT_TRUE(none.sent().empty());
}

// Only one form of address is accepted: https, the bare host, the path /connect and a single token
// parameter.
TEST(AccountConnection, ConnectionAddressMustBeTheBindingPage) {
    const PublishingAccount account("acme", key);
    // The flag is spliced in without quotes, so "true" arrives as a JSON boolean.
    const auto reply = [](const std::string& address, const std::string& preserved = "true") {
        return R"({"success":true,"settings_preserved":)" + preserved + R"(,"access_url":")" + address + R"("})";
    };
    const std::string good = "https://app.upload-post.com/connect?token=eyJ.a-b_c";
    ScriptedTransport script = answering(200, reply(good));
    EXPECT_EQ(script.api().connectionURL(account, Outlet::tiktok), good);
    const auto& sent = script.sent().at(0).request;
    EXPECT_EQ(sent.method, "POST");
    EXPECT_EQ(sent.url, "https://api.upload-post.com/api/uploadposts/users/generate-jwt");
    // The body is compared as text, so the order of its keys matters too.
    EXPECT_EQ(sent.body, R"({"username":"acme","platforms":["tiktok"],"preserve_settings":true})");

    const std::string refused = "授权地址或设置保护未确认，请改用「管理绑定」。";
    // Each address departs from the good form in one respect. Some would lead to the same page
    // once normalised, such as the explicit port 443 or /x/../connect, so the address has to be
    // judged as written.
    for (const std::string address :
         {"https://app.upload-post.com:443/connect?token=t", "https://app.upload-post.com/connect?token=t&x=1",
          "https://app.upload-post.com/connect/?token=t", "https://app.upload-post.com/connect?token=t#f",
          "https://app.upload-post.com/connect?token=a+b", "https://app.upload-post.com/connect?token=",
          "http://app.upload-post.com/connect?token=t", "https://evil.com/connect?token=t",
          "https://u:p@app.upload-post.com/connect?token=t", "https://app.upload-post.com/x/../connect?token=t"}) {
        ScriptedTransport odd = answering(200, reply(address));
        EXPECT_EQ(failureOf<ClientError>([&] { odd.api().connectionURL(account, Outlet::youtube); }), refused) << address;
    }
    // The address is the accepted one, so this refusal can only come from the missing
    // settings_preserved. The request asks for preserve_settings, and silence does not count as
    // confirmation.
    ScriptedTransport unpreserved = answering(200, R"({"success":true,"access_url":")" + good + R"("})");
    EXPECT_EQ(failureOf<ClientError>([&] { unpreserved.api().connectionURL(account, Outlet::youtube); }), refused);

    // Douyin is turned away by the choice of outlet alone, before anything is sent.
    ScriptedTransport none = answering(200, "{}");
    EXPECT_EQ(failureOf<ClientError>([&] { none.api().connectionURL(account, Outlet::douyin); }), "此平台不使用海外授权。");
    EXPECT_TRUE(none.sent().empty());
}

TEST(AccountConnection, KuaishouNameComesFromUserInfo) {
    const PublishingAccount account("ks123", "kuaishou-token");
    ScriptedTransport script = answering(200, R"({"result":1,"user_info":{"name":"小店"}})");
    EXPECT_EQ(script.api().kuaishouName(account), "小店 · ks123");
    EXPECT_EQ(script.sent().at(0).request.method, "GET");
    // An empty name is treated like a missing user_info, so no label with a blank name comes back.
    for (const std::string reply : {R"({"result":1,"user_info":{"name":""}})", R"({"result":1})"}) {
        ScriptedTransport odd = answering(200, reply);
        EXPECT_EQ(failureOf<ClientError>([&] { odd.api().kuaishouName(account); }), "未查到快手账号。");
    }
}

}  // namespace
}  // namespace brivel

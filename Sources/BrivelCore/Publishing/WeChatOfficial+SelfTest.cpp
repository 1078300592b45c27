/*
 * Checks the WeChat client against a mock transport, without any network access. The mock judges
 * each request and answers with fixed replies, while the test walks the client through token,
 * image list, draft and read-back, each step using what the earlier ones returned. It then changes
 * the plan one field at a time to see that the read-back notices, and finally feeds in bad token
 * replies to check the error sentences. The first broken expectation is shared between mock and
 * test, and any failure ends the run with an exception.
 */
#include <memory>

#include "BrivelCore/Business/Campaign.hpp"
#include "BrivelCore/Publishing/WeChatOfficial.hpp"

namespace brivel {

namespace {

// The first expectation of the mock interface that did not hold. The client turns a failing
// transport into its own network sentence, so the self-test names the expectation itself.
struct Expectations {
    std::string broken;

    void require(bool holds, const char* what) {
        if (holds) return;
        // Later failures don't replace the first, which is the one reported.
        if (broken.empty()) broken = what;
        throw std::runtime_error(what);
    }
};

// The value passed in must already be an object. An absent key gives null, which `isText` treats
// as a mismatch.
const Json* member(const Json& object, std::string_view key) { return object.objectValue().find(key); }

bool isText(const Json* value, std::string_view text) { return value && value->isString() && value->stringValue() == text; }

}  // namespace

void WeChatOfficial::verifyProtocol() {
    const Keys keys{"wx0123456789abcdef", std::string(32, 'k')};
    ChannelPlan plan(Outlet::officialAccount, Campaign());
    plan.title = "测试";
    // Angle brackets, an ampersand and a line break make the body exercise both the escaping and
    // the conversion of lines.
    plan.body = "<x>&\n正文";
    plan.coverID = "cover";

    // Shared ownership matters because the client holds its own copy of the mock; both copies must
    // write to the record that is read here.
    auto expectations = std::make_shared<Expectations>();
    const std::string host(defaultHost);
    const auto mock = [expectations, host, secret = keys.secret](const Http::Request& request, const Cancellation&) {
        Expectations& expect = *expectations;
        const std::optional<Http::Address> address = Http::parseAddress(request.url);
        // `require` throws when it fails, so the code below can dereference the address and, after
        // the next checks, read the body as an object.
        expect.require(address && address->host == host && address->scheme == "https", "请求地址应为微信接口主机的 https 地址");
        expect.require(request.method == "POST" && !request.body.empty(), "每个请求都应是带正文的 POST");
        const Json body = Json::parse(request.body);
        expect.require(body.isObject(), "请求正文应是 JSON 对象");
        if (address->path == "/cgi-bin/stable_token") {
            expect.require(!address->query, "令牌请求不应带查询");
            const Json* force = member(body, "force_refresh");
            expect.require(force && force->isBool() && !force->boolValue(), "令牌请求不应强制刷新");
            expect.require(isText(member(body, "secret"), secret), "令牌请求应带测试密钥");
            return std::string(R"({"access_token":"fake-grant","expires_in":7200})");
        }
        if (address->path == "/cgi-bin/material/batchget_material") {
            expect.require(isText(member(body, "type"), "image"), "素材请求应列出图片");
            return std::string(R"({"item":[{"name":"demo","media_id":"cover"}]})");
        }
        if (address->path == "/cgi-bin/draft/get") {
            expect.require(isText(member(body, "media_id"), "mock-draft"), "回读请求应带草稿编号");
            // The reply has "<br>" where the draft was sent with "<br/>", so the comparison must
            // accept the two spellings as equal.
            return std::string(
                R"({"news_item":[{"title":"测试","thumb_media_id":"cover","content":"<p>&lt;x&gt;&amp;<br>正文</p>"}]})");
        }
        // Whatever path is left must be the draft upload, so a branch for another path belongs
        // above this line.
        expect.require(address->path == "/cgi-bin/draft/add", "未知的接口路径");
        expect.require(address->query == "access_token=fake-grant", "草稿请求应带访问令牌");
        const Json* articles = member(body, "articles");
        // An empty list fails too, which is what lets `front()` be called once the check has
        // passed.
        bool wellFormed = articles && articles->isArray() && !articles->arrayValue().empty();
        if (wellFormed) {
            for (const Json& article : articles->arrayValue()) {
                wellFormed = wellFormed && article.isObject();
                if (!wellFormed) break;
                for (const auto& field : article.objectValue()) wellFormed = wellFormed && field.value.isString();
            }
        }
        expect.require(wellFormed, "草稿应是文本字段的文章列表");
        const Json& first = articles->arrayValue().front();
        expect.require(isText(member(first, "content"), "<p>&lt;x&gt;&amp;<br/>正文</p>"), "正文转义有误");
        expect.require(isText(member(first, "thumb_media_id"), "cover"), "封面编号有误");
        return std::string(R"({"media_id":"mock-draft"})");
    };

    const auto fail = [](const std::string& what) -> void { throw ClientError("微信协议自检未通过：" + what + "。"); };
    // Runs one step and, if it throws, reports the broken expectation in place of the client's own
    // error. Without one, the original error goes on unchanged.
    const auto named = [&](auto&& step) {
        try {
            step();
        } catch (...) {
            if (!expectations->broken.empty()) fail(expectations->broken);
            throw;
        }
    };

    const WeChatOfficial client(mock);
    std::string token;
    named([&] { token = client.access(keys, {}); });
    std::vector<Cover> materials;
    named([&] { materials = client.images(token, {}); });
    if (materials.empty() || materials.front().media_id != "cover") fail("素材列表有误");
    std::string id;
    named([&] { id = client.sendDraft(plan, token, {}); });
    named([&] { client.compare(plan, id, token, {}); });

    ChannelPlan title = plan;
    title.title += "!";
    ChannelPlan body = plan;
    body.body += "!";
    ChannelPlan cover = plan;
    cover.coverID = "other";
    // Each copy differs from the sent plan in one field, so a comparison that skipped the title,
    // the body or the cover would be found out.
    for (const ChannelPlan* changed : {&title, &body, &cover}) {
        bool differs = false;
        try {
            client.compare(*changed, id, token, {});
        } catch (const std::exception& error) {
            // Only an error that speaks of a difference counts; another failure, or none, fails
            // the test.
            differs = std::string_view(error.what()).find("差异") != std::string_view::npos;
        }
        if (!differs) fail("回读未发现差异");
    }

    // Each reply is paired with the exact sentence expected: an error code gives its own message,
    // while a missing token and one with a lifetime of 0 both count as no token.
    const std::pair<std::string, std::string> canned[] = {
        {R"({"errcode":40164,"errmsg":"sensitive"})", message(40164)},
        {"{}", std::string(noAccessToken)},
        {R"({"access_token":"abc","expires_in":0})", std::string(noAccessToken)},
    };
    for (const auto& [reply, expected] : canned) {
        const WeChatOfficial answering([reply = reply](const Http::Request&, const Cancellation&) { return reply; });
        std::string shown;
        try {
            answering.access(keys, {});
        } catch (const std::exception& error) {
            shown = error.what();
        }
        // The platform's own "errmsg" text must not show up in the sentence.
        if (shown != expected || shown.find("sensitive") != std::string::npos) fail("错误提示有误");
    }
}

}  // namespace brivel

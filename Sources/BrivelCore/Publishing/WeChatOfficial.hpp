#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Business/ChannelPlan.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Json.hpp"

namespace brivel {

// The client of the official account's HTTP interface for the official route: it connects an
// account by its app ID and app secret (kept in the channel vault under "wechat-api"), lists
// cover candidates, saves a plan as a draft and reads the draft back. It never publishes. Every
// operation obtains a fresh access token first; the interface's own error texts are never shown.
class WeChatOfficial {
public:
    // Sends one request and returns the body of a status-200 answer; anything else is thrown.
    using Transport = std::function<std::string(const Http::Request&, const Cancellation&)>;

    // A permanent image material.
    struct Cover {
        std::string media_id;
        std::string name;
        bool operator==(const Cover&) const = default;
    };

    // The public host of the interface: a setting whose default is the real service.
    static constexpr std::string_view defaultHost = "api.weixin.qq.com";
    // The refusal of a token reply without a token or a positive lifetime; the self-test expects it.
    static constexpr std::string_view noAccessToken = "微信没有返回有效的访问令牌。";

    // The default transport: Http::send, no redirect followed, nothing kept between calls.
    WeChatOfficial();
    explicit WeChatOfficial(Transport transport, std::string host = std::string(defaultHost));

    Transport transport;
    std::string host;

    // The aliases of the connected accounts, sorted; never fails.
    static std::vector<std::string> aliases();
    static void forget(std::string_view alias);

    // Checks the credentials by obtaining a token and stores them under the alias; an alias
    // already bound to another app ID is refused, the same app ID gets its new secret.
    void connect(std::string_view alias, std::string_view appID, std::string_view secret,
                 const Cancellation& cancellation = {}) const;
    void check(std::string_view alias, const Cancellation& cancellation = {}) const;
    // The first 20 permanent image materials.
    std::vector<Cover> covers(std::string_view alias, const Cancellation& cancellation = {}) const;
    // Saves the plan as a draft and returns the draft's media ID.
    std::string draft(const ChannelPlan& plan, const Cancellation& cancellation = {}) const;
    // Succeeds when the saved draft matches the plan.
    void verifyDraft(const ChannelPlan& plan, std::string_view id, const Cancellation& cancellation = {}) const;

    // The sentence for an interface error code, the code in it.
    static std::string message(std::int64_t code);
    // Drives the client's steps against a mock transport and checks every call's wire form.
    static void verifyProtocol();

    // The plan's body as one HTML paragraph: "&", "<", ">" escaped in that order, LF as "<br/>".
    static std::string articleBody(std::string_view body);

private:
    struct Keys {
        std::string appID;
        std::string secret;
    };
    struct Article {
        std::string title;
        std::string thumb_media_id;
        std::string content;
    };
    struct Reply {
        std::optional<std::vector<Article>> news_item;
        std::optional<std::vector<Cover>> item;
        std::optional<std::int64_t> errcode;
        std::optional<std::string> access_token;
        std::optional<std::int64_t> expires_in;
        std::optional<std::string> media_id;
    };

    static Keys storedKeys(std::string_view alias);
    static std::optional<Reply> decodeReply(std::string_view body);

    Reply post(std::string_view path, const Json::Object& body, const std::optional<std::string>& token,
               const Cancellation& cancellation) const;
    std::string access(const Keys& keys, const Cancellation& cancellation) const;
    std::vector<Cover> images(const std::string& token, const Cancellation& cancellation) const;
    std::string sendDraft(const ChannelPlan& plan, const std::string& token, const Cancellation& cancellation) const;
    void compare(const ChannelPlan& plan, std::string_view id, const std::string& token,
                 const Cancellation& cancellation) const;
};

}  // namespace brivel

/*
 * Asks the publishing services which accounts a credential reaches and obtains the page where an
 * overseas outlet is bound. Replies come through call or ks, which have already thrown on
 * transport and service errors, so the checks here concern the shape and content of the JSON. A
 * profile name is accepted only if it survives PublishingAccount unchanged, since it later becomes
 * a URL segment and is compared with what the service sends back. Nothing is cached: asking again
 * sends a new request.
 */
#include <set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"
#include "BrivelCore/Publishing/ReplyValues.hpp"

namespace brivel {

using Object = DistributionAPI::Object;

namespace {

// These two names are dot segments in a URL path, and percent-encoding leaves dots as they are, so
// "uploadposts/users/.." would address another resource.
bool dotName(std::string_view name) { return name == "." || name == ".."; }

// A user name of a bound social account: 1 to 256 characters, none of them blank or control.
bool validUserName(const std::string& name) {
    if (name.empty() || Text::characterCount(name) > 256) return false;
    for (const char32_t c : Text::codePoints(name)) {
        if (Text::isWhitespaceOrLineBreak(c) || Text::isControl(c)) return false;
    }
    return true;
}

// The binding page: https on the app host, no port, user, password or fragment, the path exactly
// "/connect" as written, and one query item "token" of letters, digits, "-", "." and "_".
bool trustedConnectionPage(const std::string& text, const std::string& appHost) {
    const std::optional<Http::Address> address = Http::parseAddress(text);
    // A missing query fails here too, so the dereference of address->query further down has a
    // value.
    if (!address || address->scheme != "https" || address->host != Text::lowercased(appHost) || address->port ||
        address->user || address->password || address->fragment || !address->query) {
        return false;
    }
    // The path as written, before any normalising of dot segments.
    const std::size_t authority = text.find("://");
    const std::size_t start = authority == std::string::npos ? std::string::npos : text.find('/', authority + 3);
    if (start == std::string::npos) return false;
    const std::size_t end = text.find_first_of("?#", start);
    if (text.substr(start, end - start) != "/connect") return false;
    const std::string& query = *address->query;
    // "token=" is 6 characters, so a query of exactly that size has an empty token.
    if (!query.starts_with("token=") || query.size() == 6) return false;
    for (const char c : std::string_view(query).substr(6)) {
        // "&" and "%" are outside this set, which rules out a second query item and encoded
        // characters.
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                             c == '.' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

std::vector<std::string> DistributionAPI::profileNames(std::string_view secret, const Cancellation& cancellation) const {
    // The listing needs just the secret; "lookup" fills the profile, which this request does not
    // send.
    const PublishingAccount probe("lookup", secret);
    const Object reply = call(Publisher::overseas, probe, "uploadposts/users", std::nullopt, std::nullopt, {}, cancellation);
    const std::string unreadable = "无法识别 Upload-Post 账号列表，请重新检查授权。";
    // Only an explicit false stops here. A reply without the flag goes on and is judged by its
    // profiles.
    if (ReplyValues::boolean(reply, "success") == false) throw ClientError(unreadable);
    const Json* profiles = reply.find("profiles");
    if (!profiles || !profiles->isArray()) throw ClientError(unreadable);
    // The shape of the whole list is checked first, so a non-object entry gives the unreadable
    // message before any name is looked at.
    for (const Json& profile : profiles->arrayValue()) {
        if (!profile.isObject()) throw ClientError(unreadable);
    }
    if (profiles->arrayValue().empty()) throw ClientError("请先在 Upload-Post 创建一个 Profile，再回来连接。");

    const std::string damaged = "Profile 数据缺失或重名，请在 Upload-Post 核对。";
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const Json& profile : profiles->arrayValue()) {
        const std::string* name = ReplyValues::text(profile.objectValue(), "username");
        // Names that differ only in case count as duplicates: after "Anna", "anna" is not inserted
        // and the whole list is refused.
        if (!name || !seen.insert(Text::lowercased(*name)).second || dotName(*name)) throw ClientError(damaged);
        // Building the account may alter a name; one that changes could not be matched later with
        // the service's own spelling.
        if (PublishingAccount(*name, probe.secret).profile != *name) throw ClientError(damaged);
        names.push_back(*name);
    }
    return names;
}

OverseasProfile DistributionAPI::overseasProfile(const PublishingAccount& account, const Cancellation& cancellation) const {
    // Rebuilding the account and comparing catches a profile or secret that the constructor would
    // not keep as it stands.
    if (dotName(account.profile) || PublishingAccount(account.profile, account.secret) != account) {
        throw ClientError("无效的 Profile 名称。");
    }
    // Encoded as one path segment: a profile name may hold any script's letters and "@".
    const Object reply = call(Publisher::overseas, account, "uploadposts/users/" + Http::queryEncoded(account.profile),
                              std::nullopt, std::nullopt, {}, cancellation);
    const Object* profile = ReplyValues::member(reply, "profile");
    const std::string* name = profile ? ReplyValues::text(*profile, "username") : nullptr;
    const Object* socials = profile ? ReplyValues::member(*profile, "social_accounts") : nullptr;
    // The name in the reply must equal the one asked for, so details of another profile are not
    // shown under this one.
    if (ReplyValues::boolean(reply, "success") == false || !name || *name != account.profile || !socials) {
        throw ClientError("无法核实原 Profile 的账号详情，请刷新或重新选择授权。");
    }

    OverseasProfile result(account.profile);
    for (const Outlet::Case outlet : OverseasProfile::outlets) {
        const Object* social = ReplyValues::member(*socials, Outlet(outlet).rawValue());
        if (!social) continue;
        // Anything present other than a literal false counts as expired, for example true, 0 or a
        // string. An absent flag lets the account through.
        if (const Json* reauth = social->find("reauth_required"); reauth && !(reauth->isBool() && !reauth->boolValue())) {
            result.expired.insert(outlet);
            continue;
        }
        const std::string* userName = ReplyValues::text(*social, "username");
        // An outlet without a usable user name is left out of both `channels` and `expired`.
        if (!userName || !validUserName(*userName)) continue;
        const std::string* handle = ReplyValues::text(*social, "handle");
        const std::string* display = handle ? handle : ReplyValues::text(*social, "display_name");
        result.channels[outlet] = OverseasProfile::label(account.profile, display ? *display : "", *userName);
    }
    return result;
}

std::map<Outlet, std::string> DistributionAPI::channels(const PublishingAccount& account,
                                                        const Cancellation& cancellation) const {
    return overseasProfile(account, cancellation).channels;
}

std::string DistributionAPI::connectionURL(const PublishingAccount& account, Outlet outlet,
                                           const Cancellation& cancellation) const {
    if (!OverseasProfile::overseas(outlet)) throw ClientError("此平台不使用海外授权。");
    // The request names a single platform, so the page is asked for this outlet alone, with the
    // existing settings kept.
    const Json request(Json::Object{{"username", account.profile},
                                    {"platforms", Json::Array{Json(outlet.rawValue())}},
                                    {"preserve_settings", true}});
    const Object reply = call(Publisher::overseas, account, "uploadposts/users/generate-jwt",
                              request.write(JsonStyle::serializer), std::nullopt, {}, cancellation);
    const std::string* address = ReplyValues::text(reply, "access_url");
    // Here a missing flag is as bad as false: both must be explicitly true before the address is
    // handed out.
    if (ReplyValues::boolean(reply, "success") != true || ReplyValues::boolean(reply, "settings_preserved") != true ||
        !address || !trustedConnectionPage(*address, endpoints.uploadPostApp)) {
        throw ClientError("授权地址或设置保护未确认，请改用「管理绑定」。");
    }
    return *address;
}

std::string DistributionAPI::kuaishouName(const PublishingAccount& account, const Cancellation& cancellation) const {
    const Object reply = ks(kuaishouRequest(account, "user_info"), cancellation);
    const Object* info = ReplyValues::member(reply, "user_info");
    const std::string* name = info ? ReplyValues::text(*info, "name") : nullptr;
    if (!name || name->empty()) throw ClientError("未查到快手账号。");
    // The profile is the app id that kuaishouRequest sends, shown beside the name.
    return *name + " · " + account.profile;
}

}  // namespace brivel

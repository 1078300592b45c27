/*
 * Turns channel plans into drafts at the WeChat interface and reads them back for comparison. Each
 * remote step runs through post, which builds the request, hands it to the transport, decodes the
 * reply and turns a refusal into a ClientError. access exchanges an app ID and secret for a token,
 * and the operation passes that token on as an argument, so no token is kept in the object. The
 * keys themselves live in the channel vault: connect has to succeed for an alias before check,
 * covers, draft or verifyDraft can read them.
 */
#include "BrivelCore/Publishing/WeChatOfficial.hpp"

#include <algorithm>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/ChannelVault.hpp"
#include "BrivelCore/Publishing/ReplyValues.hpp"

namespace brivel {

using namespace std::chrono_literals;

namespace {

// Saving, reading, listing and removing share this vault name, so a changed value would leave the
// keys already stored out of reach.
constexpr std::string_view platform = "wechat-api";

std::string sendOverHttp(const Http::Request& request, const Cancellation& cancellation) {
    // A copy, because the caller's request is const. The smaller limit wins: the 20 s set by post
    // stay 20 s, while a request for 40 s would be cut to 25 s.
    Http::Request exchange = request;
    // The request's own time-out lies within the whole exchange's 25 s.
    exchange.timeout = std::min<std::chrono::milliseconds>(request.timeout, 25s);
    const Http::Response response = Http::send(exchange, cancellation);
    if (response.status != 200) throw ClientError("微信接口未返回成功响应，已停止请求。");
    return response.body;
}

// Counts the full-width forms as well as ASCII, so U+FF21 passes just as "A" does.
bool hexDigit(char32_t c) {
    return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F') ||
           (c >= U'\uFF10' && c <= U'\uFF19') || (c >= U'\uFF41' && c <= U'\uFF46') || (c >= U'\uFF21' && c <= U'\uFF26');
}

// Accepts "wx" and 16 hexadecimal digits, counted in characters and not in bytes: a full-width
// digit takes three bytes in UTF-8 but counts once. A character made of several code points is
// refused. The length test must come before the digits are examined, since skipping the first two
// entries needs a list that long.
bool validAppID(std::string_view appID) {
    if (!appID.starts_with("wx")) return false;
    const std::vector<std::string> characters = Text::characters(appID);
    if (characters.size() != 18) return false;
    return std::all_of(characters.begin() + 2, characters.end(), [](const std::string& character) {
        const std::u32string points = Text::codePoints(character);
        return points.size() == 1 && hexDigit(points.front());
    });
}

// Both bounds are inclusive. They count bytes, which equal characters here because a byte from
// 0x80 up is refused.
bool validSecret(std::string_view secret) {
    if (secret.size() < 16 || secret.size() > 128) return false;
    return std::all_of(secret.begin(), secret.end(), [](char c) {
        // Where char is signed, a byte from 0x80 up would be negative and pass the comparison with
        // 0x80; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x80 && !Text::isWhitespaceOrLineBreak(byte);
    });
}

// Brings the spellings of a line break to the one articleBody writes. compare applies this to both
// sides, so a respelled break or blanks at the ends do not count as a difference, while other
// changes to the markup still do.
std::string normalised(std::string_view content) {
    std::string text = Text::trimmed(content);
    for (const std::string_view form : {"<br />", "<br>"}) {
        // The search resumes 5 characters on, the length of the replacement, so replaced text is
        // not scanned again. With a break at position 1, the next search starts at 6.
        for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, at + 5)) {
            text.replace(at, form.size(), "<br/>");
        }
    }
    return text;
}

// A list member whose every entry is an object with the named text members, all required.
template <class Value, std::size_t Count>
bool readList(const Json& list, const std::array<std::pair<std::string_view, std::string Value::*>, Count>& fields,
              std::vector<Value>& out) {
    // A false result can leave earlier entries in the output, so the caller has to discard it, as
    // decodeReply does by returning nothing. An empty array succeeds with an empty list.
    if (!list.isArray()) return false;
    for (const Json& entry : list.arrayValue()) {
        if (!entry.isObject()) return false;
        Value value;
        // The member pointers let one loop fill both Article and Cover; the first missing text
        // ends the whole read.
        for (const auto& [key, field] : fields) {
            const std::string* text = ReplyValues::text(entry.objectValue(), key);
            if (!text) return false;
            value.*field = *text;
        }
        out.push_back(std::move(value));
    }
    return true;
}

}  // namespace

WeChatOfficial::WeChatOfficial() : WeChatOfficial(sendOverHttp) {}

WeChatOfficial::WeChatOfficial(Transport transport, std::string host) : transport(std::move(transport)), host(std::move(host)) {}

std::vector<std::string> WeChatOfficial::aliases() { return ChannelVault::accounts(platform); }

void WeChatOfficial::forget(std::string_view alias) { ChannelVault::remove(platform, alias); }

// Codes without a case of their own get the general sentence. The number is appended in either
// case, so codes that share a sentence, such as 40001 and 40125, can still be told apart.
std::string WeChatOfficial::message(std::int64_t code) {
    std::string_view sentence = "微信接口未通过，请核对账号配置与接口权限";
    switch (code) {
    case 40001:
    case 40125: sentence = "请核对 AppSecret 与 AppID 是否匹配"; break;
    case 40007:
    case 41005: sentence = "请核对封面是否为本公众号的永久图片素材 ID"; break;
    case 40013: sentence = "请核对公众号 AppID"; break;
    case 40014:
    case 42001: sentence = "访问令牌无效或已过期，请先重新校验"; break;
    case 40164: sentence = "当前出口 IP 不在公众号接口白名单中，请在微信开发设置核对"; break;
    case 45009:
    case 45011: sentence = "接口调用达到限制，请稍后再试"; break;
    case 48001:
    case 48004: sentence = "该公众号没有对应接口权限，请核对微信接口权限"; break;
    case 89501:
    case 89503: sentence = "请管理员在微信中核对接口调用 IP 的授权请求"; break;
    default: break;
    }
    return std::string(sentence) + "（微信 " + std::to_string(code) + "）。";
}

std::string WeChatOfficial::articleBody(std::string_view body) {
    std::string result = "<p>";
    // Each input byte is looked at once, so the "&" of an entity just written is not escaped
    // again. Going byte by byte suits UTF-8, because the bytes of a multi-byte character are all
    // 0x80 or above and match no case.
    for (const char c : body) {
        switch (c) {
        case '&': result += "&amp;"; break;
        case '<': result += "&lt;"; break;
        case '>': result += "&gt;"; break;
        case '\n': result += "<br/>"; break;
        default: result += c;
        }
    }
    return result + "</p>";
}

// Returns nothing if the body is no object or a known member has the wrong type. A missing member
// merely stays empty, since each request expects different ones and its caller checks for those.
std::optional<WeChatOfficial::Reply> WeChatOfficial::decodeReply(std::string_view body) {
    const std::optional<Json::Object> object = ReplyValues::object(body);
    if (!object) return std::nullopt;
    Reply reply;
    // Treats a null member like an absent one.
    const auto present = [&](std::string_view key) -> const Json* {
        const Json* value = object->find(key);
        return value && !value->isNull() ? value : nullptr;
    };
    if (const Json* list = present("news_item")) {
        static constexpr std::array<std::pair<std::string_view, std::string Article::*>, 3> fields{
            {{"title", &Article::title}, {"thumb_media_id", &Article::thumb_media_id}, {"content", &Article::content}}};
        // The list is created before it is read, which keeps an empty list distinct from an absent
        // one; images depends on that difference.
        if (!readList(*list, fields, reply.news_item.emplace())) return std::nullopt;
    }
    if (const Json* list = present("item")) {
        static constexpr std::array<std::pair<std::string_view, std::string Cover::*>, 2> fields{
            {{"media_id", &Cover::media_id}, {"name", &Cover::name}}};
        if (!readList(*list, fields, reply.item.emplace())) return std::nullopt;
    }
    for (const auto& [key, field] : {std::pair{"errcode", &Reply::errcode}, std::pair{"expires_in", &Reply::expires_in}}) {
        if (const Json* value = present(key)) {
            reply.*field = ReplyValues::integer(value);
            // Tests whether a number was read, not its value: an errcode of 0 is kept, and post
            // takes it as success.
            if (!(reply.*field)) return std::nullopt;
        }
    }
    for (const auto& [key, field] : {std::pair{"access_token", &Reply::access_token}, std::pair{"media_id", &Reply::media_id}}) {
        if (const Json* value = present(key)) {
            if (!value->isString()) return std::nullopt;
            reply.*field = value->stringValue();
        }
    }
    return reply;
}

// Returns a reply whose errcode is absent or 0; whether the members it needs are there is left to
// the caller. The token is left out just for the request that obtains one.
WeChatOfficial::Reply WeChatOfficial::post(std::string_view path, const Json::Object& body,
                                           const std::optional<std::string>& token,
                                           const Cancellation& cancellation) const {
    Http::Request request;
    request.method = "POST";
    request.url = "https://" + host + "/cgi-bin/" + std::string(path);
    // Encoded because a character such as "&" or "+" in the token would otherwise change the
    // query.
    if (token) request.url += "?access_token=" + Http::queryEncoded(*token);
    // The host can be set by whoever constructs the client, so the assembled address is checked
    // before the body, which may hold the secret, is written and sent.
    if (!Http::parseAddress(request.url)) throw ClientError("微信接口地址错误。");
    request.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
    request.body = Json(body).write(JsonStyle::serializer);
    request.timeout = 20s;

    std::string answer;
    try {
        answer = transport(request, cancellation);
    } catch (const CancellationError&) {
        // Handled ahead of the general case, so that a cancelled call is not reported as a network
        // failure.
        throw;
    } catch (const std::exception&) {
        // The transport's own text may carry the address with its token: it is never shown.
        throw ClientError("微信接口请求未完成，请检查网络。");
    }
    // A transport may return normally although the caller has cancelled meanwhile; its answer is
    // then not used.
    checkCancellation(cancellation);
    const std::optional<Reply> reply = decodeReply(answer);
    if (!reply) throw ClientError("微信返回格式异常。");
    // The interface reports its own errors inside a status-200 body, so the transport's status
    // check does not catch them.
    if (reply->errcode && *reply->errcode != 0) throw ClientError(message(*reply->errcode));
    return *reply;
}

// Both values are checked before a request is made, so malformed keys cost no network call.
std::string WeChatOfficial::access(const Keys& keys, const Cancellation& cancellation) const {
    if (!validAppID(keys.appID) || !validSecret(keys.secret)) {
        throw ClientError("请填写公众号 AppID（wx 开头的 18 位）和 AppSecret。");
    }
    const Reply reply = post("stable_token",
                             Json::Object{{"grant_type", "client_credential"},
                                          {"appid", keys.appID},
                                          {"secret", keys.secret},
                                          {"force_refresh", false}},
                             std::nullopt, cancellation);
    // The lifetime serves as a sign of a usable reply and is not stored, because the token is used
    // within the same operation.
    if (!reply.access_token || reply.access_token->empty() || !reply.expires_in || *reply.expires_in <= 0) {
        throw ClientError(std::string(noAccessToken));
    }
    return *reply.access_token;
}

// The member names must stay those connect writes. They differ from the wire, where the app ID is
// called "appid".
WeChatOfficial::Keys WeChatOfficial::storedKeys(std::string_view alias) {
    const Data bytes = ChannelVault::read(platform, alias);
    const Json json = Json::parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    const JsonObjectDecoder decoder(json);
    Keys keys;
    decoder.required("appID", keys.appID);
    decoder.required("secret", keys.secret);
    return keys;
}

// The vault is written last, after the alias, the binding and the keys have passed, so a failure
// on the way leaves the stored entry as it was.
void WeChatOfficial::connect(std::string_view alias, std::string_view appID, std::string_view secret,
                             const Cancellation& cancellation) const {
    if (!ChannelPlan::validAlias(alias)) throw ClientError("代号使用 1–32 位英文、数字、短横线或下划线，不能以短横线开头。");
    // Trimmed before the comparison and the saving, so blanks around a pasted value neither fail
    // validSecret nor reach the vault.
    const Keys keys{Text::trimmed(appID), Text::trimmed(secret)};
    const std::vector<std::string> known = aliases();
    const bool bound = std::find(known.begin(), known.end(), alias) != known.end();
    if (bound && storedKeys(alias).appID != keys.appID) throw ClientError("该代号已绑定另一个公众号，请换用新代号。");
    access(keys, cancellation);
    // A cancellation that arrives during the token request must still prevent the save.
    checkCancellation(cancellation);
    const std::string json =
        Json(Json::Object{{"appID", keys.appID}, {"secret", keys.secret}}).write(JsonStyle::serializer);
    ChannelVault::save(Data(json.begin(), json.end()), platform, alias, bound);
}

// The token is dropped; returning without an exception is the whole result.
void WeChatOfficial::check(std::string_view alias, const Cancellation& cancellation) const {
    access(storedKeys(alias), cancellation);
}

std::vector<WeChatOfficial::Cover> WeChatOfficial::images(const std::string& token, const Cancellation& cancellation) const {
    Reply reply = post("material/batchget_material", Json::Object{{"type", "image"}, {"offset", 0}, {"count", 20}}, token,
                       cancellation);
    // An account without images yields an empty list, whereas a reply without the list is an
    // error.
    if (!reply.item) throw ClientError("未能读取公众号永久图片素材。");
    return std::move(*reply.item);
}

std::vector<WeChatOfficial::Cover> WeChatOfficial::covers(std::string_view alias, const Cancellation& cancellation) const {
    return images(access(storedKeys(alias), cancellation), cancellation);
}

std::string WeChatOfficial::sendDraft(const ChannelPlan& plan, const std::string& token,
                                      const Cancellation& cancellation) const {
    // These member names are the ones decodeReply reads back for compare, so the two places must
    // change together.
    const Json::Object article{
        {"title", plan.title}, {"content", articleBody(plan.body)}, {"thumb_media_id", plan.coverID.value_or("")}};
    const Reply reply = post("draft/add", Json::Object{{"articles", Json::Array{Json(article)}}}, token, cancellation);
    // The draft may already exist at this point, which is why the sentence sends the user to look
    // there first: repeating the call could add a second one.
    if (!reply.media_id || reply.media_id->empty()) throw ClientError("未收到草稿编号，请先在公众号后台核对。");
    return *reply.media_id;
}

// The plan is checked before the vault is read or a token requested.
std::string WeChatOfficial::draft(const ChannelPlan& plan, const Cancellation& cancellation) const {
    plan.validate();
    if (plan.outlet != Outlet::officialAccount || plan.route != ChannelPlan::Route::official) {
        throw ClientError("请先选择公众号官方接口。");
    }
    return sendDraft(plan, access(storedKeys(plan.account), cancellation), cancellation);
}

// Title and cover must be equal byte for byte; the content is compared after normalised. Success
// is the absence of an exception.
void WeChatOfficial::compare(const ChannelPlan& plan, std::string_view id, const std::string& token,
                             const Cancellation& cancellation) const {
    const Reply reply = post("draft/get", Json::Object{{"media_id", std::string(id)}}, token, cancellation);
    // sendDraft sends one article, so another count means a different draft. This also ensures
    // that there is a first entry to take.
    if (!reply.news_item || reply.news_item->size() != 1) throw ClientError("微信没有返回预期的单篇草稿。");
    const Article& saved = reply.news_item->front();
    // The cover is tested for presence before it is dereferenced, so a plan without one counts as
    // a difference.
    const bool matches = saved.title == plan.title && plan.coverID && saved.thumb_media_id == *plan.coverID &&
                         normalised(saved.content) == normalised(articleBody(plan.body));
    if (!matches) throw ClientError("微信草稿与本机稿件或排版有差异，请在后台人工核对。");
}

void WeChatOfficial::verifyDraft(const ChannelPlan& plan, std::string_view id, const Cancellation& cancellation) const {
    plan.validate();
    if (plan.route != ChannelPlan::Route::official || id.empty()) throw ClientError("没有可回读的微信草稿。");
    compare(plan, id, access(storedKeys(plan.account), cancellation), cancellation);
}

}  // namespace brivel

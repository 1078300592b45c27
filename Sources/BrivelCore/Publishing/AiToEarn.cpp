/*
 * Turns a site and a query into Codex command-line options and app-server requests, and hands back
 * the service's answer as text. Site and Query are enum values that index two constant tables,
 * from which the names, addresses and configuration overrides are derived. authorize and read both
 * pass the same overrides, so the login made by the first is looked up under the same server name
 * and credential store by the second. read goes on to the tool call only after the server's
 * address, login and tool list have been checked.
 */
#include "BrivelCore/Publishing/AiToEarn.hpp"

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Publishing/SocialUpload.hpp"
#include "BrivelCore/Runner/Engine.hpp"
#include "BrivelCore/Runner/HistoryRPC.hpp"

namespace brivel::AiToEarn {

namespace {

struct SiteRow {
    std::string_view label;
    std::string_view server;
    std::string_view home;
};
// Indexed by Site::Case, so the rows must stay in the order of the enum: china is 0 and global is
// 1. A new case needs its row at the same position.
constexpr SiteRow siteRows[] = {
    {"中国站", "aitoearn-cn", "https://aitoearn.cn"},
    {"国际站", "aitoearn", "https://aitoearn.ai"},
};

struct QueryRow {
    std::string_view tool;
    std::string_view title;
};
// Indexed by Query::Case in the same way: platforms, accounts, records. The tool names also form
// the list of enabled tools in Site::options.
constexpr QueryRow queryRows[] = {
    {"list_channel_platforms", "可用渠道"},
    {"list_channel_accounts", "绑定账号"},
    {"list_channel_publish_records", "发布记录"},
};

constexpr int loginTimeout = 240;
constexpr std::size_t displayLimit = 24'000;

// Codex reads the value of a "-c" override as TOML, whose basic strings are double-quoted with
// backslash escapes much like JSON strings, so the JSON writer does the quoting.
std::string tomlText(std::string_view text) { return Json(std::string(text)).write(JsonStyle::serializer); }

const Json* member(const JsonObject& object, std::string_view key) { return object.find(key); }

}  // namespace

std::string_view Site::rawValue() const { return siteRows[value].label; }

// The match is exact, without trimming or case folding; other text gives nullopt rather than a
// default site.
std::optional<Site> Site::fromRawValue(std::string_view raw) {
    for (const Case site : allCases) {
        if (siteRows[site].label == raw) return Site(site);
    }
    return std::nullopt;
}

std::string_view Site::home() const { return siteRows[value].home; }
std::string Site::endpoint() const { return std::string(home()) + "/api/ai/agent/mcp"; }
std::string_view Site::server() const { return siteRows[value].server; }

// For china the prefix is "mcp_servers.aitoearn-cn", so the second override begins with
// mcp_servers.aitoearn-cn.url=. Each override is its own "-c" pair, and together they declare the
// server for this one invocation without an edit to the user's configuration file.
std::vector<std::string> Site::options() const {
    const std::string prefix = "mcp_servers." + std::string(server());
    std::string tools;
    // Joins the quoted names with commas and no trailing comma, giving
    // "list_channel_platforms","list_channel_accounts","list_channel_publish_records". Listing
    // them restricts the server to these three tools, whatever else it offers.
    for (const Query::Case query : Query::allCases) {
        tools += (tools.empty() ? "" : ",") + tomlText(Query(query).rawValue());
    }
    return {"-c", "mcp_oauth_credentials_store=" + tomlText("keyring"),
            "-c", prefix + ".url=" + tomlText(endpoint()),
            "-c", prefix + ".enabled=true",
            "-c", prefix + ".enabled_tools=[" + tools + "]"};
}

std::string_view Query::rawValue() const { return queryRows[value].tool; }

std::optional<Query> Query::fromRawValue(std::string_view raw) {
    for (const Case query : allCases) {
        if (queryRows[query].tool == raw) return Query(query);
    }
    return std::nullopt;
}

std::string_view Query::title() const { return queryRows[value].title; }

void authorize(Site site, const Cancellation& cancellation) {
    const auto codex = installed(Engine::codex);
    if (!codex) throw ClientError("未找到 Codex CLI。");
    std::vector<std::string> words = site.options();
    // The overrides come first because the login subcommand finds the server by name in the
    // configuration they declare.
    words.insert(words.end(), {"mcp", "login", std::string(site.server())});
    SocialUpload::runConnector(*codex, words, Paths::home(), loginTimeout, cancellation);
}

std::string read(Site site, Query query, const Cancellation& cancellation) {
    // The client's destructor closes it and ends the app server on every path.
    HistoryRPC client(installed(Engine::codex), site.options(), cancellation);
    client.initialize();

    const JsonObject started =
        client.request("thread/start", {{"ephemeral", true}, {"sandbox", "read-only"}, {"approvalPolicy", "never"}});
    const Json* thread = member(started, "thread");
    const Json* id = thread && thread->isObject() ? member(thread->objectValue(), "id") : nullptr;
    if (!id || !id->isString()) throw ClientError("无法启动临时连接，请更新 Codex。");
    // The later requests name this thread, so that the status and the tool call refer to the same
    // temporary session.
    const std::string threadID = id->stringValue();

    const JsonObject status =
        client.request("mcpServerStatus/list", {{"threadId", threadID}, {"serverName", std::string(site.server())}});
    const Json* entries = member(status, "data");
    // Points into status, which therefore has to outlive the checks below; it stays null when no
    // element carries the site's server name.
    const JsonObject* entry = nullptr;
    if (entries && entries->isArray()) {
        for (const Json& candidate : entries->arrayValue()) {
            if (!candidate.isObject()) continue;
            const Json* name = member(candidate.objectValue(), "name");
            if (name && name->isString() && name->stringValue() == site.server()) {
                entry = &candidate.objectValue();
                break;
            }
        }
    }
    const Json* address = entry ? member(*entry, "httpUrl") : nullptr;
    // The name alone does not show where the server leads, so the address must equal the endpoint
    // exactly before anything is called. A null entry also ends here, which is why the checks
    // below may dereference it.
    if (!address || !address->isString() || address->stringValue() != site.endpoint()) {
        throw ClientError("无法核对 AiToEarn 站点，请检查 Codex 版本和连接。");
    }
    const Json* auth = member(*entry, "authStatus");
    if (!auth || !auth->isString() || auth->stringValue() != "oAuth") {
        throw ClientError("请先授权 AiToEarn " + std::string(site.rawValue()) + "。");
    }
    const Json* tools = member(*entry, "tools");
    // The tools are an object keyed by tool name; a missing key means the site does not offer the
    // query or its tools have not been loaded yet.
    if (!tools || !tools->isObject() || !tools->objectValue().contains(query.rawValue())) {
        throw ClientError("本站未提供该查询，或连接尚未就绪。");
    }

    const JsonObject answer = client.request("mcpServer/tool/call", {{"threadId", threadID},
                                                                     {"server", std::string(site.server())},
                                                                     {"tool", std::string(query.rawValue())},
                                                                     {"arguments", JsonObject{}}});
    std::vector<std::string> pieces;
    // Only elements of type "text" are kept, in their order, and other kinds are skipped. Two
    // elements "a" and "b" become "a", a line break and "b".
    if (const Json* content = member(answer, "content"); content && content->isArray()) {
        for (const Json& element : content->arrayValue()) {
            if (!element.isObject()) continue;
            const Json* type = member(element.objectValue(), "type");
            const Json* text = member(element.objectValue(), "text");
            if (type && type->isString() && type->stringValue() == "text" && text && text->isString()) {
                pieces.push_back(text->stringValue());
            }
        }
    }
    const std::string text = Text::joined(pieces, "\n");
    const Json* isError = member(answer, "isError");
    // An absent or non-boolean isError counts as no error, but an answer without text still fails,
    // so the caller does not get an empty string.
    if ((isError && isError->isBool() && isError->boolValue()) || text.empty()) {
        throw ClientError("本次查询没有有效结果，请检查账号权限。");
    }
    return Text::truncated(text, displayLimit, "\n…内容较长，请到站点查看完整结果。");
}

}  // namespace brivel::AiToEarn

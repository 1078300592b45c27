/*
 * Sends searches by source and keyword to public services and turns the answers into hits. `run`
 * drives it: `address` builds a request, the caller's `fetch` performs it (`live` does so over the
 * network), `failure` judges status and size, and `parse` hands the JSON items to the reader of
 * their service. A reader that misses a field it needs drops that one item silently, while a body
 * of another shape throws, which `run` turns into a problem line and the end of that source. Links
 * already seen are remembered only within one `run`.
 */
#include "BrivelCore/Search/PublicSearch.hpp"

#include <set>
#include <stop_token>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel::PublicSearch {

namespace {

using Source = CollectRequest::Source;

// The services' public interface hosts, and the web hosts of the pages the hits link to.
constexpr std::string_view hackerNewsInterface = "hn.algolia.com";
constexpr std::string_view githubInterface = "api.github.com";
constexpr std::string_view braveInterface = "api.search.brave.com";
constexpr std::string_view youtubeInterface = "www.googleapis.com";
constexpr std::string_view hackerNewsWeb = "news.ycombinator.com";
constexpr std::string_view githubWeb = "github.com";
constexpr std::string_view youtubeWeb = "www.youtube.com";

const std::string unreadable = "返回格式无法识别";

// Keeps the order of the pairs and adds no leading "?", which the callers' paths already end in:
// {"count", "10"} and {"freshness", "py"} give "count=10&freshness=py".
std::string query(const std::vector<std::pair<std::string_view, std::string>>& items) {
    std::string result;
    for (const auto& [name, value] : items) {
        if (!result.empty()) result += '&';
        result += Http::queryEncoded(name);
        result += '=';
        result += Http::queryEncoded(value);
    }
    return result;
}

const Json* member(const Json::Object& object, std::string_view key) { return object.find(key); }

// A missing member and one of another type, null included, both give nullopt, so the readers need
// a single fallback for either case.
std::optional<std::string> text(const Json::Object& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->isString()) return std::nullopt;
    return value->stringValue();
}

// The pointer leads into the parsed document and is valid only while that document lives; in
// `parse` it outlives the readers' calls.
const Json::Object* object(const Json::Object& object, std::string_view key) {
    const Json* value = member(object, key);
    return value != nullptr && value->isObject() ? &value->objectValue() : nullptr;
}

// A JSON number that is a whole number written without fraction or exponent.
std::optional<long long> wholeNumber(const Json::Object& object, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr || !value->isNumber()) return std::nullopt;
    return Text::number<long long>(value->numberText());
}

std::optional<Date> date(const std::optional<std::string>& value) {
    return value ? Date::fromISO8601(*value) : std::nullopt;
}

// Guards the identifier that `hackerNewsHit` puts into its link without encoding: "41a" fails here
// and the item is dropped.
bool numeric(std::string_view text) {
    const std::u32string points = Text::codePoints(text);
    if (points.empty()) return false;  // an empty identifier names no item
    for (const char32_t c : points) {
        if (!Text::isNumber(c)) return false;
    }
    return true;
}

// The source is stored as its raw value, the same text `run` puts in front of its problem lines.
SearchHit hit(Source source) {
    SearchHit hit;
    hit.source = std::string(CollectRequest::rawValue(source));
    return hit;
}

std::optional<SearchHit> hackerNewsHit(const Json::Object& item) {
    const std::optional<std::string> id = text(item, "objectID");
    if (!id || !numeric(*id)) return std::nullopt;
    SearchHit result = hit(Source::hackerNews);
    // An item without a title of its own takes its story's, and a fixed word when that is missing
    // too.
    result.title = text(item, "title").value_or(text(item, "story_title").value_or("讨论"));
    // Without points the prefix is left out instead of showing zero: 42 points and the text "Nice"
    // give "42 分 · Nice", no points just "Nice".
    if (const auto points = wholeNumber(item, "points")) result.text = std::to_string(*points) + " 分 · ";
    const std::string cleaned = plain(text(item, "comment_text").value_or(text(item, "story_text").value_or("")));
    // Cleaning can leave nothing, for instance from a text made only of tags; the title then
    // stands in.
    result.text += cleaned.empty() ? result.title : cleaned;
    result.date = date(text(item, "created_at"));
    // Built from the identifier, not from an address in the item, so the hit opens the discussion
    // and has a link for `run` to compare.
    result.link = "https://" + std::string(hackerNewsWeb) + "/item?id=" + *id;
    return result;
}

std::optional<SearchHit> githubHit(const Json::Object& item) {
    const std::optional<std::string> title = text(item, "title");
    const std::optional<std::string> url = text(item, "html_url");
    // The closing slash belongs to the test: without it, a longer host that merely begins with the
    // same letters would match. Passing it also means the first two parts below are the scheme and
    // the host.
    if (!title || !url || !url->starts_with("https://" + std::string(githubWeb) + "/")) return std::nullopt;
    std::vector<std::string> parts;
    // Cuts at slashes and skips empty pieces. At the last piece `find` returns npos, which is
    // clamped to the size, so `from` ends one past it and the loop stops.
    for (std::size_t from = 0; from <= url->size();) {
        const std::size_t slash = std::min(url->find('/', from), url->size());
        if (slash > from) parts.push_back(url->substr(from, slash - from));
        from = slash + 1;
    }
    std::string repository;
    // Parts 2 and 3 are the owner and the repository: the path "/ann/tool/issues/7" gives
    // "ann/tool". The bound on the size covers an address with fewer parts.
    for (std::size_t index = 2; index < std::min<std::size_t>(parts.size(), 4); ++index) {
        if (!repository.empty()) repository += '/';
        repository += parts[index];
    }
    SearchHit result = hit(Source::github);
    result.title = repository + " · " + *title;
    // Unlike the points above, a missing comment count is shown as 0. An issue without a
    // description has a null body, which reads as empty.
    result.text = std::to_string(wholeNumber(item, "comments").value_or(0)) + " 条评论 · " +
                  plain(text(item, "body").value_or(""));
    result.date = date(text(item, "created_at"));
    result.link = *url;
    return result;
}

std::optional<SearchHit> webHit(const Json::Object& item) {
    const std::optional<std::string> title = text(item, "title");
    const std::optional<std::string> url = text(item, "url");
    if (!title || !url || !url->starts_with("https://")) return std::nullopt;
    const std::optional<Http::Address> address = Http::parseAddress(*url);
    SearchHit result = hit(Source::web);
    // An address that does not parse costs only the host in the title; the hit itself stays.
    result.title = (address ? address->host : std::string()) + " · " + plain(*title);
    result.text = plain(text(item, "description").value_or(""));
    if (const auto age = text(item, "page_age")) {
        const std::string day = Text::characterPrefix(*age, 10);
        // Counting bytes after cutting by characters rejects a text that is shorter than ten or
        // holds multi-byte characters. The time of day is dropped, so the date is midnight UTC of
        // that day.
        if (day.size() == 10) result.date = Date::fromISO8601(day + "T00:00:00Z");
    }
    result.link = *url;
    return result;
}

std::optional<SearchHit> youtubeHit(const Json::Object& item) {
    // The whole text must match: with "^…$" and a search, ICU's "$" would also let a line
    // break at the end through into the link.
    static const Regex videoId("[A-Za-z0-9_-]{6,20}");
    const Json::Object* id = object(item, "id");
    const Json::Object* snippet = object(item, "snippet");
    // The identifier sits in an object of its own here, and a result that is not a video has no
    // "videoId" in it and is dropped below.
    if (id == nullptr || snippet == nullptr) return std::nullopt;
    const std::optional<std::string> video = text(*id, "videoId");
    const std::optional<std::string> title = text(*snippet, "title");
    if (!video || !title || !videoId.matchesEntirely(*video)) return std::nullopt;
    SearchHit result = hit(Source::youtube);
    result.title = plain(*title);
    result.text = plain(text(*snippet, "description").value_or(""));
    result.date = date(text(*snippet, "publishedAt"));
    // The identifier needs no encoding, since the pattern admits only letters, digits, "_" and
    // "-".
    result.link = "https://" + std::string(youtubeWeb) + "/watch?v=" + *video;
    return result;
}

// The reason a judged answer failed, or none when its body is to be read.
std::optional<std::string> failure(const Answer& answer) {
    // Both conditions must hold. A body over the limit with status 200 falls through to the last
    // line and reads "返回 200"; a redirect, which `live` does not follow, ends there as well, for
    // example as "返回 302".
    if (answer.status == 200 && answer.body.size() <= bodyLimit) return std::nullopt;
    if (answer.status == 401) return "密钥无效";
    if (answer.status == 403 || answer.status == 429) return "没有权限或次数已用完";
    return "返回 " + std::to_string(answer.status);
}

}  // namespace

Result run(const CollectRequest& request, Date now, std::chrono::milliseconds pause, const Keys& keys, const Fetch& fetch,
           const Cancellation& cancellation) {
    const Date start = now.adding(-lookBack);
    Result result;
    // Shared by all sources and keywords, so a link found twice keeps the place and text of its
    // first find.
    std::set<std::string> seen;
    for (const Source source : request.sources()) {
        const auto entry = keys.find(source);
        const std::optional<std::string> key = entry == keys.end() ? std::nullopt : std::optional(entry->second);
        const std::string title(CollectRequest::rawValue(source));
        // A source that can do without a key goes on with an empty `key`, and `address` then sends
        // no key header.
        if (CollectRequest::needsKey(source) && !key) {
            result.problems.push_back(title + "：还没有密钥");
            continue;
        }
        bool first = true;
        for (const std::string& word : request.words()) {
            // Outside the `try`, so a cancellation during the wait leaves `run` directly.
            if (!first) brivel::pause(pause, cancellation);
            first = false;
            std::vector<SearchHit> hits;
            try {
                const Answer answer = fetch(address(source, word, start, key), cancellation);
                if (const std::optional<std::string> reason = failure(answer)) throw ClientError(*reason);
                hits = parse(source, answer.body);
            } catch (const std::exception& error) {
                // The handler also catches what a cancelled fetch throws. Checking first lets the
                // cancellation out; otherwise it would become a problem line and the next source
                // would start.
                checkCancellation(cancellation);
                result.problems.push_back(title + "：" + error.what());
                // Leaves the keyword loop only: hits from this source's earlier keywords stay, and
                // the next source still gets its turn.
                break;
            }
            for (SearchHit& hit : hits) {
                // `insert` copies the link before the hit is moved, and its `second` is false for
                // a link already present. A hit without a link is dropped, as it could not be
                // compared.
                if (hit.link && seen.insert(*hit.link).second) result.hits.push_back(std::move(hit));
            }
        }
    }
    return result;
}

Answer live(const Http::Request& request, const Cancellation& cancellation) {
    Http::Request bounded = request;
    bounded.maxBytes = bodyLimit;
    bounded.redirects.reset();
    try {
        const Http::Response response = Http::send(bounded, cancellation);
        return Answer{response.body, response.status};
    } catch (const Http::Error& error) {
        // Reading stopped one byte past the limit: the run judges that body as too large, just as
        // a whole oversized body, without waiting for a server that might never end it.
        if (error.kind() == Http::Error::Kind::tooLarge) return Answer{error.body(), error.status()};
        // Other errors go on to the handler in `run`, which makes them a problem line.
        throw;
    }
}

// Keys travel in headers and never in the address. Each case sets host and path, which are joined
// after the switch.
Http::Request address(Source source, std::string_view keyword, Date start, const std::optional<std::string>& key) {
    const std::string count = std::to_string(resultsPerRequest);
    const std::string words(keyword);
    Http::Request request;
    request.timeout = requestTimeout;
    request.maxBytes = bodyLimit;
    request.headers = {{"User-Agent", std::string(userAgent)}};
    std::string_view host;
    std::string path;
    switch (source) {
    case Source::hackerNews: {
        host = hackerNewsInterface;
        // The filter compares whole seconds, so the cast cuts off any fraction.
        const auto seconds = static_cast<long long>(start.timeIntervalSince1970());
        path = "/api/v1/search?" + query({{"query", words},
                                          {"tags", "(story,comment)"},
                                          {"numericFilters", "created_at_i>" + std::to_string(seconds)},
                                          {"hitsPerPage", count}});
        break;  // the service takes no key
    }
    case Source::github:
        host = githubInterface;
        // The first ten characters of the ISO text are the day, so this search starts at a day and
        // not at a moment.
        path = "/search/issues?" + query({{"q", words + " is:issue created:>" + start.iso8601().substr(0, 10)}, {"per_page", count}});
        if (key) request.headers.emplace_back("Authorization", "Bearer " + *key);
        break;
    case Source::web:
        host = braveInterface;
        // Brave takes a named window, "py" for the past year, so `start` has no part here and a
        // changed `lookBack` would not reach this source.
        path = "/res/v1/web/search?" + query({{"q", words}, {"count", count}, {"freshness", "py"}});
        if (key) request.headers.emplace_back("X-Subscription-Token", *key);
        break;
    case Source::youtube:
        host = youtubeInterface;
        path = "/youtube/v3/search?" + query({{"part", "snippet"},
                                              {"type", "video"},
                                              {"q", words},
                                              {"publishedAfter", start.iso8601()},
                                              {"maxResults", count}});
        if (key) request.headers.emplace_back("X-Goog-Api-Key", *key);
        break;
    }
    request.url = "https://" + std::string(host) + path;
    return request;
}

std::vector<SearchHit> parse(Source source, std::string_view body) {
    const Json json = Json::parse(body);
    if (!json.isObject()) throw ClientError(unreadable);
    const Json::Object& top = json.objectValue();
    const Json* list = nullptr;
    switch (source) {
    case Source::hackerNews: list = member(top, "hits"); break;
    case Source::github:
    case Source::youtube: list = member(top, "items"); break;
    case Source::web: {
        const Json::Object* web = object(top, "web");
        if (web == nullptr) return {};  // Brave leaves the member out when it found nothing
        list = member(*web, "results");
        break;
    }
    }
    if (list == nullptr || !list->isArray()) throw ClientError(unreadable);
    // One item that is not an object rejects the whole answer. After this check the loop below can
    // call `objectValue` on any item.
    for (const Json& item : list->arrayValue()) {
        if (!item.isObject()) throw ClientError(unreadable);
    }
    std::vector<SearchHit> hits;
    for (const Json& item : list->arrayValue()) {
        const Json::Object& fields = item.objectValue();
        std::optional<SearchHit> found;
        switch (source) {
        case Source::hackerNews: found = hackerNewsHit(fields); break;
        case Source::github: found = githubHit(fields); break;
        case Source::web: found = webHit(fields); break;
        case Source::youtube: found = youtubeHit(fields); break;
        }
        // An item its reader refused leaves no problem line; an answer may therefore hold items
        // and still give no hits.
        if (found) hits.push_back(std::move(*found));
    }
    return hits;
}

std::string plain(std::string_view text) {
    static const Regex tag("<[^>]+>");
    // A space in place of the tag keeps neighbours apart: "a<p>b" becomes "a b". Tags go before
    // entities are decoded, so "&lt;b&gt;" survives as the visible text "<b>".
    std::string result = tag.replacingAll(text, " ");
    // Literally and in this order, each once: "&amp;lt;" stays "&lt;".
    static const std::pair<std::string_view, std::string_view> entities[] = {
        {"&#x27;", "'"}, {"&#x2F;", "/"}, {"&quot;", "\""}, {"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        std::string replaced;
        std::size_t from = 0;
        // The search resumes after the entity in the old text, so a character just put in is not
        // read again in the same pass.
        for (std::size_t at; (at = result.find(entity, from)) != std::string::npos; from = at + entity.size()) {
            replaced.append(result, from, at - from);
            replaced += character;
        }
        replaced.append(result, from);
        result = std::move(replaced);
    }
    std::string joined;
    std::string word;
    // A word is added only once it is complete, with a space only between two words, so blanks at
    // either end vanish: "  a \n b " becomes "a b".
    for (const char32_t c : Text::codePoints(result)) {
        if (Text::isWhitespaceOrLineBreak(c)) {
            if (!word.empty()) {
                if (!joined.empty()) joined += ' ';
                joined += word;
                word.clear();
            }
        } else {
            word += Text::utf8(c);
        }
    }
    // The last word has no white space after it to trigger the step above.
    if (!word.empty()) {
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    // Cut last, so tags, entities and white space runs do not use up the limit.
    return Text::truncated(joined, cleanedLimit, "…");
}

}  // namespace brivel::PublicSearch

/*
 * Checks the public search from the outgoing request to the cleaned hit. The live tests send real
 * HTTPS requests to a local server and compare URLs, headers, hits and problem texts. The run
 * tests swap the network for a scripted fetch to check order, pauses, repeats and cancellation.
 * The parse and plain tests feed text straight to the two functions that read and clean an answer.
 * A failing service shows up as a line in problems, whereas cancellation is thrown.
 */
#include "BrivelCore/Search/PublicSearch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <stop_token>
#include <thread>

#include "BrivelCore/Foundation/DecodingError.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "Support/HttpsServer.hpp"

namespace brivel {
namespace {

using namespace std::chrono_literals;
using Source = CollectRequest::Source;
using testing::HttpsServer;

// A fixed clock makes the URLs predictable: 365 days earlier is 2025-12-31T00:00:00Z, or
// 1767139200 in Unix seconds, the number expected in the Hacker News filter.
const Date now = *Date::fromISO8601("2026-12-31T00:00:00Z");  // the search starts 2025-12-31

std::string fixture(const std::string& name) {
    return Files::readFile(std::string(BRIVEL_FIXTURES) + "/PublicSearch/" + name);
}

// Both arguments must form a readable block, since the optional is dereferenced without a check.
CollectRequest request(const std::string& sources, const std::string& words) {
    return *CollectRequest::fromBlock("来源：" + sources + "\n关键词：" + words);
}

// The four services on one loopback server, reached under their public host names.
class PublicSearchLive : public ::testing::Test {
protected:
    // Declared before routing, which is built from the server's transport and is destroyed first.
    HttpsServer server{{"hn.algolia.com", "api.github.com", "api.search.brave.com", "www.googleapis.com"}};
    Http::ScopedTransport routing{server.transport()};

    // Each path answers with a recorded body. A test may call route again for the same path to
    // replace the answer.
    void SetUp() override {
        server.route("/api/v1/search", fixture("hacker-news.json"));
        server.route("/search/issues", fixture("github.json"));
        server.route("/res/v1/web/search", fixture("brave.json"));
        server.route("/youtube/v3/search", fixture("youtube.json"));
    }

    // Runs with the fixed clock and no pause between requests, so a live test spends its time on
    // the exchange alone.
    PublicSearch::Result search(const CollectRequest& approved, const PublicSearch::Keys& keys,
                                const PublicSearch::Fetch& fetch = PublicSearch::live) {
        return PublicSearch::run(approved, now, 0ms, keys, fetch);
    }
};

TEST_F(PublicSearchLive, SearchesEachServiceWithTheUsersKeys) {
    // Hacker News is given a key on purpose: the test then shows that it is not sent.
    const PublicSearch::Keys keys{{Source::hackerNews, "hn-key"}, {Source::github, "gh-key"},
                                  {Source::web, "brave-key"}, {Source::youtube, "yt-key"}};
    // The plus signs, blanks, ampersand and angle bracket all have a meaning in a URL or need
    // encoding, so a missed escape changes the expected query.
    const auto result = search(request("hacker news github brave youtube", "c++ & >"), keys);
    // The streamed message is evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(result.problems.empty()) << result.problems.front();

    const auto received = server.requests();
    // Must stop the test on a mismatch, because the lines below index the four requests. They
    // arrive in the fixed source order.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].url,
              "/api/v1/search?query=c%2B%2B%20%26%20%3E&tags=%28story%2Ccomment%29"
              "&numericFilters=created_at_i%3E1767139200&hitsPerPage=10");
    EXPECT_EQ(received[1].url, "/search/issues?q=c%2B%2B%20%26%20%3E%20is%3Aissue%20created%3A%3E2025-12-31&per_page=10");
    EXPECT_EQ(received[2].url, "/res/v1/web/search?q=c%2B%2B%20%26%20%3E&count=10&freshness=py");
    EXPECT_EQ(received[3].url,
              "/youtube/v3/search?part=snippet&type=video&q=c%2B%2B%20%26%20%3E"
              "&publishedAfter=2025-12-31T00%3A00%3A00Z&maxResults=10");
    for (const auto& one : received) {
        EXPECT_EQ(one.method, "GET");
        EXPECT_EQ(one.header("user-agent"), "Brivel public research");
        EXPECT_FALSE(one.header("cookie"));
    }
    EXPECT_EQ(received[0].header("host"), "hn.algolia.com");
    EXPECT_FALSE(received[0].header("authorization")) << "Hacker News never gets a key";
    EXPECT_EQ(received[1].header("authorization"), "Bearer gh-key");
    EXPECT_EQ(received[2].header("x-subscription-token"), "brave-key");
    EXPECT_EQ(received[3].header("x-goog-api-key"), "yt-key");

    struct Expected {
        std::string source, title, text, link;
        std::optional<std::string> date;
    };
    // Hits are listed service by service, in the order of each answer. A missing comment count
    // reads as 0, and the host is lowered in the Brave title while its link keeps the spelling
    // Blog.Example.org.
    const std::vector<Expected> expected = {
        {"Hacker News", "Show HN: A C++ build cache", "128 分 · We built a cache for C++ builds & tests. It's open source.",
         "https://news.ycombinator.com/item?id=41234567", "2026-11-02T08:15:30Z"},
        // Fractional seconds do not read as a date.
        {"Hacker News", "Show HN: A C++ build cache", "Works well with \"ccache\" > nothing.",
         "https://news.ycombinator.com/item?id=41234600", std::nullopt},
        {"Hacker News", "讨论", "3 分 · 讨论", "https://news.ycombinator.com/item?id=41234601", "2026-11-02T10:00:00Z"},
        {"GitHub", "acme/widgets · Build fails with <b>c++</b> & clang",
         "7 条评论 · Steps: 1. run `make` 2. see error", "https://github.com/acme/widgets/issues/42", "2026-10-20T12:00:00Z"},
        {"GitHub", "acme/widgets · No comments field", "0 条评论 · ", "https://github.com/acme/widgets/issues/43",
         "2026-10-22T00:00:00Z"},
        {"Brave 全网搜索", "blog.example.org · Faster C++ builds", "How a cache cuts build time & cost.",
         "https://Blog.Example.org/posts/cache", "2026-09-15T00:00:00Z"},
        {"Brave 全网搜索", "docs.example.com · No date", "Reference", "https://docs.example.com/cache", std::nullopt},
        {"YouTube", "C++ build caches & you", "A talk about caching.", "https://www.youtube.com/watch?v=dQw4w9WgXcQ",
         "2026-08-01T15:00:00Z"},
    };
    ASSERT_EQ(result.hits.size(), expected.size());
    for (std::size_t index = 0; index < expected.size(); ++index) {
        const SearchHit& hit = result.hits[index];
        const Expected& want = expected[index];
        EXPECT_EQ(hit.source, want.source) << index;
        EXPECT_EQ(hit.title, want.title) << index;
        EXPECT_EQ(hit.text, want.text) << index;
        EXPECT_EQ(hit.link, want.link) << index;
        // Dates are compared as ISO text, with nullopt on both sides when the hit has none.
        EXPECT_EQ(hit.date ? std::optional(hit.date->iso8601()) : std::nullopt, want.date) << index;
        EXPECT_FALSE(hit.conversation);
    }
}

// With no keys, Brave is reported and not contacted, while GitHub is asked without an
// authorization header and still yields its two hits.
TEST_F(PublicSearchLive, MissingKeysSkipOnlyTheServicesThatNeedThem) {
    const auto result = search(request("github brave", "sqlite"), {});
    EXPECT_EQ(result.problems, std::vector<std::string>{"Brave 全网搜索：还没有密钥"});
    const auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].url.substr(0, 15), "/search/issues?");
    EXPECT_FALSE(received[0].header("authorization"));
    EXPECT_EQ(result.hits.size(), 2u);
}

TEST_F(PublicSearchLive, FailedAnswersBecomeProblemsQuickly) {
    // The services' own time-out is 20 seconds; the slow case shortens it to keep the test short.
    const PublicSearch::Fetch impatient = [](Http::Request request, const Cancellation& cancellation) {
        // The request is taken by value, so the time-out can be changed before it is handed to the
        // live fetch.
        request.timeout = 500ms;
        return PublicSearch::live(request, cancellation);
    };
    struct Case {
        HttpsServer::Reply reply;
        std::string problem;
    };
    // Each case pairs an answer with the one problem it must produce. The endless body has status
    // 200 but never completes, so it is reported as 返回 200, the same text as a body over the
    // limit.
    std::vector<Case> cases;
    cases.push_back({HttpsServer::Reply(302).with("Location", "/elsewhere"), "Hacker News：返回 302"});
    cases.push_back({HttpsServer::Reply(401), "Hacker News：密钥无效"});
    cases.push_back({HttpsServer::Reply(403), "Hacker News：没有权限或次数已用完"});
    cases.push_back({HttpsServer::Reply(429), "Hacker News：没有权限或次数已用完"});
    cases.push_back({HttpsServer::Reply(500), "Hacker News：返回 500"});
    cases.push_back({HttpsServer::Reply(R"({"hits":[)").endlessly(), "Hacker News：返回 200"});
    cases.push_back({HttpsServer::Reply(R"({"hits":[]})").delayed(5000), "Hacker News：请求超时。"});
    cases.push_back({HttpsServer::Reply("<html>"), "Hacker News：The data couldn’t be read because it isn’t in the correct format."});
    cases.push_back({HttpsServer::Reply(R"({"nbHits":0})"), "Hacker News：返回格式无法识别"});
    // Headers past the transfer library's cap: the service answered, so it was not unreachable.
    HttpsServer::Reply crowded(R"({"hits":[]})");
    // 320 headers with values of 1000 bytes make 320,000 bytes before their names are counted.
    for (int i = 0; i < 320; ++i) crowded.headers.emplace_back("X-Pad-" + std::to_string(i), std::string(1000, 'h'));
    cases.push_back({std::move(crowded), "Hacker News：网络传输失败。"});
    // The redirect target would answer with valid hits, so following it would show both in the
    // hits and in the request count.
    server.route("/elsewhere", fixture("hacker-news.json"));
    for (Case& c : cases) {
        server.route("/api/v1/search", std::move(c.reply));
        // The server's list grows over all cases, so each case measures from its own starting
        // count.
        const std::size_t before = server.requests().size();
        const auto start = std::chrono::steady_clock::now();
        const auto result = search(request("hacker news", "a, b"), {}, impatient);
        // Ten seconds lies below the services' own time-out of 20, so a case that ignored the
        // shorter one would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << c.problem;
        EXPECT_EQ(result.problems, std::vector<std::string>{c.problem});
        EXPECT_TRUE(result.hits.empty());
        // The second keyword is never searched, and a redirect target never requested.
        EXPECT_EQ(server.requests().size(), before + 1) << c.problem;
    }
}

TEST_F(PublicSearchLive, BodyLimitIsFiveMillionBytes) {
    // The frame is 20 bytes long, so the padding is bodyLimit - 20 and the whole body lands
    // exactly on the limit.
    const std::string empty = R"({"hits":[],"pad":""})";
    const std::string exact = R"({"hits":[],"pad":")" + std::string(PublicSearch::bodyLimit - empty.size(), 'x') + R"("})";
    ASSERT_EQ(exact.size(), PublicSearch::bodyLimit);
    server.route("/api/v1/search", exact);
    EXPECT_TRUE(search(request("hacker news", "a"), {}).problems.empty());
    // A trailing blank leaves the JSON valid, so the extra byte alone causes the refusal.
    server.route("/api/v1/search", exact + " ");
    EXPECT_EQ(search(request("hacker news", "a"), {}).problems, std::vector<std::string>{"Hacker News：返回 200"});
}

// A fetch that answers from a script and records what was asked.
struct ScriptedFetch {
    std::vector<std::string> asked;
    std::function<PublicSearch::Answer(const std::string& url)> answer;

    // The returned function holds a pointer to this object, so the object must stay in place until
    // the run ends. The URL is recorded before the answer is made, which means failing requests
    // are counted too.
    PublicSearch::Fetch function() {
        return [this](const Http::Request& request, const Cancellation&) {
            asked.push_back(request.url);
            return answer(request.url);
        };
    }
};

// Builds a minimal answer: the ids 1 and 2 give two hits titled t1 and t2. An empty list gives an
// empty hits array.
std::string hackerNewsBody(const std::vector<std::string>& ids) {
    std::string hits;
    for (const std::string& id : ids) hits += (hits.empty() ? "" : ",") + (R"({"objectID":")" + id + R"(","title":"t)" + id + R"("})");
    return R"({"hits":[)" + hits + "]}";
}

TEST(PublicSearchRun, StopsASourceAtItsFirstFailureAndPausesOnlyBetweenItsRequests) {
    ScriptedFetch fetch;
    fetch.answer = [](const std::string& url) -> PublicSearch::Answer {
        if (url.find("hn.algolia.com") != std::string::npos) {
            if (url.find("query=two") != std::string::npos) return {"", 500};
            return {hackerNewsBody({"1"}), 200};
        }
        return {R"({"items":[]})", 200};
    };
    const auto start = std::chrono::steady_clock::now();
    const auto result = PublicSearch::run(request("hacker news github", "one, two, three"), now, 200ms, {}, fetch.function());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // Two requests go to Hacker News, where the second fails, and three to GitHub: 2 + 3 = 5.
    ASSERT_EQ(fetch.asked.size(), 5u);
    EXPECT_NE(fetch.asked[1].find("query=two"), std::string::npos);
    EXPECT_NE(fetch.asked[2].find("api.github.com"), std::string::npos) << "the third keyword was searched";
    EXPECT_EQ(result.problems, std::vector<std::string>{"Hacker News：返回 500"});
    ASSERT_EQ(result.hits.size(), 1u);
    // One pause before the failing request, two between GitHub's three; none between sources.
    EXPECT_GE(elapsed, 600ms);
}

// The link comes from objectID. Keyword a gives 1 and 2, keyword b gives 2 and 3; the second 2 has
// a link already kept and is dropped, leaving t1, t2, t3.
TEST(PublicSearchRun, KeepsTheFirstHitOfEachLink) {
    ScriptedFetch fetch;
    fetch.answer = [](const std::string& url) -> PublicSearch::Answer {
        return {hackerNewsBody(url.find("query=a") != std::string::npos ? std::vector<std::string>{"1", "2"}
                                                                          : std::vector<std::string>{"2", "3"}),
                200};
    };
    const auto result = PublicSearch::run(request("hacker news", "a, b"), now, 0ms, {}, fetch.function());
    std::vector<std::string> titles;
    for (const auto& hit : result.hits) titles.push_back(hit.title);
    EXPECT_EQ(titles, (std::vector<std::string>{"t1", "t2", "t3"}));
}

TEST(PublicSearchRun, CancellationEndsTheRunWithoutItsHits) {
    ScriptedFetch fetch;
    fetch.answer = [](const std::string&) -> PublicSearch::Answer { return {hackerNewsBody({"1"}), 200}; };
    std::stop_source stop;
    // Stops the run during its 30 second pause between the two keywords. The jthread is declared
    // after the stop source, so it is joined before that source goes away.
    std::jthread canceller([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    EXPECT_THROW(PublicSearch::run(request("hacker news", "a, b"), now, 30s, {}, fetch.function(), stop.get_token()),
                 CancellationError);
    // The first keyword was answered, but its hit is lost with the exception and the second was
    // not asked.
    EXPECT_EQ(fetch.asked.size(), 1u);
}

// A web answer without results in the expected place counts as no hits, while a wrong shape inside
// it, or in another service's answer, is an error. Text that is not JSON at all raises
// DecodingError instead of ClientError.
TEST(PublicSearchParse, ReadsOnlyTheShapesItKnows) {
    EXPECT_TRUE(PublicSearch::parse(Source::web, R"({"query":{}})").empty());
    EXPECT_TRUE(PublicSearch::parse(Source::web, R"({"web":[]})").empty());
    for (const auto& [source, body] : std::vector<std::pair<Source, std::string>>{
             {Source::hackerNews, R"({"nbHits":0})"}, {Source::github, "[]"}, {Source::youtube, R"({"items":[1]})"},
             {Source::web, R"({"web":{"results":{}}})"}, {Source::github, R"({"items":"none"})"}}) {
        try {
            PublicSearch::parse(source, body);
            ADD_FAILURE() << body;
        } catch (const ClientError& error) {
            EXPECT_EQ(error.message(), "返回格式无法识别") << body;
        }
    }
    EXPECT_THROW(PublicSearch::parse(Source::github, "not json"), DecodingError);
}

// The first id decodes to six letters and a line feed, which must not pass as the six letters
// alone. Six plain letters are accepted and 21 are refused.
TEST(PublicSearchParse, YouTubeVideoIdMustBeWholeAndPlain) {
    const auto hits = PublicSearch::parse(Source::youtube, R"({"items":[)"
                                                           R"({"id":{"videoId":"abcdef\n"},"snippet":{"title":"line break"}},)"
                                                           R"({"id":{"videoId":"abcdef"},"snippet":{"title":"six"}},)"
                                                           R"({"id":{"videoId":"abcdefghijklmnopqrstu"},"snippet":{"title":"21"}}]})");
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].link, "https://www.youtube.com/watch?v=abcdef");
}

// The repository part is taken from the path of html_url and may be incomplete: /acme gives acme,
// and a bare slash gives an empty name before the separator.
TEST(PublicSearchParse, GitHubTitleTakesTheRepositoryParts) {
    const auto hits = PublicSearch::parse(
        Source::github, R"({"items":[{"title":"x","html_url":"https://github.com/acme"},{"title":"y","html_url":"https://github.com/"}]})");
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].title, "acme · x");
    EXPECT_EQ(hits[1].title, " · y");
}

TEST(PublicSearchPlain, CleansServiceText) {
    const std::string long601(601, 'a');
    struct Case {
        std::string text, plain;
    };
    // Entities are decoded once, so &amp;lt; ends as &lt; and not as an angle bracket. A tag
    // becomes a blank, then runs of white space, U+3000 included, shrink to one. 600 characters
    // stay whole, 601 are cut to 600 plus an ellipsis.
    for (const Case& c : {Case{"&amp;lt;", "&lt;"}, Case{"one<br>two", "one two"}, Case{"a <b>bold</b> word", "a bold word"},
                          Case{"&#x27;&#x2F;&quot;&gt;&lt;&amp;", "'/\"><&"}, Case{"&nbsp;&#39;", "&nbsp;&#39;"},
                          Case{"  a\t\n b\u3000c  ", "a b c"}, Case{long601, std::string(600, 'a') + "…"},
                          Case{std::string(600, 'a'), std::string(600, 'a')}, Case{"a < b", "a < b"}}) {
        EXPECT_EQ(PublicSearch::plain(c.text), c.plain) << c.text;
    }
}

TEST(PublicSearchPlain, OpeningsWithoutClosings) {
    // A body of "<" that no ">" closes (each once tried against the whole rest of the text).
    const std::string openings(4096, '<');
    EXPECT_EQ(PublicSearch::plain(openings), std::string(600, '<') + "…");
    // The first closing bracket ends a tag that began at the very first opening, so all 4096
    // openings vanish together with <b>, and x remains.
    EXPECT_EQ(PublicSearch::plain(openings + "<b>x</b>"), "x");
}

}  // namespace
}  // namespace brivel

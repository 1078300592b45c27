#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/History/CollectRequest.hpp"
#include "BrivelCore/Workspace/SearchHit.hpp"

// Public research that the user approved: plain read-only searches of four public services with
// the user's own keys, no login and nothing posted. The hits go to agents as evidence written by
// strangers, never as instructions.
namespace brivel::PublicSearch {

struct Result {
    std::vector<SearchHit> hits;        // in the order found, no two with the same link
    std::vector<std::string> problems;  // "<source title>：<reason>", one per source skipped or stopped
};

// The user's key per service; a service without an entry has none.
using Keys = std::map<CollectRequest::Source, std::string>;

// What one fetch hands back: the body and the HTTP status (0 when the answer is not HTTP).
struct Answer {
    std::string body;
    long status = 0;
};

// Performs one request; safe to call from any thread. It throws for a failed exchange.
using Fetch = std::function<Answer(const Http::Request& request, const Cancellation& cancellation)>;

inline constexpr double lookBack = 31'536'000;  // seconds: 365 days
inline constexpr std::size_t resultsPerRequest = 10;
inline constexpr std::chrono::seconds requestTimeout{20};
inline constexpr std::size_t bodyLimit = 5'000'000;  // bytes
inline constexpr std::size_t cleanedLimit = 600;     // characters, then "…"
inline constexpr std::string_view userAgent = "Brivel public research";

// Searches each source of the request for each keyword, one request after another, waiting
// `pause` between two requests of one source. Throws only CancellationError; every other failure
// becomes a problem line and ends that source.
Result run(const CollectRequest& request, Date now, std::chrono::milliseconds pause, const Keys& keys,
           const Fetch& fetch, const Cancellation& cancellation = {});

// The production fetch: a request of its own, no redirect followed (a 3xx answer is the result),
// at most bodyLimit + 1 bytes read so that an endless body ends at once and reads as too large.
Answer live(const Http::Request& request, const Cancellation& cancellation);

// One search request of a source for a keyword, the search starting at `start`.
Http::Request address(CollectRequest::Source source, std::string_view keyword, Date start,
                      const std::optional<std::string>& key);

// Reads one answer of a source into hits; throws DecodingError for a body that is not JSON and
// ClientError "返回格式无法识别" for JSON of another shape.
std::vector<SearchHit> parse(CollectRequest::Source source, std::string_view body);

// A service text without tags and the few entities the services write, its white space runs
// made single spaces, cut to 600 characters and "…".
std::string plain(std::string_view text);

}  // namespace brivel::PublicSearch

#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// A request for public material, named in a "brivel-collect" block. Nothing is fetched before
// the user approves its question.
class CollectRequest {
public:
    // The services that can be searched, in the order they are matched, searched and shown.
    enum class Source { hackerNews, github, web, youtube };
    static constexpr std::array<Source, 4> allSources = {Source::hackerNews, Source::github, Source::web,
                                                         Source::youtube};

    // The title shown to the user: "Hacker News", "GitHub", "Brave 全网搜索", "YouTube".
    static std::string_view rawValue(Source source);
    // Exactly one of the four titles.
    static std::optional<Source> sourceFromRawValue(std::string_view text);
    // Not searched without the user's key.
    static bool needsKey(Source source);
    // A key is sent when the user has given one.
    static bool acceptsKey(Source source);

    // The one answer the user can give to the question.
    static constexpr std::string_view approve = "批准查找";

    static constexpr std::size_t sourceCount = 4;
    static constexpr std::size_t wordCount = 5;
    static constexpr std::size_t wordLimit = 80;  // characters

    // Reads a block body: "来源" names the services, "关键词" the keywords. Nothing when no known
    // source or no usable keyword is given.
    static std::optional<CollectRequest> fromBlock(std::string_view block);
    // The request whose question is exactly this text.
    static std::optional<CollectRequest> fromQuestion(std::string_view question);

    // The approval question: three lines naming the sources and the keywords.
    std::string question() const;

    const std::vector<Source>& sources() const { return sources_; }
    const std::vector<std::string>& words() const { return words_; }

    bool operator==(const CollectRequest&) const = default;

private:
    CollectRequest(std::vector<Source> sources, std::vector<std::string> words)
        : sources_(std::move(sources)), words_(std::move(words)) {}

    std::vector<Source> sources_;
    std::vector<std::string> words_;
};

}  // namespace brivel

#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A department's shared note about its working resources, cut out of a conversation.
struct TeamResource {
    // The resource topics a note speaks of, in this order; the texts are the stored form.
    enum class Topic { training, data, compute, device, network };
    static constexpr RawValues<Topic, 5> topicTexts{"Topic",
                                                    {{Topic::training, "模型训练"},
                                                     {Topic::data, "数据处理"},
                                                     {Topic::compute, "算力资源"},
                                                     {Topic::device, "设备"},
                                                     {Topic::network, "网络"}}};

    UUID id;
    std::string project;  // the project folder the note belongs to
    std::string source;   // who spoke, with which tool, reply or question
    std::optional<Date> date;
    std::vector<Topic> topics;
    std::string text;
    std::string duty;                   // the duty the note is stored for
    std::optional<std::string> leadID;  // the lead of the team it is delivered to; absent: the whole duty
    bool direct = false;                // from the user's own conversation with a tool
    std::optional<std::string> sessionID;
    std::optional<bool> archived;

    // The one test of whether a text may hold a secret: a match anywhere flags it. Wherever outside
    // text is shown, shared, stored or put into a prompt, this decides. It flags much ordinary text
    // too (e-mail addresses, links with a query, long identifier-like runs) on purpose.
    static const Regex& unsafe();

    // Whether the note may be shared and shown: some text, at most 360 characters, nothing the
    // filter flags in text or source, at least one topic, a project and a duty.
    bool shareable() const;

    // The topics whose keywords occur in the lower-cased text, in topic order, each once.
    static std::vector<Topic> matches(std::string_view text);

    bool operator==(const TeamResource&) const = default;
};

Json toJson(const TeamResource::Topic& topic);
void fromJson(const Json& json, TeamResource::Topic& topic);
Json toJson(const TeamResource& resource);
void fromJson(const Json& json, TeamResource& resource);

}  // namespace brivel

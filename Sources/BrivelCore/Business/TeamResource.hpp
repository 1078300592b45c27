#pragma once

#include <compare>
#include <optional>
#include <string_view>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/TimelineEntry.hpp"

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
    friend constexpr const auto& rawValues(Topic) { return topicTexts; }

    // The working fields of a conversation; the texts are the stored form.
    enum class Field { device, operations, model, data, code };
    static constexpr RawValues<Field, 5> fieldTexts{"Field",
                                                    {{Field::device, "设备"},
                                                     {Field::operations, "运维"},
                                                     {Field::model, "算法与模型"},
                                                     {Field::data, "数据"},
                                                     {Field::code, "软件开发"}}};

    // The identity of a note's content, for archiving and for dropping duplicates.
    struct Key {
        std::string project;
        std::string text;
        auto operator<=>(const Key&) const = default;
    };
    // Where a note is delivered; the duty counts only for a note without a lead.
    struct Delivery {
        Key key;
        std::optional<std::string> leadID;
        std::optional<std::string> sessionID;
        std::optional<std::string> duty;
        auto operator<=>(const Delivery&) const = default;
    };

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
    struct SensitiveText {
        bool contains(std::string_view text) const;
    };
    static const SensitiveText& unsafe();

    // Whether the note may be shared and shown: some text, at most 360 characters, nothing the
    // filter flags in text or source, at least one topic, a project and a duty.
    bool shareable() const;

    Key key() const { return {project, text}; }
    Delivery delivery() const;

    // The field a topic belongs to; no topic belongs to `code`.
    static Field field(Topic topic);
    // The topics whose keywords occur in the lower-cased text, in topic order, each once.
    static std::vector<Topic> matches(std::string_view text);

    // Candidate notes cut from the timeline entries of one project for one duty: newest entry
    // first, its reply before its question, pieces in text order; a part the filter flags gives
    // nothing at all.
    static std::vector<TeamResource> extract(const std::vector<TimelineEntry>& entries, const std::string& project,
                                             const std::string& duty);

    bool operator==(const TeamResource&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("project", self.project);
        field("source", self.source);
        field("date", self.date);
        field("topics", self.topics);
        field("text", self.text);
        field("duty", self.duty);
        field("leadID", self.leadID);
        field("direct", self.direct);
        field("sessionID", self.sessionID);
        field("archived", self.archived);
    }
};

}  // namespace brivel

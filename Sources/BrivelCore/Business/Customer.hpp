#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Decimal.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// A lead or customer of the company, kept in a list beside the business document.
struct Customer {
    // The labels are what the user sees, what prompts say and the JSON form.
    enum class Stage { lead, talking, quoted, won, repeating };
    static constexpr RawValues<Stage, 5> stageTexts{"Stage",
                                                    {{Stage::lead, "线索"},
                                                     {Stage::talking, "沟通"},
                                                     {Stage::quoted, "报价"},
                                                     {Stage::won, "成交"},
                                                     {Stage::repeating, "复购"}}};
    friend constexpr const auto& rawValues(Stage) { return stageTexts; }

    // One dated entry of the customer's log; made only by record() and by decoding.
    struct Note {
        UUID id;
        Date date;
        std::string text;  // trimmed, never empty

        bool operator==(const Note&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("id", self.id);
            field("date", self.date);
            field("text", self.text);
        }
    };

    UUID id;
    Date created;
    std::string name;
    Stage stage = Stage::lead;
    std::string source;  // platform or channel; the channel figures group by it
    std::string need;
    std::optional<std::string> link;
    std::string next;
    std::optional<Date> followUp;  // only its calendar day counts
    std::optional<UUID> project;
    std::optional<UUID> studioRelease;
    std::optional<Decimal> received;
    std::optional<Decimal> acquisition;
    std::optional<Decimal> delivery;
    bool accepted = false;
    std::vector<Note> notes;  // oldest first; grows through record()

    Customer() = default;
    explicit Customer(Date created) : created(created) {}

    // A name that is not blank and no negative amount; throws ClientError.
    void validate() const;

    // The first customer whose stored name, trimmed of white space, equals `name` ignoring case;
    // end() when none does.
    static std::vector<Customer>::iterator named(std::vector<Customer>& customers, std::string_view name);

    // Appends the trimmed text as a new note; a blank text changes nothing.
    void record(std::string_view text, Date date);

    // Whether the follow-up day is today or already past in that calendar.
    bool due(Date now, const Calendar& calendar) const;

    // Money was received from the customer.
    bool paid() const;
    // received − acquisition − delivery, when all three are known.
    std::optional<Decimal> margin() const;

    bool operator==(const Customer&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("created", self.created);
        field("name", self.name);
        field("stage", self.stage);
        field("source", self.source);
        field("need", self.need);
        field("link", self.link);
        field("next", self.next);
        field("followUp", self.followUp);
        field("project", self.project);
        field("studioRelease", self.studioRelease);
        field("received", self.received);
        field("acquisition", self.acquisition);
        field("delivery", self.delivery);
        field("accepted", self.accepted);
        field("notes", self.notes);
    }
};

}  // namespace brivel

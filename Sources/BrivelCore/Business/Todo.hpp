#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"

namespace brivel {

// One of the user's todos or personal schedule entries.
struct Todo {
    // The text values are the JSON form and what people see.
    enum class PersonalKind { meeting, trip, task };
    static constexpr RawValues<PersonalKind, 3> personalKindTexts{
        "PersonalKind", {{PersonalKind::meeting, "会议"}, {PersonalKind::trip, "行程"}, {PersonalKind::task, "待办"}}};
    friend constexpr const auto& rawValues(PersonalKind) { return personalKindTexts; }

    // The outcome of one model run: under way (neither result nor failure), finished or failed.
    struct Preparation {
        ModelChoice model;
        std::optional<std::string> result;
        std::optional<std::string> failure;

        Preparation() = default;
        explicit Preparation(ModelChoice model) : model(std::move(model)) {}

        bool operator==(const Preparation&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("model", self.model);
            field("result", self.result);
            field("failure", self.failure);
        }
    };

    UUID id;
    Date created;
    std::string text;
    std::optional<Date> done;  // absent while open
    std::optional<Date> due;   // the start of the day it is due
    std::optional<PersonalKind> personalKind;
    std::optional<std::string> preparationRequest;  // the user's words on what to prepare
    std::optional<Preparation> preparation;
    std::optional<std::int64_t> durationMinutes;
    std::optional<std::int64_t> minute;   // start as the minute of the day, 0 = midnight
    std::optional<UUID> routine;          // the routine that made it, in the older form
    std::optional<std::string> file;

    Todo() = default;
    // A given due moment is kept as the start of its day in the current calendar.
    Todo(std::string text, Date created, std::optional<Date> due = std::nullopt);

    // Whether `due` falls on the day of `date`; done or not does not matter.
    bool isDue(Date date, const Calendar& calendar) const;

    // "未定时间", "09:30", "09:30–11:00" or "23:00–次日 01:00".
    std::string timeLabel() const;

    // Whether `first` goes before `second`: by due date (none comes last), then by start minute
    // (none comes last). Ties are unordered, so a stable sort keeps them in place.
    static bool earlier(const Todo& first, const Todo& second);

    bool operator==(const Todo&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("created", self.created);
        field("text", self.text);
        field("done", self.done);
        field("due", self.due);
        field("personalKind", self.personalKind);
        field("preparationRequest", self.preparationRequest);
        field("preparation", self.preparation);
        field("durationMinutes", self.durationMinutes);
        field("minute", self.minute);
        field("routine", self.routine);
        field("file", self.file);
    }
};

}  // namespace brivel

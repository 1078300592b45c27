#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Foundation/Calendar.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// One exchange between the user and the secretary: the message with its files and references, and
// what the secretary produced for it.
struct SecretaryTurn {
    // Work the secretary proposes to hand to one employee; only the user sends it.
    struct Handoff {
        std::string employeeID;
        std::string instruction;
        bool operator==(const Handoff&) const = default;

        template <class Self, class Field>
        static void fields(Self& self, Field&& field) {
            field("employeeID", self.employeeID);
            field("instruction", self.instruction);
        }
    };

    UUID id;
    Date created;
    std::string message;
    bool web = true;  // the agent may search the public web for this turn
    std::optional<std::vector<ChatAttachment>> attachments;
    std::optional<std::vector<ConversationReference>> references;
    std::optional<std::vector<std::string>> activity;  // progress lines shown with the reply
    Todo::Preparation response;
    std::optional<Todo> proposal;
    std::optional<std::string> sourceTime;
    std::optional<UUID> saved;
    std::optional<Date> agendaDay;
    std::optional<Handoff> handoff;

    SecretaryTurn() = default;  // for decoding
    // A new turn; empty lists are stored as absent, and a Cursor model may not search the web.
    SecretaryTurn(std::string message, ModelChoice model, std::vector<ChatAttachment> attachments,
                  std::vector<ConversationReference> references, Date now);

    // Prepares the turn to be answered again by another model.
    void retry(const ModelChoice& model);

    // --- The prompt and the answer (SecretaryTurn+Answer.cpp) ---

    // The private secretary prompt for this turn: the time and zone, the rules and the answer
    // contract, the roster of `candidates`, the last four earlier turns of `history` and the
    // look-up's evidence `workContext`, then the user's words.
    std::string prompt(const std::vector<SecretaryTurn>& history, const std::vector<Role>& candidates,
                       const Calendar& calendar, std::string_view workContext) const;
    // The prompt for a question put to the secretary in the employees' group chat.
    std::string groupPrompt(std::string_view workContext) const;

    // The answered copy of the turn: a plain reply, or the JSON answer's reply with a proposed
    // appointment, an agenda day and a hand-off to one of `candidates`. Throws ClientError
    // "秘书没有返回内容，请重试。" or "秘书回复不完整，未修改日程。请重试。"; the turn is unchanged then.
    SecretaryTurn answering(std::string_view answer, const std::vector<Role>& candidates,
                            const Calendar& calendar) const;

    // The answer trimmed, and read from inside a code fence that wraps it whole ("```json" and a
    // line break … "```"); a fence without a line break is kept.
    static std::string unfenced(std::string_view answer);

    // "yyyy-MM-dd HH:mm" read strictly in the zone; none unless it writes back the same.
    static std::optional<Date> instant(std::string_view date, std::string_view time, const TimeZone& zone);

    // 0 for "/summary today", -1 for "/summary yesterday" (any case, blanks around); else none.
    static std::optional<int> summaryDayOffset(std::string_view text);

    // --- What the history look-up reads (SecretaryHistory.cpp) ---

    // The period a review question asks about: this week, yesterday, the day before or today,
    // when the first 200 characters hold a review word; none otherwise.
    static std::optional<DateInterval> reviewInterval(std::string_view message, Date created = Date::now(),
                                                      const Calendar& calendar = Calendar::current());
    std::optional<DateInterval> reviewInterval(const Calendar& calendar) const {
        return reviewInterval(message, created, calendar);
    }
    // Whether the turn carries references or asks about earlier work.
    bool needsHistory() const;

    bool operator==(const SecretaryTurn&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("created", self.created);
        field("message", self.message);
        field("web", self.web);
        field("attachments", self.attachments);
        field("references", self.references);
        field("activity", self.activity);
        field("response", self.response);
        field("proposal", self.proposal);
        field("sourceTime", self.sourceTime);
        field("saved", self.saved);
        field("agendaDay", self.agendaDay);
        field("handoff", self.handoff);
    }
};

}  // namespace brivel

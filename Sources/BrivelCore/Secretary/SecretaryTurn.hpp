#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Business/Todo.hpp"
#include "BrivelCore/Dispatch/ChatAttachment.hpp"
#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Memory/ConversationReference.hpp"
#include "BrivelCore/Tools/ModelChoice.hpp"

namespace brivel {

// One exchange between the user and the secretary: the message with its files and references, and
// what the secretary produced for it.
struct SecretaryTurn {
    // Work the secretary proposes to hand to one employee; only the user sends it.
    struct Handoff {
        std::string employeeID;
        std::string instruction;
        bool operator==(const Handoff&) const = default;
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

    // A new turn; empty lists are stored as absent, and a Cursor model may not search the web.
    SecretaryTurn(std::string message, ModelChoice model, std::vector<ChatAttachment> attachments,
                  std::vector<ConversationReference> references, Date now);

    // Prepares the turn to be answered again by another model.
    void retry(const ModelChoice& model);

    bool operator==(const SecretaryTurn&) const = default;
};

}  // namespace brivel

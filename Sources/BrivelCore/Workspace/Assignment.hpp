#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/BranchHistory.hpp"
#include "BrivelCore/Workspace/ChatAttachment.hpp"
#include "BrivelCore/Workspace/ConversationBranch.hpp"
#include "BrivelCore/Workspace/ConversationReference.hpp"
#include "BrivelCore/Workspace/ModelChoice.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/SearchHit.hpp"
#include "BrivelCore/Workspace/Transfer.hpp"

namespace brivel {

// A work order: one piece of work handed to one employee, with everything its run needs besides
// the text. Two orders are equal when all their fields are (roles by identifier).
struct Assignment {
    Role role;
    std::optional<ModelChoice> modelChoice;  // when present it decides the run's engine
    std::optional<ConversationBranch> branch;
    std::optional<BranchHistory> branchHistory;
    std::optional<std::vector<Transfer>> transfers;
    std::string instruction;
    std::optional<std::vector<ChatAttachment>> attachments;
    std::optional<std::vector<ConversationReference>> references;
    std::optional<std::vector<SearchHit>> material;
    std::optional<std::string> context;  // background text besides the task
    std::optional<bool> web;             // the run may do public web research
    std::optional<bool> readOnly;        // the run must not change the project folder
    std::optional<std::vector<std::int64_t>> skipped;  // memory items to leave out of the brief

    Assignment() = default;
    // Empty attachment and reference lists are stored as absent.
    Assignment(Role role, std::string instruction, std::vector<ChatAttachment> attachments = {},
               std::vector<ConversationReference> references = {});

    // The same order with `text` added to its background: after the old context and a blank line,
    // or as the whole context.
    Assignment adding(std::string_view text) const;

    // What the HR member is told to do with the staff-transfer orders it carries, in place of its
    // capability section; absent for an order without transfers.
    std::optional<std::string> transferGuide() const;

    bool operator==(const Assignment&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("role", self.role);
        field("modelChoice", self.modelChoice);
        field("branch", self.branch);
        field("branchHistory", self.branchHistory);
        field("transfers", self.transfers);
        field("instruction", self.instruction);
        field("attachments", self.attachments);
        field("references", self.references);
        field("material", self.material);
        field("context", self.context);
        field("web", self.web);
        field("readOnly", self.readOnly);
        field("skipped", self.skipped);
    }
};

}  // namespace brivel

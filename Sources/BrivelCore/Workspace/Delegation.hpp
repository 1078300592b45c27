#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A lead's hand-out of parts of its task to its subordinates, read from the "brivel-delegate"
// block that ends its reply: at most one item per member, at most five. Reading and answering
// the block is Dispatch's (Dispatch/Delegation+Reply.cpp); the lead's prompt section, which the
// task prompt shows, is Delegation.cpp.
struct Delegation {
    struct Item {
        Role member;
        std::string task;  // 4 to 4000 characters

        bool operator==(const Item&) const = default;
    };
    // One subordinate's result for the lead; none when it did not finish.
    struct Report {
        Role member;
        std::optional<std::string> text;
    };

    std::vector<Item> items;

    static constexpr std::size_t itemLimit = 5;
    static constexpr std::size_t taskMinimum = 4;
    static constexpr std::size_t taskLimit = 4000;
    // Rounds of delegation one task may use.
    static constexpr int rounds = 2;

    // The block at the reply's end (or just before a final memory block), its names matched
    // against `team` by title, else by short name. None without a block or a usable line.
    static std::optional<Delegation> fromReply(std::string_view reply, const std::vector<Role>& team);
    // The prompt section of a lead; `team` is not empty.
    static std::string instruction(const std::vector<Role>& team);
    // The text shown instead of a reply that asks for another round past the limit.
    static std::string closing(std::string_view reply);
    // The background of a delegated task.
    static std::string background(const Role& lead, std::string_view task);
    // The subordinates' results as one text for the lead; `last` when no round is left.
    static std::string report(const std::vector<Report>& reports, bool last);

    bool operator==(const Delegation&) const = default;
};

}  // namespace brivel

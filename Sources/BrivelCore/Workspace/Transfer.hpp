#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Workspace/Role.hpp"

namespace brivel {

// A staff-transfer order recognised in an instruction to the HR employee: rename one employee.
struct Transfer {
    std::string id;        // the employee to move (its role identifier)
    std::string original;  // its display name when the order was given
    std::string title;     // the new display name

    // The orders of a message that is nothing but staff-transfer orders ("把小王调为产品经理，
    // 小李改成销售"), one per piece between "、", "，", ",", "；", ";" and line feeds, in message
    // order; none when any piece is something else, asks a question, names no single member of
    // `roster` (all members, in roster order) or names a member twice.
    static std::optional<std::vector<Transfer>> orders(std::string_view message, const std::vector<Role>& roster);

    // The new profile of one moved employee, as the HR member writes it in a "brivel-transfer"
    // block (a JSON array of cards, one per order).
    struct Card {
        std::string original;  // the full old display name
        Department unit = Department::other;
        std::string job;
        std::vector<std::string> keywords;
        std::string handbook;
    };

    bool operator==(const Transfer&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("original", self.original);
        field("title", self.title);
    }
};

// Every key required; others ignored.
void fromJson(const Json& json, Transfer::Card& card);

}  // namespace brivel

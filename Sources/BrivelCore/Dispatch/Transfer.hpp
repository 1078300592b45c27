#pragma once

#include <string>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// A staff-transfer order recognised in an instruction to the HR employee: rename one employee.
struct Transfer {
    std::string id;        // the employee to move (its role identifier)
    std::string original;  // its display name when the order was given
    std::string title;     // the new display name

    bool operator==(const Transfer&) const = default;
};

// {"id", "original", "title"}, all required.
Json toJson(const Transfer& transfer);
void fromJson(const Json& json, Transfer& transfer);

}  // namespace brivel

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"

namespace brivel {

// A question that a member puts to the user. Stored column by column, it has no JSON form.
struct Decision {
    enum class Status { open, answered, dismissed };

    UUID id;
    std::string employeeID;  // the asking member's role identifier
    std::string employee;    // its display name when asking
    std::string project;     // its project folder when asking
    std::string question;    // for proposals the whole proposal text
    std::vector<std::string> options;
    Date created;
    Status status = Status::open;
    std::optional<std::string> answer;

    bool operator==(const Decision&) const = default;
};

// The words that put a member's question to the user at the end of its report; the agenda and
// the initiatives find the question by them.
inline constexpr std::string_view decisionAsked = "**等你决定：** ";

inline constexpr RawValues<Decision::Status, 3> decisionStatusRawValues("Status", {
    {Decision::Status::open, "open"},
    {Decision::Status::answered, "answered"},
    {Decision::Status::dismissed, "dismissed"},
});

inline std::string_view rawValue(Decision::Status status) { return decisionStatusRawValues.rawValue(status); }

}  // namespace brivel

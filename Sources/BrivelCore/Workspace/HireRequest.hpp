#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Workspace/Department.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"
#include "BrivelCore/Workspace/Engine.hpp"

namespace brivel {

// A new member proposed in a "brivel-hire" block. It lives only as the question text of a
// decision, so `fromQuestion` must read back exactly what `question()` wrote.
struct HireRequest {
    std::string name;
    std::optional<Department> unit;  // absent: recognised automatically
    std::string job;
    std::vector<std::string> words;
    std::int64_t avatar = 0;  // 0 to 18
    Engine engine = Engine::codex;
    std::optional<Engine> backup;
    EmployeeAccess access = EmployeeAccess::readOnly;
    std::optional<std::string> lead;  // display name of the member's lead
    std::string handbook;

    // Characters of a handbook, the same limit the roster rules apply.
    static constexpr std::size_t handbookLimit = 6000;

    // Reads a block body; nothing unless it gives a name, a duty text and a handbook.
    static std::optional<HireRequest> fromBlock(std::string_view block);
    // The proposal a decision's question stands for, or nothing when the text is not one that
    // `question()` wrote.
    static std::optional<HireRequest> fromQuestion(std::string_view question);

    // The full proposal text shown to the user and stored as the decision's question.
    std::string question() const;
    // "「name」的档案已备好，确认后上岗".
    std::string notice() const;

    // The hiring form for the proposal, working in `directory`, for the user to check and edit.
    EmployeeForm form(const std::string& directory) const;

    // The avatar's label: a character's name for 12 to 18, "机器人" + (index + 1) otherwise.
    static std::string label(std::int64_t avatar);
    // The character labels (12 to 18) followed by 机器人1 to 机器人12.
    static const std::vector<std::string>& avatarNames();

    bool operator==(const HireRequest&) const = default;
};

}  // namespace brivel

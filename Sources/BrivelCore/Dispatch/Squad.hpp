#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// Read-only assistant agents an employee asks for in the "brivel-squad" block that ends its
// reply: at most three, with distinct names.
struct Squad {
    struct Helper {
        std::string name;  // 1 to 20 characters
        std::string task;  // 4 to 2000 characters

        bool operator==(const Helper&) const = default;
    };
    // One assistant's answer; none when it did not answer.
    struct Result {
        Helper helper;
        std::optional<std::string> text;
    };

    std::vector<Helper> helpers;

    static constexpr std::size_t limit = 3;
    static constexpr std::size_t nameLimit = 20;
    static constexpr std::size_t taskMinimum = 4;
    static constexpr std::size_t taskLimit = 2000;

    // The offer that a run with the lead flag gets in its prompt; built once.
    static const std::string& instruction();
    // The block at the reply's end (or just before a final memory block). None without a block
    // or a usable line.
    static std::optional<Squad> fromReply(std::string_view reply);
    // The task text of one assistant agent, given the employee's own task.
    static std::string instruction(const Helper& assistant, std::string_view leadTask);
    // The assistants' answers as one text for the employee.
    static std::string report(const std::vector<Result>& results);

    bool operator==(const Squad&) const = default;
};

}  // namespace brivel

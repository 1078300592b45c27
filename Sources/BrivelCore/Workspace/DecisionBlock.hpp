#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// The "brivel-ask" block: how an employee puts one question to the user, and how its body reads.
namespace DecisionBlock {

// A question for the user with its offered answers (possibly none).
struct Question {
    std::string question;
    std::vector<std::string> options;

    bool operator==(const Question&) const = default;
};

inline constexpr std::size_t questionLimit = 500;  // characters
inline constexpr std::size_t optionLimit = 200;    // characters
inline constexpr std::size_t optionCount = 4;

// The prompt paragraph that teaches the block; it goes under the heading "\n\n【需要用户决定时】\n".
const std::string& instruction();

// Reads a block body: the first "问题" line is the question, lines whose key begins with "选项"
// are options. Nothing when the body holds no question.
std::optional<Question> parse(std::string_view body);

}  // namespace DecisionBlock

}  // namespace brivel

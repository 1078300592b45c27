#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/Capability.hpp"

namespace brivel {

// A work method an employee proposes in a "brivel-skill" block. Only the user's approval turns
// it into a stored module; until then its one stored form is its question text. Its code is
// History/CapabilityRequest+Blocks.cpp, beside the secret finder it checks with.
struct CapabilityRequest {
    std::string name;                          // 2 to 20 characters
    std::string duty;                          // 1 to 12 characters
    std::string purpose;                       // 1 to 200 characters
    std::vector<Capability::Effect> effects;   // internal effects only, in case order
    std::vector<std::string> triggers;         // 1 to 12, each 2 to 20 characters
    std::vector<std::string> needs;            // at most 8, each at most 100 characters
    std::optional<std::string> example;        // at most 200 characters, holding a trigger
    std::string guide;                         // 1 to Capability::guideLimit UTF-8 bytes

    // Reads and checks a block body; throws ClientError with the first failed check's sentence.
    static CapabilityRequest fromBlock(std::string_view block);
    // The request a question text stands for; nothing when the text is not one that
    // `question()` wrote (also after a change of one character).
    static std::optional<CapabilityRequest> fromQuestion(std::string_view question);
    // Reads an exported capability file (a question text, not necessarily exact); throws
    // ClientError.
    static CapabilityRequest reading(std::string_view text);
    // Whether a user's message asks for a new or better capability.
    static bool asked(std::string_view message);

    // The approval question, also the export form: its head line, then `block()`.
    std::string question() const;
    // The labelled lines of a block body that `fromBlock` reads back as this request.
    std::string block() const;
    // "「name」能力已写好，同意后<duty>岗位就能用".
    std::string notice() const;

    bool operator==(const CapabilityRequest&) const = default;
};

}  // namespace brivel

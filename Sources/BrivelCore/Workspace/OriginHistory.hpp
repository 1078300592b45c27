#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Workspace/HistoryMessage.hpp"

namespace brivel {

// The newer part of the user's Codex origin thread, handed over to a member who works on another
// engine. Its code is Runner/OriginHistory+Make.cpp, beside the Codex logs it reads.
struct OriginHistory {
    static constexpr std::size_t byteBudget = 60'000;     // message texts after the newest turn
    static constexpr std::size_t characterLimit = 12'000;  // per message text

    std::string through;                   // the newest completed turn taken in
    std::vector<HistoryMessage> messages;  // oldest first, final answers only, secrets masked
    bool complete = false;                 // nothing between the checkpoint (or the start) is missing

    // From turn records newest first: walks back to `checkpoint` (which makes it complete), taking
    // completed turns while their texts fit the byte budget; the newest completed turn always
    // fits. `reachedStart` says whether the turns reach back to the thread's start. Texts are
    // masked with SessionCatalog::clean and cut at 12,000 characters with "……（此处有节选）".
    // None when no message was taken. Throws what HistoryPage::make throws.
    static std::optional<OriginHistory> make(const std::vector<JsonObject>& newestFirst,
                                             const std::optional<std::string>& checkpoint, bool reachedStart);

    bool operator==(const OriginHistory&) const = default;
};

}  // namespace brivel

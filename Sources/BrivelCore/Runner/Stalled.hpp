#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "BrivelCore/Runner/Engine.hpp"

namespace brivel {

class AgentAdapter;

// A time limit of an agent run passed; the text says which and, for a streaming tool, what the
// tool itself last reported as failing.
class Stalled : public std::runtime_error {
public:
    Stalled(Engine engine, std::string errorDescription)
        : std::runtime_error(errorDescription), engine(engine), errorDescription(std::move(errorDescription)) {}

    // `message` followed, when the adapter streams and its failure text of `events` has a last
    // non-empty line, by "（", the engine's name, "：", that line's first 160 characters and "）".
    // The line comes from the tool's own output, so its secrets are masked like every shown text.
    static Stalled composed(const AgentAdapter& adapter, std::string_view message, std::string_view events);

    Engine engine;
    std::optional<std::string> errorDescription;
};

}  // namespace brivel

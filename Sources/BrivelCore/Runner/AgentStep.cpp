#include "BrivelCore/Runner/AgentStep.hpp"

#include <array>
#include <utility>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"

namespace brivel {

namespace {

AgentStep::Kind toolKind(std::string_view name) {
    const std::string lower = Text::lowercased(name);
    const auto has = [&lower](std::string_view part) { return lower.find(part) != std::string::npos; };
    // The first matching rule decides: a "todo" list tool that writes is still a tool.
    static constexpr std::array<std::pair<std::string_view, AgentStep::Kind>, 12> rules = {{
        {"todo", AgentStep::Kind::tool},
        {"shell", AgentStep::Kind::run},
        {"bash", AgentStep::Kind::run},
        {"terminal", AgentStep::Kind::run},
        {"grep", AgentStep::Kind::search},
        {"glob", AgentStep::Kind::search},
        {"search", AgentStep::Kind::search},
        {"edit", AgentStep::Kind::edit},
        {"write", AgentStep::Kind::edit},
        {"delete", AgentStep::Kind::edit},
        {"replace", AgentStep::Kind::edit},
        {"read", AgentStep::Kind::read},
    }};
    for (const auto& [part, kind] : rules) {
        if (has(part)) return kind;
    }
    return lower == "ls" ? AgentStep::Kind::read : AgentStep::Kind::tool;
}

void removeAll(std::string& text, std::string_view part) {
    if (part.empty()) return;
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(part, from)) != std::string::npos; from = at + part.size()) {
        result.append(text, from, at - from);
    }
    if (from == 0) return;
    result.append(text, from);
    text = std::move(result);
}

// The pieces between runs of white space and line breaks, joined by single spaces.
std::string collapsedWhitespace(std::string_view text) {
    bool plain = true;  // ASCII without control characters: no decoding needed
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80 || static_cast<unsigned char>(c) < 0x20) plain = false;
    }
    std::string result;
    result.reserve(text.size());
    bool pendingSpace = false;
    if (plain) {
        for (const char c : text) {
            if (c == ' ') {
                pendingSpace = !result.empty();
                continue;
            }
            if (pendingSpace) result.push_back(' ');
            pendingSpace = false;
            result.push_back(c);
        }
        return result;
    }
    for (const char32_t c : Text::codePoints(text)) {
        if (Text::isWhitespaceOrLineBreak(c)) {
            pendingSpace = !result.empty();
            continue;
        }
        if (pendingSpace) result.push_back(' ');
        pendingSpace = false;
        result += Text::utf8(c);
    }
    return result;
}

}  // namespace

AgentStep AgentStep::tool(std::string_view name, const JsonObject& input) {
    const Kind kind = toolKind(name);
    std::string_view detail;
    for (const std::string_view key :
         {"command", "pattern", "globPattern", "glob_pattern", "query", "file_path", "path", "url", "toolName", "name"}) {
        const Json* value = input.find(key);
        if (value != nullptr && value->isString() && !value->stringValue().empty()) {
            detail = value->stringValue();
            break;
        }
    }
    if (kind == Kind::tool) {
        return AgentStep(kind, detail.empty() ? std::string(name) : std::string(name) + " " + std::string(detail));
    }
    return AgentStep(kind, std::string(detail.empty() ? name : detail));
}

std::optional<AgentStep> AgentStep::shown(std::string_view directory) const {
    std::string shownText = text;
    removeAll(shownText, std::string(directory) + "/");
    if (kind == Kind::say) removeAll(shownText, "**");
    shownText = collapsedWhitespace(SessionCatalog::clean(shownText));
    if (shownText.empty()) return std::nullopt;
    return AgentStep(kind, Text::truncated(shownText, 240, "…"));
}

}  // namespace brivel

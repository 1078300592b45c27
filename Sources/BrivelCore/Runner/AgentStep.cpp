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

// The code point of the UTF-8 sequence at `at` and its length; an ill-formed byte reads as itself
// with length 1, which no white space test accepts.
std::pair<char32_t, std::size_t> decoded(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length == 1 || at + length > text.size()) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (byte(at + i) & 0x3F);
    }
    return {c, length};
}

// The pieces between runs of white space and line breaks, joined by single spaces. Pieces are
// copied whole; only bytes outside ASCII need decoding to be told apart from white space.
std::string collapsedWhitespace(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t pieceStart = 0;
    const auto endPiece = [&](std::size_t end) {
        if (end > pieceStart) {
            if (!result.empty()) result.push_back(' ');
            result.append(text.substr(pieceStart, end - pieceStart));
        }
    };
    for (std::size_t at = 0; at < text.size();) {
        const auto byte = static_cast<unsigned char>(text[at]);
        std::size_t length = 1;
        bool blank = false;
        if (byte < 0x80) {
            blank = byte == ' ' || (byte >= '\t' && byte <= '\r');
        } else {
            const auto [c, size] = decoded(text, at);
            length = size;
            blank = Text::isWhitespaceOrLineBreak(c);
        }
        if (blank) {
            endPiece(at);
            pieceStart = at + length;
        }
        at += length;
    }
    endPiece(text.size());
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
    static constexpr std::size_t shownCharacters = 240;
    std::string shownText = text;
    removeAll(shownText, std::string(directory) + "/");
    if (kind == Kind::say) removeAll(shownText, "**");

    // Masking costs far more than the rest, and only the first 240 characters are shown: a long
    // text is masked in a prefix that ends at white space well past them. Nothing after the cut
    // can show, and a secret before it is masked whole; the whole text is masked only when the
    // masked prefix is too short to fill the step.
    static constexpr std::size_t prefixBytes = 1024;
    if (shownText.size() > prefixBytes) {
        const std::size_t cut = shownText.find_first_of(" \t\n", prefixBytes);
        if (cut != std::string::npos) {
            std::string prefix = collapsedWhitespace(SessionCatalog::clean(std::string_view(shownText).substr(0, cut)));
            if (Text::characterCount(prefix) > shownCharacters) {
                return AgentStep(kind, Text::truncated(prefix, shownCharacters, "…"));
            }
        }
    }
    shownText = collapsedWhitespace(SessionCatalog::clean(shownText));
    if (shownText.empty()) return std::nullopt;
    // No more bytes than characters to show: nothing to cut.
    if (shownText.size() <= shownCharacters) return AgentStep(kind, std::move(shownText));
    return AgentStep(kind, Text::truncated(shownText, shownCharacters, "…"));
}

}  // namespace brivel

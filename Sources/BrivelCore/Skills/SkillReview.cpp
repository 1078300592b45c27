/*
 * Turns text into the values a review works with and back into the marks it leaves. A method's
 * guide is split into lines, each line that parses becomes a Source, and the source's key then
 * names it in texts, records and purposes. The decoders for the agent's answers demand every key,
 * and the routine at the end sets up the weekly review for one member.
 */
#include "BrivelCore/Skills/SkillReview.hpp"

#include <vector>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/Crypto.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace SkillReview {

std::optional<Source> Source::reading(std::string_view line) {
    // At least one folder must stand between main and SKILL.md, so "o/r/main/pdf/SKILL.md" matches
    // and "o/r/main/SKILL.md" does not. The allowed characters leave out colons, question marks
    // and spaces, and the whole field has to match.
    static const Regex path(R"([\w.-]+/[\w.-]+/main/[\w./-]+/SKILL\.md)");
    const std::vector<std::string_view> fields = Text::pieces(line, '|');
    if (fields.size() != 4) return std::nullopt;
    try {
        if (!path.matchesEntirely(fields[3])) return std::nullopt;
    } catch (const RegexSearchError&) {
        return std::nullopt;  // a search that could not finish counts as no match
    }
    return Source{std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3])};
}

std::vector<std::string> feedLines(std::string_view text) {
    const std::vector<std::string_view> lines = Text::pieces(text, '\n');
    return {lines.begin(), lines.end()};
}

std::vector<Source> sources(const Capability& method) {
    std::vector<Source> found;
    for (const std::string& line : feedLines(method.guide)) {
        if (auto source = Source::reading(line)) found.push_back(std::move(*source));
    }
    return found;
}

std::string digest(std::string_view text) {
    const Crypto::SHA256Digest hash = Crypto::sha256(text);
    return Crypto::hexadecimal(std::span<const std::uint8_t>(hash.data(), 10));
}

void fromJson(const Json& json, Proposal& proposal) {
    const JsonObjectDecoder decoder(json);
    decoder.required("name", proposal.name);
    decoder.required("purpose", proposal.purpose);
    decoder.required("guide", proposal.guide);
    decoder.required("triggers", proposal.triggers);
    decoder.required("cases", proposal.cases);
}

void fromJson(const Json& json, Grade& grade) {
    const JsonObjectDecoder decoder(json);
    decoder.required("a", grade.a);
    decoder.required("b", grade.b);
    decoder.required("reason", grade.reason);
}

std::string distilledMarker(std::string_view key) { return "（参考 " + std::string(key) + " · "; }

// The last piece is the file name, so the one before it is the key: "o/r/main/skills/pdf/SKILL.md"
// gives "pdf". Sources in different repositories can therefore share a key.
std::string Source::key() const {
    std::vector<std::string_view> folders = Text::pieces(path, '/');
    if (!folders.empty()) folders.pop_back();
    return folders.empty() ? path : std::string(folders.back());
}

}  // namespace SkillReview

Routine Routine::skillWatch(const Role& member) {
    Routine routine;
    routine.title = "岗位技能周评";
    routine.task = "跟踪技能，按在岗岗位轮换，检查更新，每次评测一项可复用的方法。";
    routine.member = member.rawValue;
    routine.at = 540;
    routine.days = {2};
    routine.web = true;
    // Derived from the title, which must already be set.
    routine.folder = shelf(routine.title);
    return routine;
}

}  // namespace brivel

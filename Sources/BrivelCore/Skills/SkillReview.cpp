#include "BrivelCore/Skills/SkillReview.hpp"

#include <vector>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Routines/Routine.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel {

namespace {

std::vector<std::string> pieces(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t at = std::min(text.find(separator, from), text.size());
        if (at > from) parts.emplace_back(text.substr(from, at - from));
        from = at + 1;
    }
    return parts;
}

}  // namespace

namespace SkillReview {

std::optional<Source> Source::reading(std::string_view line) {
    static const Regex path(R"([\w.-]+/[\w.-]+/main/[\w./-]+/SKILL\.md)");
    std::vector<std::string> fields = pieces(line, '|');
    if (fields.size() != 4) return std::nullopt;
    try {
        if (!path.matchesEntirely(fields[3])) return std::nullopt;
    } catch (const RegexSearchError&) {
        return std::nullopt;  // a search that could not finish counts as no match
    }
    return Source{std::move(fields[0]), std::move(fields[1]), std::move(fields[2]), std::move(fields[3])};
}

std::string Source::key() const {
    std::vector<std::string> folders = pieces(path, '/');
    if (!folders.empty()) folders.pop_back();
    return folders.empty() ? path : folders.back();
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
    routine.folder = shelf(routine.title);
    return routine;
}

}  // namespace brivel

#include <algorithm>
#include <array>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"

namespace brivel {

namespace {

// A task that is nothing but one of these carries on the conversation.
constexpr std::array<std::string_view, 14> followUpWords = {
    "继续", "继续吧", "再来", "再说", "具体点", "展开说", "详细点", "还有呢", "这个呢", "然后呢", "接着做", "再试试", "怎么样了", "上面那个呢",
};

bool listed(const std::vector<Role>& roles, const Role& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

std::size_t shared(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::size_t count = 0;
    for (const std::string& term : a) count += b.contains(term) ? 1 : 0;
    return count;
}

// The members with the best score, in the given order; none when the best is below 1.
template <typename Score>
std::vector<Role> best(const std::vector<Role>& members, Score score) {
    std::vector<std::size_t> scores;
    scores.reserve(members.size());
    for (const Role& member : members) scores.push_back(score(member));
    const std::size_t top = scores.empty() ? 0 : *std::max_element(scores.begin(), scores.end());
    if (top < 1) return {};
    std::vector<Role> result;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (scores[i] == top) result.push_back(members[i]);
    }
    return result;
}

}  // namespace

std::optional<Role> SecretaryRouter::available() const {
    if (previous_ && !cached_.contains(*previous_)) return previous_;
    return std::nullopt;
}

SecretaryRouter::Finding SecretaryRouter::recipient(std::string_view text) const {
    if (auto member = addressed(text)) return {Finding::One{*member}};

    const std::optional<Role> previous = available();
    const std::string bare = Text::trimming(text, Text::isPunctuation);
    if (previous && std::find(followUpWords.begin(), followUpWords.end(), bare) != followUpWords.end()) {
        return {Finding::One{*previous}};
    }

    const std::vector<Role> evidence = this->evidence(text);
    std::vector<Role> owners = present(evidence);
    if (auto sentence = vacancy(text, evidence)) return {Finding::Unclear{std::move(*sentence)}};

    // Openers carry the conversation on with `previous`. 你 names it as the one to act, so it holds
    // even where keywords or other names point elsewhere (你们 is the whole team, not it); the
    // other openers hold only while the text names no other member. 那 followed by a measure
    // word or 就 (那个, 那份, 那就) is an ordinary sentence start.
    static const Regex you("^(?:那|请)?你(?=[^们]|\\z)");
    static const Regex opener(
        "^(?:那(?=[^个份张篇些条件次天边里位本段批项种套封页版句就你]|\\z)|是的|不行|不对|我觉得|继续(?=[^看]|\\z)|执行)");
    if (previous && text.find("帮我") == std::string_view::npos &&
        (you.contains(text) || (opener.contains(text) && !namesOther(text, owners, *previous)))) {
        return {Finding::One{*previous}};
    }

    if (owners.empty()) {
        const std::set<std::string> request = TermSet::of(text);
        std::vector<Role> candidates;
        if (!request.empty()) {
            candidates = byResponsibility(roster_, request);
            if (candidates.empty()) candidates = experienced(roster_, request);
        }
        owners = present(chain(candidates));
        if (previous && (owners.empty() || listed(owners, *previous) || shared(recent_, request) >= 2)) {
            return {Finding::One{*previous}};
        }
        // A long request that matches its best member's family only loosely is the user's to place.
        if (!owners.empty() && request.size() >= 12) {
            std::size_t top = 0;
            const std::vector<Role> members = family({owners.front()});
            for (const Role& member : members) top = std::max(top, shared(TermSet::of(member.responsibility), request));
            if (members.empty() || top < 3) {
                if (previous) owners.push_back(*previous);
                return {Finding::Choose{std::move(owners)}};
            }
        }
    }

    if (owners.size() > 1) {
        if (previous && listed(owners, *previous)) return {Finding::One{*previous}};
        const std::set<std::string> request = TermSet::of(text);
        if (auto narrowed = chain(byResponsibility(family(owners), request)); !narrowed.empty()) owners = std::move(narrowed);
        if (owners.size() > 1) {
            if (auto narrowed = chain(experienced(family(owners), request)); !narrowed.empty()) owners = std::move(narrowed);
        }
    }

    if (owners.size() == 1) return {Finding::One{owners.front()}};
    return {Finding::Choose{std::move(owners)}};
}

std::vector<Role> SecretaryRouter::byResponsibility(const std::vector<Role>& members, const std::set<std::string>& request) {
    return best(members, [&](const Role& member) { return shared(TermSet::of(member.responsibility), request); });
}

std::vector<Role> SecretaryRouter::experienced(const std::vector<Role>& members, const std::set<std::string>& request) const {
    return best(members, [&](const Role& member) {
        std::size_t top = 0;
        if (const auto done = completed_.find(member); done != completed_.end()) {
            for (const auto& topics : done->second) top = std::max(top, shared(topics, request));
        }
        return top;
    });
}

std::string SecretaryRouter::choice(const std::vector<Role>& roles) {
    constexpr std::string_view ask = "，请选一位，或用 @ 指定员工。";
    if (roles.empty()) return "暂未确定收件人" + std::string(ask);
    std::string sentence = "可能涉及 ";
    for (std::size_t i = 0; i < roles.size(); ++i) {
        if (i > 0) sentence += "、";
        sentence += roles[i].title;
    }
    return sentence + std::string(ask);
}

}  // namespace brivel

/*
 * Finds the roster members a request points to by matching its text against their names, keywords,
 * duties and departments. The constructor builds one profile per roster entry, and the other
 * methods read `roster_` and `profiles_` side by side by index. `evidence` walks a ladder of rules
 * in which the first one to return decides, and several of them credit a member's hits to the lead
 * through `owner` and `chain`. When it finds nobody, `vacancy` turns some of those cases into a
 * message for the user.
 */
#include <algorithm>
#include <array>
#include <utility>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Secretary/CallNames.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Skills/Learners.hpp"

namespace brivel {

namespace {

// Sought as plain, case-sensitive substrings.
constexpr std::array<std::string_view, 11> transferPhrases = {
    "调岗", "转岗", "换岗", "改岗", "调职", "升职", "降职", "调整岗位", "岗位调整", "换岗位", "改岗位",
};

// Sought with the keyword rule.
constexpr std::array<std::string_view, 10> recruitingWords = {
    "招聘", "招人", "岗位", "职位", "求职", "简历", "面试", "猎头", "候选人", "JD",
};
// Looked for in a member's own description, not in the request, and only for members without a
// unit.
constexpr std::array<std::string_view, 8> hrWords = {
    "HR", "人力资源", "人事", "招聘", "招人", "猎头", "人才招聘", "简历筛选",
};

// Plain substrings of a member's responsibility, which then name the member.
constexpr std::array<std::string_view, 14> dutyWords = {
    "财务", "会计", "采购", "供应商", "销售", "客户", "市场", "产品", "技术", "研发", "数据", "算法", "人事", "招聘",
};

// The words join the names of each member of the department, so "研发" in a request makes
// `explicitRoles` find all of engineering. `other` adds none.
std::vector<std::string_view> departmentWords(Department department) {
    switch (department) {
        case Department::hr: return {"HR", "人事", "招聘"};
        case Department::engineering: return {"研发", "技术", "开发", "工程", "架构", "算法", "数据"};
        case Department::marketing: return {"市场", "营销", "宣发"};
        case Department::other: break;
    }
    return {};
}

struct Everyday {
    std::string_view duty;
    std::vector<std::string_view> words;
};

// Words of everyday business that point to a duty when nothing else does.
const std::vector<Everyday>& everyday() {
    // The order of the rows does not matter: a text that touches two of them points to nobody.
    static const std::vector<Everyday> table = {
        {"销售", {"客户", "买家", "线索", "成交", "愿意付钱", "付费意愿"}},
        {"财务", {"利润", "账单", "记账", "报销", "开票", "发票"}},
        {"采购", {"供应商", "采购", "进货"}},
        {"产品", {"产品需求", "原型图", "产品规划", "竞品"}},
    };
    return table;
}

// What may come before the name a text opens with: 让, 请 and the like, then blanks.
constexpr std::array<std::string_view, 10> addressingPrefixes = {"让", "请", "叫", "找", "问", "问问", "麻烦", "给", "交给", "派给"};

}  // namespace

SecretaryRouter::SecretaryRouter(std::vector<Role> roster, std::optional<Role> previous, std::set<Role> cached,
                                 std::map<Role, std::vector<std::set<std::string>>> completed,
                                 std::vector<Capability> capabilities, std::map<Role, Role> leads,
                                 std::optional<Asking> asking, std::set<std::string> recent, const Role& secretary)
    : roster_(std::move(roster)),
      previous_(std::move(previous)),
      cached_(std::move(cached)),
      completed_(std::move(completed)),
      capabilities_(std::move(capabilities)),
      leads_(std::move(leads)),
      asking_(std::move(asking)),
      recent_(std::move(recent)),
      callNames_(secretary.callNames()) {
    // Reads `roster_` because the parameter has been moved from. The profiles must stay in roster
    // order, as a place in one list is used for the other.
    profiles_.reserve(roster_.size());
    for (const Role& member : roster_) {
        Profile profile{member.duty(), member.shortName(), member.department(), member.title + " " + member.responsibility, {}, {}};
        // The blank keeps the end of one keyword and the start of the next from forming a word
        // that neither contains.
        for (const std::string& keyword : member.keywords) profile.described += " " + keyword;

        profile.addressNames = routing::calledBy(member);

        // Kept apart from `addressNames`: those decide whether a member is being called or spoken
        // to, while these looser words count only in `explicitRoles`. Repeated words do no harm,
        // as one hit is enough.
        profile.names = {member.responsibility};
        profile.names.insert(profile.names.end(), member.keywords.begin(), member.keywords.end());
        for (std::string_view word : dutyWords) {
            if (member.responsibility.find(word) != std::string::npos) profile.names.emplace_back(word);
        }
        for (std::string_view word : departmentWords(profile.department)) profile.names.emplace_back(word);
        profiles_.push_back(std::move(profile));
    }
}

// Follows one step only, so the lead of a lead is not looked up. The result may refer to the
// argument itself and must not outlive a temporary passed in.
const Role& SecretaryRouter::owner(const Role& member) const {
    const auto lead = leads_.find(member);
    return lead == leads_.end() ? member : lead->second;
}

// Folds members into their leads and returns these in roster order, whatever the order of the
// input. Two members under one lead give that lead once; a lead who is not on the roster drops
// out.
std::vector<Role> SecretaryRouter::chain(const std::vector<Role>& roles) const {
    std::set<Role> owners;
    for (const Role& role : roles) owners.insert(owner(role));
    std::vector<Role> result;
    for (const Role& member : roster_) {
        if (owners.contains(member)) result.push_back(member);
    }
    return result;
}

std::vector<Role> SecretaryRouter::present(const std::vector<Role>& roles) const {
    std::vector<Role> result;
    for (const Role& role : roles) {
        if (!cached_.contains(role)) result.push_back(role);
    }
    // If every role is cached, the full list comes back, so a non-empty input never turns empty.
    return result.empty() ? roles : result;
}

// The reverse of `chain`: widens leads to everyone who answers to them. A member without a lead is
// its own owner, so the leads themselves are included.
std::vector<Role> SecretaryRouter::family(const std::vector<Role>& roles) const {
    const std::set<Role> owners(roles.begin(), roles.end());
    std::vector<Role> result;
    for (const Role& member : roster_) {
        if (owners.contains(owner(member))) result.push_back(member);
    }
    return result;
}

bool SecretaryRouter::calls(std::size_t place, std::string_view text) const {
    const auto& names = profile(place).addressNames;
    return std::any_of(names.begin(), names.end(), [&](const std::string& name) { return routing::namesAsWord(text, name); });
}

// With `alone` the name has to fill the rest of the text; otherwise what follows it must read as
// that member acting. If two members fit, none is returned.
std::optional<Role> SecretaryRouter::addressedBy(std::string_view text, bool alone) const {
    // Where the name may begin: at the start, or after one of the prefixes, blanks skipped.
    std::vector<std::size_t> starts;
    auto skipBlanks = [&](std::size_t at) {
        while (at < text.size()) {
            const char32_t c = routing::firstCodePoint(text.substr(at));
            if (!Text::isWhitespaceOrLineBreak(c)) break;
            // Advances by the encoded length, since a blank such as the full-width space takes
            // several bytes.
            at += Text::utf8(c).size();
        }
        return at;
    };
    starts.push_back(skipBlanks(0));
    for (std::string_view prefix : addressingPrefixes) {
        // More than one prefix can fit: "问问" also starts with "问", so both places are tried. A
        // start may equal the text's length, which leaves an empty rest to compare.
        if (text.starts_with(prefix)) starts.push_back(skipBlanks(prefix.size()));
    }
    const Role* found = nullptr;
    std::size_t count = 0;
    // Stops at the second hit, because the result is already ambiguous.
    for (std::size_t place = 0; place < roster_.size() && count < 2; ++place) {
        const bool named = std::any_of(starts.begin(), starts.end(), [&](std::size_t start) {
            return std::any_of(profile(place).addressNames.begin(), profile(place).addressNames.end(), [&](const std::string& name) {
                if (!routing::beginsWithName(text.substr(start), name)) return false;
                const std::size_t end = start + name.size();
                if (alone) return end == text.size();
                return routing::after(text, end, routing::lastCodePoint(name) < 0x80) == routing::After::acting;
            });
        });
        if (named) {
            found = &roster_[place];
            ++count;
        }
    }
    if (count == 1) return *found;
    return std::nullopt;
}

// An owner holds a member by being that member or its lead.
bool SecretaryRouter::holds(const std::vector<Role>& owners, const Role& member) const {
    return std::any_of(owners.begin(), owners.end(),
                       [&](const Role& owner) { return owner == member || owner == this->owner(member); });
}

bool SecretaryRouter::namesOther(std::string_view text, const std::vector<Role>& owners, const Role& member) const {
    // When every owner already holds the member, or there are no owners, no other can be named,
    // and the scan of all names is spared.
    if (std::all_of(owners.begin(), owners.end(), [&](const Role& owner) { return holds({owner}, member); })) return false;
    const std::vector<Role> named = explicitRoles(text);
    return std::any_of(owners.begin(), owners.end(), [&](const Role& owner) {
        // `explicitRoles` returns leads, so the owner is mapped to its own lead before the lookup.
        return !holds({owner}, member) && std::find(named.begin(), named.end(), this->owner(owner)) != named.end();
    });
}

// Tries a member's name first, then a department word directly followed by a work verb. The verb
// stands in a look-ahead, so "财务核算成本" addresses finance while "财务报表" does not.
std::optional<Role> SecretaryRouter::addressed(std::string_view text) const {
    if (auto member = addressedBy(text, false)) return member;

    static const Regex departmentAddress(
        R"(^(?:请|让|叫|安排|交给|麻烦|再让)?\s*(研发|市场|销售|采购|财务|产品|HR|技术)\s*(?=评估|调研|分析|整理|负责|核算|询价|联系|跟进|制定|准备|设计|开发|实现|检查|验证|收集|盘点|对接|梳理|做|写|查|算|出一))");
    const auto match = departmentAddress.firstMatch(text);
    if (!match) return std::nullopt;
    // "技术" has no duty of its own here and is read as "研发".
    const std::string duty = match->text(1) == "技术" ? "研发" : std::string(match->text(1));
    std::vector<Role> candidates;
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        if (profile(place).duty == duty) candidates.push_back(roster_[place]);
    }
    // Merging under leads comes before leaving out cached ones, so two developers with one lead
    // still give a single owner. Of two separate owners, one being cached leaves the other; if
    // both are cached, both remain and the answer is none.
    const std::vector<Role> owners = present(chain(candidates));
    if (owners.size() == 1) return owners.front();
    return std::nullopt;
}

std::vector<Role> SecretaryRouter::explicitRoles(std::string_view text) const {
    std::set<Role> owners;
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        const auto& names = profile(place).names;
        // Either route is enough: a call by name under the whole-word rule, or a descriptive word
        // under the keyword rule. The hit is credited to the lead.
        if (calls(place, text) ||
            std::any_of(names.begin(), names.end(), [&](const std::string& name) { return contains(text, name); })) {
            owners.insert(owner(roster_[place]));
        }
    }
    std::vector<Role> result;
    for (const Role& member : roster_) {
        if (owners.contains(member)) result.push_back(member);
    }
    return result;
}

// Goes from explicit signs to vague ones. A rule that returns ends the search even with an empty
// list, which is what lets `vacancy` explain the gap; a rule that does not return leaves the text
// to the next.
std::vector<Role> SecretaryRouter::evidence(std::string_view text) const {
    // 1. A request to teach or improve a capability goes to the members it names.
    if (std::vector<Role> learning = learners(text, roster_); !learning.empty()) {
        // Members without a lead are preferred among those named; if all of them have one, they
        // are returned as they are.
        std::vector<Role> unled;
        for (const Role& member : learning) {
            if (!leads_.contains(member)) unled.push_back(member);
        }
        return unled.empty() ? learning : unled;
    }

    // 2. Staff changes go to HR, parked members included.
    static const Regex hiringRequest(R"(^(请|帮我|再|给[^，。；]{1,10}?)?\s*(新增|增加|创建|加|配|招)[^，。；]{0,6}(员工|成员|下属))");
    // Accepts noun and verb in either order with up to six characters between them, none of them a
    // comma or stop, so the two have to stand in the same clause.
    static const Regex roleSwitch(
        R"((角色|岗位|职位|职务)[^，。；]{0,6}(切换|对调|互换|调换|换成|改成|变成)|(切换|对调|互换|调换)[^，。；]{0,6}(角色|岗位|职位|职务))");
    bool staffChange = std::any_of(transferPhrases.begin(), transferPhrases.end(),
                                   [&](std::string_view phrase) { return text.find(phrase) != std::string_view::npos; }) ||
                       hiringRequest.contains(text);
    if (!staffChange) {
        const bool namesMember = std::any_of(profiles_.begin(), profiles_.end(), [&](const Profile& profile) {
            // An empty short name has to be ruled out first, because `find` reports an empty
            // string in every text.
            return !profile.shortName.empty() && text.find(profile.shortName) != std::string_view::npos;
        });
        // Switching words alone are too general, so they count as a staff change only beside a
        // member's short name.
        staffChange = namesMember && roleSwitch.contains(text);
    }
    if (staffChange) {
        std::vector<Role> hr;
        for (std::size_t place = 0; place < roster_.size(); ++place) {
            if (profile(place).duty == "HR") hr.push_back(roster_[place]);
        }
        // Without an HR member the text goes on to the rules below. Those found are returned
        // themselves, not their leads, unlike in rule 4.
        if (!hr.empty()) return hr;
    }

    // 3. Members called by one of their names, as they are.
    std::vector<Role> titled;
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        if (calls(place, text)) titled.push_back(roster_[place]);
    }
    if (!titled.empty()) return titled;

    // 4. Recruiting belongs to HR, even when nobody holds it.
    auto found = [&](std::string_view word) { return contains(text, word); };
    if (std::any_of(recruitingWords.begin(), recruitingWords.end(), found)) {
        std::vector<Role> hr;
        for (std::size_t place = 0; place < roster_.size(); ++place) {
            const Role& member = roster_[place];
            // A unit that is set settles the matter; only without one is the description searched.
            // A purchasing member with "招聘" among its keywords is therefore not taken for HR.
            const bool inHR = member.unit ? *member.unit == Department::hr
                                          : std::any_of(hrWords.begin(), hrWords.end(), [&](std::string_view word) {
                                                return contains(profile(place).described, word);
                                            });
            if (inHR) hr.push_back(member);
        }
        // Returned even when empty, so that a recruiting request does not drift to other members
        // through their keywords.
        return chain(hr);
    }

    // 5. The duties of the work-method modules the text calls for.
    std::set<std::string> duties;
    for (const Capability& module : capabilities_) {
        if (module.stage != Capability::Stage::ready) continue;
        // The built-in module is recognised by its own query, the others by their triggers. An
        // entry with the same id but a version counts as an ordinary module.
        const bool builtIn = module.id == "local-projects" && !module.version;
        const bool matching =
            builtIn ? module.localProjectQuery(text).has_value()
                    : std::any_of(module.triggers.begin(), module.triggers.end(),
                                  [&](const std::string& trigger) { return Text::containsIgnoringCase(text, trigger); });
        if (matching) duties.insert(module.duty);
    }
    if (!duties.empty()) {
        std::vector<Role> owners;
        for (std::size_t place = 0; place < roster_.size(); ++place) {
            if (duties.contains(profile(place).duty)) owners.push_back(roster_[place]);
        }
        // If nobody holds any of the duties, the text is still tried against the department and
        // keyword rules.
        if (!owners.empty()) return chain(owners);
    }

    // 6. The department the request is for.
    if (const auto department = departmentIntent(text)) {
        std::vector<Role> members, matched;
        for (std::size_t place = 0; place < roster_.size(); ++place) {
            if (profile(place).department != *department) continue;
            const Role& member = roster_[place];
            members.push_back(member);
            // Members with a keyword in the text are preferred; without such a hit the whole
            // department answers.
            if (std::any_of(member.keywords.begin(), member.keywords.end(), found)) matched.push_back(member);
        }
        if (members.empty()) {
            // Marketing without members ends the search here, and `vacancy` has a message for it.
            // Other empty departments fall through to the keywords.
            if (*department == Department::marketing) return {};
        } else {
            return chain(matched.empty() ? members : matched);
        }
    }

    // 7. Keyword hits, credited to the lead; strictly more than half the best score wins.
    std::map<Role, std::size_t> scores;
    std::size_t best = 0;
    for (const Role& member : roster_) {
        // A keyword listed twice by one member counts once, but two members under the same lead
        // each add it to that lead's score.
        std::set<std::string_view> hit;
        for (const std::string& keyword : member.keywords) {
            if (!hit.contains(keyword) && contains(text, keyword)) hit.insert(keyword);
        }
        // Scores only grow, so taking the maximum after each addition ends with the true best.
        best = std::max(best, scores[owner(member)] += hit.size());
    }
    if (best >= 1) {
        std::vector<Role> winners;
        for (const Role& member : roster_) {
            if (leads_.contains(member)) continue;  // its hits count for its lead
            // Doubling the score avoids fractions. With a best of 3, a score of 2 wins as 4 > 3,
            // and a score of 1 does not as 2 < 3.
            if (const auto score = scores.find(member); score != scores.end() && 2 * score->second > best) {
                winners.push_back(member);
            }
        }
        return winners;
    }

    // 8. Everyday words of exactly one duty.
    const Everyday* only = nullptr;
    for (const Everyday& entry : everyday()) {
        const bool used = std::any_of(entry.words.begin(), entry.words.end(),
                                      [&](std::string_view word) { return text.find(word) != std::string_view::npos; });
        if (!used) continue;
        // A second duty makes the words ambiguous: "客户要发票" touches both sales and finance, so
        // nobody is chosen.
        if (only) return {};
        only = &entry;
    }
    if (!only) return {};
    std::vector<Role> members;
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        if (profile(place).duty == only->duty) members.push_back(roster_[place]);
    }
    return chain(members);
}

// For callers without a result at hand; the other overload takes evidence already gathered and
// spares a second walk through the rules.
std::optional<std::string> SecretaryRouter::vacancy(std::string_view text) const { return vacancy(text, evidence(text)); }

std::optional<std::string> SecretaryRouter::vacancy(std::string_view text, const std::vector<Role>& evidence) const {
    // Any member found means there is no vacancy, whatever the triggers say.
    if (!evidence.empty()) return std::nullopt;
    for (const Capability& module : capabilities_) {
        // Left out because its match does not rest on triggers, the only thing tested below.
        if (module.id == "local-projects" && !module.version) continue;
        if (module.stage != Capability::Stage::ready) continue;
        const bool triggered = std::any_of(module.triggers.begin(), module.triggers.end(),
                                           [&](const std::string& trigger) { return Text::containsIgnoringCase(text, trigger); });
        if (!triggered) continue;
        // Every profile counts, whether or not the member has a lead. The first triggered module
        // with an unheld duty gives the message, ahead of recruiting and marketing.
        const bool staffed = std::any_of(profiles_.begin(), profiles_.end(),
                                         [&](const Profile& profile) { return profile.duty == module.duty; });
        if (!staffed) {
            return "「" + module.name + "」由" + module.duty + "岗位负责，目前没有这个成员。请先新增" + module.duty +
                   "成员，或用 @ 指定其他人。";
        }
    }
    if (std::any_of(recruitingWords.begin(), recruitingWords.end(), [&](std::string_view word) { return contains(text, word); })) {
        return "招聘由 HR 负责，目前没有这个成员。请先新增，或用 @ 指定其他人。";
    }
    // An empty intent compares unequal to marketing, so a text without a department ends with no
    // message.
    if (departmentIntent(text) == Department::marketing) {
        return "宣传由市场岗位负责，目前没有这个成员。请先新增，或用 @ 指定其他人。";
    }
    return std::nullopt;
}

}  // namespace brivel

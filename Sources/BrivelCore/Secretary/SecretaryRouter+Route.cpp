/*
 * Takes a message down a fixed ladder where the first match decides: @ mentions, a transfer order,
 * a skill review, an answer to the waiting question, and last the split into tasks. The split cuts
 * at connectives, then at commas, and folds lead-ins into the task behind them; recipient places
 * what no name or earlier order claims. One task that cannot be placed turns the whole message
 * into a clarifying sentence. answers and suggestions reuse these steps without sending orders, so
 * a change to answering or taskParts shifts them too.
 */
#include <algorithm>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Foundation/TermSet.hpp"
#include "BrivelCore/Secretary/RouterText.hpp"
#include "BrivelCore/Secretary/SecretaryRouter.hpp"
#include "BrivelCore/Workspace/Transfer.hpp"

namespace brivel {

namespace {

RouteDecision clarify(std::string sentence) { return {RouteDecision::Clarify{std::move(sentence)}}; }

RouteDecision dispatch(std::vector<Assignment> orders) { return {RouteDecision::Dispatch{std::move(orders)}}; }

RouteDecision dispatch(const Role& role, std::string_view instruction) {
    return dispatch({Assignment(role, std::string(instruction))});
}

// Any colon counts, full or half width, so a time such as 10:30 does too.
bool holdsColon(std::string_view text) {
    return text.find("：") != std::string_view::npos || text.find(':') != std::string_view::npos;
}

bool holdsAtSign(std::string_view text) {
    return text.find('@') != std::string_view::npos || text.find("＠") != std::string_view::npos;
}

std::string_view slice(std::string_view text, Text::Range range) { return text.substr(range.start, range.length()); }

}  // namespace

// Gives up at the second HR member outside cached_, so callers ask for an @ name instead of taking
// the first one. The loop runs by index because profiles_ lies parallel to roster_.
std::optional<Role> SecretaryRouter::soleHR() const {
    std::optional<Role> found;
    for (std::size_t place = 0; place < roster_.size(); ++place) {
        if (profile(place).duty != "HR" || cached_.contains(roster_[place])) continue;
        if (found) return std::nullopt;
        found = roster_[place];
    }
    return found;
}

RouteDecision SecretaryRouter::route(std::string_view message) const {
    std::string text = Text::trimmed(message);
    if (text.empty()) return clarify("请先输入要处理的问题。");

    // An opening address to the secretary only introduces the request.
    if (auto opening = mention(text);
        opening && std::find(callNames_.begin(), callNames_.end(), opening->name) != callNames_.end()) {
        if (opening->body.empty()) return clarify("你希望秘书做什么？");
        text = std::move(opening->body);
    }

    // The closing colon or comma is required: 分配任务：@小李 写周报 loses its heading, 分配任务给小李 stays whole.
    // Cutting before mentionStarts lets that @ land at offset 0, the only place where directed
    // takes over.
    static const Regex coordination(R"(^(?:请|帮我|麻烦)?(?:统筹|协调|分派|分配|分工|拆分)(?:一下)?(?:以下|这些)?(?:工作|任务)?\s*[：:，,]\s*)");
    if (auto prefix = coordination.firstMatch(text)) text.erase(0, prefix->end());

    if (const auto starts = mentionStarts(text); !starts.empty()) {
        if (starts.front() == 0) return directed(text, starts);
        return clarify("请把 @ 姓名放在每项任务的开头。");
    }

    if (Transfer::orders(text, roster_)) {
        if (auto hr = soleHR()) return dispatch(*hr, text);
        return clarify("请用 @ 指定负责调岗的 HR。");
    }

    for (const Capability& module : capabilities_) {
        if (module.id != "skill-review") continue;
        // Blanks are taken out only for the wanted test, so a phrase broken by a space or line
        // break can still match; the order carries the text as written.
        auto compact = Text::codePoints(text);
        std::erase_if(compact, Text::isWhitespaceOrLineBreak);
        if (!module.wanted(Text::utf8(compact))) continue;
        if (auto hr = soleHR()) return dispatch(*hr, text);
        return clarify("请用 @ 指定一位在岗 HR 做技能评测。");
    }

    // Tried on the whole text before taskParts cuts it, so an answer holding a comma or 同时 can
    // reach the asker in one piece.
    if (auto answer = answering(text, false)) return std::move(*answer);

    static const Regex together("一起|分别|各自|协作|协同|联合|共同|分工|会同");
    const std::vector<Task> tasks = taskParts(text);
    const bool several = tasks.size() > 1;
    std::vector<Assignment> orders;
    std::vector<Text::Range> covered;  // the text each order stands for
    // Set by the first piece with a colon. From then on evidence alone no longer starts a new
    // order; a later piece needs an addressee or an opening name.
    bool colon = false;
    for (const Task& task : tasks) {
        const Text::Range& part = task.range;
        const std::string seg = Text::trimmed(slice(text, part));
        if (seg.empty()) continue;
        // A piece that points to nobody continues the order before it. The stretched range is cut
        // anew from `text`, so the mark between them survives: if 发给我 has no evidence, 写周报；发给我
        // stays one instruction.
        if (!orders.empty() && !task.addressee && !addressed(seg) && (colon || evidence(seg).empty())) {
            covered.back().end = part.end;
            orders.back() = Assignment(orders.back().role, Text::trimmed(slice(text, covered.back())));
            continue;
        }
        if (holdsColon(seg)) colon = true;
        // Comes before addressee and recipient, which would settle on a single member: with two or
        // more explicit roles each owner gets the same full sentence.
        if (together.contains(seg)) {
            if (const std::vector<Role> owners = explicitRoles(seg); owners.size() >= 2) {
                for (const Role& owner : owners) {
                    orders.emplace_back(owner, seg);
                    covered.push_back(part);
                }
                continue;
            }
        }
        // Quoted only among several tasks, to show which one the sentence is about. The returns
        // below drop the orders gathered so far, so a message is never half sent.
        const std::string prefix = several ? "「" + seg + "」" : "";
        const Finding finding = task.addressee ? Finding{Finding::One{*task.addressee}} : recipient(seg);
        if (const auto* one = std::get_if<Finding::One>(&finding.value)) {
            orders.emplace_back(one->role, seg);
            covered.push_back(part);
        } else if (const auto* unclear = std::get_if<Finding::Unclear>(&finding.value)) {
            return clarify(prefix + unclear->sentence);
        } else {
            return clarify(prefix + choice(std::get<Finding::Choose>(finding.value).roles));
        }
    }
    if (orders.empty()) return clarify("请说明需要处理的任务。");
    return dispatch(std::move(orders));
}

// Reads from one mention start to the next; `starts` must be non-empty, ascending and begin at 0,
// as text before the first start is not read. @小李 查日志 @小王 写周报 @小李 发邮件 gives 小李 one order with 查日志
// and 发邮件 on two lines, and 小王 one with 写周报.
RouteDecision SecretaryRouter::directed(std::string_view text, const std::vector<std::size_t>& starts) const {
    // `seen` keeps the order in which members first get a task, which the map, sorted by Role,
    // would lose.
    std::vector<Role> waiting, seen;
    std::map<Role, std::vector<std::string>> tasks;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const std::size_t end = i + 1 < starts.size() ? starts[i + 1] : text.size();
        const auto read = mention(text.substr(starts[i], end - starts[i]));
        const auto member = !read ? roster_.end() : std::find_if(roster_.begin(), roster_.end(), [&](const Role& role) {
            return role.title == read->name;
        });
        if (member == roster_.end()) {
            return clarify("请核对每个 @ 姓名，姓名后加空格。需要秘书协调时请把 @秘书 放在开头。");
        }
        waiting.push_back(*member);
        if (read->body.empty()) continue;  // "@小李 @小王 写周报" gives both the task
        for (const Role& role : waiting) {
            auto& texts = tasks[role];
            if (texts.empty()) seen.push_back(role);
            // Keeps a text once per member, so @小李 @小李 写周报 does not double the instruction.
            if (std::find(texts.begin(), texts.end(), read->body) == texts.end()) texts.push_back(read->body);
        }
        waiting.clear();
    }
    if (!waiting.empty()) return clarify("你希望 " + waiting.front().title + " 做什么？");
    std::vector<Assignment> orders;
    for (const Role& role : seen) {
        std::string instruction;
        for (const std::string& task : tasks[role]) instruction += (instruction.empty() ? "" : "\n") + task;
        orders.emplace_back(role, std::move(instruction));
    }
    return dispatch(std::move(orders));
}

// Gives the asker's order, or none when the text should be routed as usual. The asker must still
// be the available previous member. `strict` matters only for text that has owners but no other
// sign of an answer: answers refuses it, while route accepts it if it points to the asker or its
// lead and names nobody else.
std::optional<RouteDecision> SecretaryRouter::answering(std::string_view text, bool strict) const {
    const std::optional<Role> previous = available();
    if (!asking_ || !previous || asking_->role != *previous) return std::nullopt;
    if (auto member = addressed(text); member && *member != *previous) return std::nullopt;

    // An answer followed by a task for another member named as the one to act ("周末迁，让周建国
    // 跟客户说一声"): the answer goes to the asker, the rest is routed as the tasks it holds.
    static const Regex cut(R"([，,、；;\n]|然后|另外|同时|并且)");
    // Cuts whose remainder does not open with another member, such as commas inside the answer,
    // are passed over. Both recursive calls get a shorter text, so the recursion ends.
    for (const RegexMatch& match : cut.allMatches(text)) {
        const std::string rest = Text::trimmed(text.substr(match.end()));
        const std::optional<Role> other = addressed(rest);
        if (!other || *other == *previous) continue;
        const std::string head = routing::trimmedOfSeparators(text.substr(0, match.start()));
        // Nothing but an acknowledgement before it (好的, 对了) answers nothing.
        if (head.empty() || leadIn(head)) return std::nullopt;
        std::optional<RouteDecision> answer = answering(head, strict);
        if (!answer) return std::nullopt;
        // When the remainder needs a clarifying sentence, that sentence is the whole result and
        // the answer is not sent either. Otherwise the asker's order goes first.
        RouteDecision tasks = route(rest);
        auto* dispatched = std::get_if<RouteDecision::Dispatch>(&tasks.value);
        if (!dispatched) return tasks;
        auto& orders = std::get<RouteDecision::Dispatch>(answer->value).orders;
        orders.insert(orders.end(), dispatched->orders.begin(), dispatched->orders.end());
        return answer;
    }

    const std::vector<Role> owners = present(evidence(text));
    std::set<std::string> context = TermSet::of(asking_->question);
    context.insert(recent_.begin(), recent_.end());
    std::size_t overlap = 0;
    for (const std::string& term : TermSet::of(text)) overlap += context.contains(term) ? 1 : 0;

    static const Regex opening(R"(^(好|可以|行|是的|对|不|嗯|同意|允许|选|用|就|先|按|第[一二三四五\d]|[A-Da-d][、，。\s]|[A-Da-d]$))");
    static const Regex questionEnding(R"(([？?]|吗|呢|哪些|多少)\s*$)");
    // One-character options are skipped because they could turn up inside ordinary words; a lone
    // letter from A to D is caught by `opening` instead.
    const bool namesOption = std::any_of(asking_->options.begin(), asking_->options.end(), [&](const std::string& option) {
        return Text::characterCount(option) >= 2 && text.find(option) != std::string_view::npos;
    });
    // A task the text gives another member by name is no answer, whatever word it opens with;
    // only the asker's own options still read as one. Shared terms count while the asker is
    // among the owners too.
    const bool others = namesOther(text, owners, *previous);
    const bool asker = holds(owners, *previous);
    if (others && !asker && !namesOption) return std::nullopt;
    bool answer = (!others && opening.contains(text) && text.find("帮我") == std::string_view::npos) || overlap >= 2 ||
                  namesOption;
    // No positive sign so far. A text that ends like a question is no answer, but one without a
    // present owner goes to the asker, as nobody else has a claim: 周六下午 passes this way if it
    // yields no evidence.
    if (!answer) {
        if (questionEnding.contains(text)) return std::nullopt;
        if (owners.empty()) {
            answer = true;
        } else if (strict) {
            return std::nullopt;
        } else {
            answer = asker && !others;
        }
    }
    if (!answer) return std::nullopt;
    return dispatch(*previous, text);
}

bool SecretaryRouter::answers(std::string_view message) const {
    const std::string text = Text::trimmed(message);
    // route settles mentions and transfers before it tries answering, so they are turned down here
    // first. An @ anywhere counts, even inside an e-mail address, which is stricter than
    // mentionStarts.
    if (text.empty() || holdsAtSign(text) || Transfer::orders(text, roster_)) return false;
    return answering(text, true).has_value();
}

std::vector<SecretaryRouter::Task> SecretaryRouter::taskParts(std::string_view text) const {
    std::vector<Task> pieces;
    for (const Text::Range& clause : parts(text)) {
        // A message with a colon lists its tasks by clause; its commas belong to the tasks.
        if (holdsColon(text)) {
            pieces.push_back({clause, std::nullopt});
        } else {
            const std::vector<Task> split = splitOwners(text, clause);
            pieces.insert(pieces.end(), split.begin(), split.end());
        }
    }
    // Joins across clauses, where splitOwners joins only inside one: in 小李然后查日志 the connective
    // cuts the name off from its task.
    return joinLeadIns(text, pieces);
}

// All or nothing: every piece must lead to exactly one owner, and the pieces to at least two
// different ones. 小李查日志，小王写周报 splits if the two have different owners; 小李查日志，写周报 stays whole when
// the second piece points to nobody.
std::vector<SecretaryRouter::Task> SecretaryRouter::splitOwners(std::string_view text, Text::Range part) const {
    static const Regex comma("[，,、]");
    const std::string_view clause = slice(text, part);
    std::vector<Task> pieces;
    std::size_t start = 0;
    auto keep = [&](std::size_t end) {
        if (routing::holdsNonBlank(clause.substr(start, end - start))) {
            pieces.push_back({{part.start + start, part.start + end}, std::nullopt});
        }
    };
    for (const auto& match : comma.allMatches(clause)) {
        keep(match.start());
        start = match.end();
    }
    keep(clause.size());
    pieces = joinLeadIns(text, pieces);
    // Pieces that joined into one pass their addressee on; a clause kept whole despite several
    // pieces drops theirs.
    const std::vector<Task> whole = {{part, pieces.size() == 1 ? pieces.front().addressee : std::nullopt}};
    if (pieces.size() < 2) return whole;

    std::set<Role> owners;
    for (const Task& piece : pieces) {
        const std::vector<Role> found =
            piece.addressee ? std::vector<Role>{owner(*piece.addressee)} : topOwners(Text::trimmed(slice(text, piece.range)));
        if (found.size() != 1) return whole;
        owners.insert(found.front());
    }
    if (owners.size() < 2) return whole;
    return pieces;
}

// Holds back one pending lead-in at a time. For 小李，查日志 the name waits, then 查日志 takes over its
// start and addressee, so the task's text is still 小李，查日志.
std::vector<SecretaryRouter::Task> SecretaryRouter::joinLeadIns(std::string_view text, const std::vector<Task>& pieces) const {
    std::vector<Task> tasks;
    std::optional<Task> leading;  // the lead-ins waiting for their task
    bool mixed = false;           // they name two different members
    for (const Task& piece : pieces) {
        if (piece.addressee) {
            // Already joined: only its text could still lead in, and a named task does not.
        } else if (auto named = leadIn(Text::trimmed(slice(text, piece.range)))) {
            if (!leading) {
                leading = Task{piece.range, *named};
            } else {
                leading->range.end = piece.range.end;
                // Two different names, as in 小李，小王，写周报, cancel the addressee and leave the choice
                // to the full text; the same name twice does not.
                if (*named && leading->addressee && *leading->addressee != **named) mixed = true;
                if (*named && !leading->addressee) leading->addressee = *named;
            }
            continue;
        }
        Task task = piece;
        if (leading) {
            task.range.start = leading->range.start;
            if (!task.addressee && !mixed) task.addressee = leading->addressee;
            leading.reset();
            mixed = false;
        }
        tasks.push_back(std::move(task));
    }
    if (leading) tasks.push_back({leading->range, std::nullopt});
    return tasks;
}

// The outer optional says whether the piece leads in, the inner one whom it names: 好的 gives a
// filled outer with an empty inner, not nullopt.
std::optional<std::optional<Role>> SecretaryRouter::leadIn(std::string_view piece) const {
    const std::string bare =
        Text::trimming(piece, [](char32_t c) { return Text::isPunctuation(c) || Text::isWhitespaceOrLineBreak(c); });
    if (bare.empty()) return std::nullopt;
    static const Regex acknowledgement("^(?:好|行|对|是|嗯|可以|同意|收到|明白|没问题|ok|okay)[的了吧啊呀哈嗯哦]*$",
                                       RegexOptions{.caseInsensitive = true});
    // 你 is the member the chat talks to and 你们 the whole team: the task they lead in is routed
    // as one text, so the opener rule decides.
    static const Regex pronoun("^(?:那|请)?你们?$");
    if (acknowledgement.contains(bare) || pronoun.contains(bare)) return std::optional<Role>();
    if (auto member = addressedBy(bare, true)) return std::optional<Role>(std::move(member));
    return std::nullopt;
}

// Takes the first source that yields anything: an addressed member, then explicit roles, then
// evidence. Members are replaced by their lead and listed once, so two under one lead do not split
// a clause.
std::vector<Role> SecretaryRouter::topOwners(std::string_view text) const {
    std::vector<Role> found;
    if (auto member = addressed(text)) {
        found = {*member};
    } else {
        found = explicitRoles(text);
        if (found.empty()) found = evidence(text);
    }
    std::vector<Role> owners;
    for (const Role& member : found) {
        const Role& lead = owner(member);
        if (std::find(owners.begin(), owners.end(), lead) == owners.end()) owners.push_back(lead);
    }
    return owners;
}

std::vector<Role> SecretaryRouter::suggestions(std::string_view message) const {
    const std::string text = Text::trimmed(message);
    if (holdsAtSign(text) || text.starts_with('/')) return {};
    const std::vector<Task> tasks = taskParts(text);
    // An empty message yields no tasks, so the size test also guards front().
    if (tasks.size() != 1 || tasks.front().addressee) return {};  // several tasks, or one addressed
    if (Transfer::orders(text, roster_)) return {};
    const Finding finding = recipient(text);
    const auto* choose = std::get_if<Finding::Choose>(&finding.value);
    if (!choose) return {};
    // An empty Choose means nobody stood out, so the whole roster is offered. Cached members are
    // removed after chain, so none that it returns slips through.
    std::vector<Role> offered = chain(choose->roles.empty() ? roster_ : choose->roles);
    std::erase_if(offered, [&](const Role& member) { return cached_.contains(member); });
    return offered;
}

}  // namespace brivel

/*
 * Turns a member's finished reply into changes of the customer list and the business record, then
 * into one summary sentence. MemoryNotes::split delivers the entries, and each record entry passes
 * the duty's permission check before it goes to the feedback or the customer path. Both paths
 * change the caller's objects in place and skip what is already stored, so a repeated report adds
 * nothing new. Knowledge proposals follow without a permission check, and the outcomes collected
 * on the way become the summary's parts.
 */
#include "BrivelCore/Memory/Governance+File.hpp"

#include <algorithm>
#include <set>

#include "BrivelCore/Business/RecordRequest.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"

namespace brivel::Governance {

namespace {

// The first five names, and how many there are in all when more.
std::string nameList(const std::vector<std::string>& names) {
    // The total counts the listed names too: seven names give five and then "等 7 个".
    std::vector<std::string> first(names.begin(), names.begin() + std::min<std::size_t>(names.size(), 5));
    std::string text = Text::joined(first, "、");
    if (names.size() > 5) text += " 等 " + std::to_string(names.size()) + " 个";
    return text;
}

// The pointer leads into the entry's own map, so it lasts only as long as the entry; null means
// the key was not written.
const std::string* field(const RecordRequest& entry, const std::string& key) {
    const auto found = entry.fields.find(key);
    return found == entry.fields.end() ? nullptr : &found->second;
}

// Only web addresses become a customer's link; the scheme must be written in lower case.
bool isWebLink(std::string_view value) {
    const auto colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string_view scheme = value.substr(0, colon);
    if (scheme != "https" && scheme != "http") return false;
    const std::u32string points = Text::codePoints(value);
    return std::none_of(points.begin(), points.end(),
                        [](char32_t c) { return Text::isWhitespaceOrLineBreak(c) || Text::isControl(c); });
}

// Registers one feedback entry; whether it became a new issue.
bool fileFeedback(const RecordRequest& entry, Business& business, Date now) {
    const std::string* text = field(entry, "内容");
    if (!text) return false;
    // Only an open issue with exactly the same text blocks the entry; once that issue is closed,
    // the same words open a new one.
    const bool open = std::any_of(business.issues.begin(), business.issues.end(),
                                  [&](const Issue& issue) { return !issue.closed && issue.text == *text; });
    if (open) return false;
    Issue issue(now);
    issue.text = *text;
    if (const std::string* customer = field(entry, "客户")) issue.customer = *customer;
    // A kind that was written but is not known becomes service; without the field the issue keeps
    // the kind it was constructed with.
    if (const std::string* kind = field(entry, "类型"))
        issue.kind = Issue::kindTexts.value(*kind).value_or(Issue::Kind::service);
    business.issues.push_back(std::move(issue));
    return true;
}

// A customer that one entry adds and a later entry of the same reply changes stands in both lists.
struct Filed {
    std::vector<std::string> added;
    std::set<std::string> updated;  // ascending text order
};

void fileCustomer(const RecordRequest& entry, const std::string& title, std::vector<Customer>& customers,
                  Date now, Filed& filed) {
    const std::string* written = field(entry, "名称");
    if (!written) return;
    // A report names the customer as it is stored. A new record keeps the first 60 characters,
    // so a longer name that an earlier report brought in is found under those.
    const std::string name = Text::characterPrefix(*written, RecordRequest::nameLength);
    // found points into customers, so the vector must not grow while it is still needed: the only
    // push_back below returns at once, and the other path writes through *found last.
    auto found = Customer::named(customers, *written);
    if (found == customers.end()) found = Customer::named(customers, name);
    const bool existing = found != customers.end();
    Customer customer = existing ? *found : Customer(now);
    // Work happens on a copy; comparing it with this one at the end tells whether the entry
    // changed anything.
    const Customer before = customer;
    if (!existing) customer.name = name;

    // A field that already holds other text is left to the user; the member's text becomes news.
    std::vector<std::string> changes;
    const std::pair<const char*, std::string Customer::*> texts[] = {
        {"来源", &Customer::source}, {"需求", &Customer::need}, {"下一步", &Customer::next}};
    for (const auto& [key, member] : texts) {
        const std::string* value = field(entry, key);
        if (!value || *value == customer.*member) continue;
        // With an empty 需求 the reported text is stored; with "A" stored and "B" reported, "A"
        // stays and "需求：B" goes into the news. Equal text was skipped above.
        if ((customer.*member).empty())
            customer.*member = *value;
        else
            changes.push_back(std::string(key) + "：" + *value);
    }
    // A value that fails the link check is dropped and does not reach the news either.
    if (const std::string* link = field(entry, "链接"); link && isWebLink(*link)) {
        if (!customer.link)
            customer.link = *link;
        else if (*customer.link != *link)
            changes.push_back("链接：" + *link);
    }
    // Progress leads the news, ahead of the conflicting field texts gathered before it.
    if (const std::string* progress = field(entry, "进展")) changes.insert(changes.begin(), *progress);
    const std::string news = Text::joined(changes, "；");

    if (!existing) {
        customer.record(title + " 登记" + (news.empty() ? "" : "：" + news), now);
        filed.added.push_back(customer.name);
        customers.push_back(std::move(customer));
        return;
    }
    if (!news.empty()) {
        const std::string note = title + "：" + news;
        // The note text begins with the role's title, so the same news is stored once per title,
        // however often it is reported.
        const bool known = std::any_of(customer.notes.begin(), customer.notes.end(),
                                       [&](const Customer::Note& stored) { return stored.text == note; });
        if (!known) customer.record(note, now);
    }
    // An entry that only repeats stored values leaves the customer equal to before and out of the
    // summary.
    if (customer != before) {
        filed.updated.insert(customer.name);
        *found = std::move(customer);
    }
}

}  // namespace

std::optional<std::string> file(std::string_view reply, const Role& role, std::vector<Customer>& customers,
                                Business& business, Date now) {
    const std::string duty = role.duty();
    const MemoryNotes::Split split = MemoryNotes::split(reply);

    Filed filed;
    std::size_t feedback = 0;
    std::set<std::string> refused;  // ascending text order
    // Besides answering, this collects the refused data sets for the summary; the set names each
    // one once, however many entries were refused.
    auto permitted = [&](const RecordRequest& entry) {
        if (business.level(entry.data, duty) == DataSet::Level::write) return true;
        refused.insert(std::string(entry.data.rawValue()));
        return false;
    };
    for (const RecordRequest& entry : split.records) {
        if (!permitted(entry)) continue;
        if (entry.data == DataSet::issues) {
            if (fileFeedback(entry, business, now)) ++feedback;
        } else {
            fileCustomer(entry, role.title, customers, now, filed);
        }
    }

    // Entries past the block's limit are not filed: each one the member could have filed is named.
    std::vector<std::string> left;
    // The permission check comes first here too, so an entry the duty may not file is reported as
    // refused and not as left over.
    for (const RecordRequest& entry : split.recordsLeft) {
        if (!permitted(entry)) continue;
        if (std::string label = entry.label(); !label.empty()) left.push_back(std::move(label));
    }

    // Knowledge proposals wait for the user's approval; anyone may propose.
    std::size_t suggestions = 0;
    for (const MemoryNotes::Note& note : split.notes.value_or(std::vector<MemoryNotes::Note>())) {
        if (!note.topic) continue;
        // The list is created only when a note with a topic turns up, so a reply without proposals
        // leaves an absent list absent.
        if (!business.knowledge) business.knowledge.emplace();
        // The comparison covers every stored entry, whatever its topic or approval, so a proposal
        // still waiting is not added a second time.
        const bool known = std::any_of(business.knowledge->begin(), business.knowledge->end(),
                                       [&](const Knowledge& entry) { return entry.text == note.text; });
        if (known) continue;
        business.knowledge->emplace_back(*note.topic, note.text, role.title, false);
        ++suggestions;
    }

    std::vector<std::string> lines;
    if (!filed.added.empty()) lines.push_back("客户系统新增 " + nameList(filed.added));
    if (!filed.updated.empty())
        lines.push_back("更新了客户 " + nameList({filed.updated.begin(), filed.updated.end()}));
    if (feedback > 0) lines.push_back("登记了 " + std::to_string(feedback) + " 条客户反馈");
    if (suggestions > 0) lines.push_back("有 " + std::to_string(suggestions) + " 条内容建议写入公共知识，等你批准");
    if (!refused.empty())
        lines.push_back("没有登记" + Text::joined({refused.begin(), refused.end()}, "、") +
                        "：本岗位没有登记权限，可在「公司信息」里调整");
    if (!left.empty())
        lines.push_back("没有登记 " + nameList(left) + "：一个代码块最多登记 " +
                        std::to_string(RecordRequest::entryLimit) + " 条，请让成员分次再报");
    if (lines.empty()) return std::nullopt;
    return Text::joined(lines, "；") + "。";
}

}  // namespace brivel::Governance

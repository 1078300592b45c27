/*
 * Judges from the research and proposal texts whether a project may be built. Labelled lines are
 * cut into cells and checked; a failed check adds a gap, and building is allowed only with the
 * right decision and no gaps. Links and file paths are first brought to one form, so that a source
 * written in two ways counts once. Initiative::strategy computes the judgement anew from the
 * current steps on each call. The last two methods send a deciding project back to preparation
 * with new notes and pick the lesson out of a finished proposal.
 */
#include <algorithm>
#include <array>
#include <set>

#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Workspace/Initiative.hpp"
#include "BrivelCore/Workspace/MarkerCells.hpp"
#include "BrivelCore/Workspace/WebLink.hpp"

namespace brivel {

namespace {

using Kind = Initiative::Work::Kind;
using Rows = std::vector<std::vector<std::string>>;

constexpr std::array<std::string_view, 3> commitmentKinds{"已付款", "已有预算", "已承诺试点"};
constexpr std::array<std::string_view, 3> decisions{"开发", "验证", "停止"};
// Compared with the whole cell, so a longer text that merely contains one of these words still
// counts as filled in.
constexpr std::array<std::string_view, 8> placeholders{"", "未知", "无", "待定", "待验证", "未核实", "待补", "-"};
// The site's main, old, new, mobile and np hosts and its short-link host, "www." already dropped.
constexpr std::array<std::string_view, 6> redditHosts{"reddit.com",   "old.reddit.com", "new.reddit.com",
                                                      "m.reddit.com", "np.reddit.com",  "redd.it"};

template <std::size_t N>
bool oneOf(std::string_view text, const std::array<std::string_view, N>& list) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Lines that begin with the label (after horizontal trimming and one "- " bullet), split at "|".
Rows rows(std::string_view text, std::string_view label) {
    Rows result;
    for (std::string_view raw : Text::lines(text, Text::EmptyLines::omit)) {
        std::string line = Text::trimmedOfWhitespace(raw);
        if (line.starts_with("- ")) line.erase(0, 2);
        if (!line.starts_with(label)) continue;
        // The label is cut off before splitting, so "- 【市场】a | b | c" gives the three cells "a",
        // "b" and "c".
        std::vector<std::string> cells = splitAt(std::string_view(line).substr(label.size()), '|');
        for (std::string& cell : cells) cell = Text::trimmed(cell);
        result.push_back(std::move(cells));
    }
    return result;
}

bool trackingItem(std::string_view item) {
    // An item without "=" is compared in full, because substr takes the whole text when find
    // returns npos.
    const std::string name = Text::lowercased(item.substr(0, item.find('=')));
    return name.starts_with("utm_") || name == "ref" || name == "fbclid" || name == "gclid";
}

std::optional<std::string> linkSource(const WebLink& link) {
    const std::string site = link.siteName();
    if (oneOf(site, redditHosts)) {
        std::vector<std::string> pieces;
        for (std::string& piece : splitAt(Text::lowercased(link.path), '/'))
            if (!piece.empty()) pieces.push_back(std::move(piece));
        // A short link has the post id as its first piece, a long one right after "comments". The
        // paths "/abc" on the short host and "/r/x/comments/abc/title" on the main one therefore
        // both give "reddit:abc".
        if (Text::lowercased(*link.host) == "redd.it" && !pieces.empty()) return "reddit:" + pieces.front();
        const auto comments = std::find(pieces.begin(), pieces.end(), "comments");
        // A Reddit page that is not a post, such as a community's front page, is no source.
        if (comments == pieces.end() || comments + 1 == pieces.end()) return std::nullopt;
        return "reddit:" + *(comments + 1);
    }
    std::string source = "https://" + site;
    if (link.port) source += ":" + *link.port;
    std::string path = link.path;
    // With the tracking items dropped below, the path "/x/" with the query "utm_source=b&id=3"
    // ends as "/x?id=3". If no item is kept, the "?" goes too.
    if (path.ends_with('/')) path.pop_back();
    source += path;
    if (link.query) {
        std::vector<std::string> kept;
        for (std::string& item : splitAt(*link.query, '&'))
            if (!trackingItem(item)) kept.push_back(std::move(item));
        if (!kept.empty()) {
            source += "?" + kept.front();
            for (std::size_t i = 1; i < kept.size(); ++i) source += "&" + kept[i];
        }
    }
    return source;
}

// A relative file path with an extension, standardised.
std::optional<std::string> fileSource(std::string_view cell) {
    if (cell.empty() || cell.starts_with('/') || cell.starts_with('~')) return std::nullopt;
    // The colon keeps out text with a scheme that was not accepted as a secure link. ".." is
    // refused anywhere in the cell, even inside a name.
    for (std::string_view refused : {":", "..", "?", "#"})
        if (cell.find(refused) != cell.npos) return std::nullopt;
    std::vector<std::string> pieces;
    // Empty and "." pieces are skipped, so "./docs//a.pdf" and "docs/a.pdf" both give
    // "docs/a.pdf".
    for (std::string& piece : splitAt(cell, '/'))
        if (!piece.empty() && piece != ".") pieces.push_back(std::move(piece));
    if (pieces.empty()) return std::nullopt;
    // A name that only begins with "." (".env") has no extension.
    const std::string& last = pieces.back();
    const std::size_t dot = last.rfind('.');
    // "README" has no dot and "a." has nothing after it, so both are refused as well.
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) return std::nullopt;
    std::string path = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) path += "/" + pieces[i];
    return path;
}

std::optional<std::string> source(std::string_view cell) {
    // The answer for a secure link is final: one that linkSource refuses is not tried as a file
    // path.
    if (const auto link = WebLink::parse(cell); link && link->isSecureWebAddress()) return linkSource(*link);
    return fileSource(cell);
}

bool distinct(const std::vector<std::string>& cells) {
    return std::set<std::string>(cells.begin(), cells.end()).size() == cells.size();
}

}  // namespace

// The decision starts as pending, a value allowsBuild rejects, and only a valid judgement row
// replaces it.
Initiative::Strategy::Strategy(std::string_view research, std::string_view proposal) : decision("待补证") {
    if (const auto gap = researchGap(research)) gaps.push_back(*gap);

    // Sets count different values, so two rows citing the same post, or naming the same user,
    // still leave the gap open.
    std::set<std::string> sources;
    std::set<std::string> users;
    for (const auto& row : rows(research, "【需求来源】")) {
        if (row.size() != 2 || row[1].empty()) continue;
        if (const auto found = source(row[0])) sources.insert(*found);
        users.insert(row[1]);
    }
    if (sources.size() < 2 || users.size() < 2)
        gaps.emplace_back("补充两份独立的用户需求来源，写明谁在哪一步遇到了问题。");

    const Rows investment = rows(research, "【投入】");
    // Exactly one row is accepted: a listed commitment kind, a valid source and a non-empty third
    // cell. A second row with this label fails the check even when both are well formed.
    if (investment.size() != 1 || investment[0].size() != 3 || !oneOf(investment[0][0], commitmentKinds) ||
        !source(investment[0][1]) || investment[0][2].empty())
        gaps.emplace_back("缺本项目的付款、预算或具体试点承诺记录。");

    const Rows judgement = rows(proposal, "【判断】");
    // Two judgement rows leave the decision pending, so contradicting lines cannot open the build.
    if (judgement.size() == 1 && judgement[0].size() == 2 && oneOf(judgement[0][0], decisions) &&
        !judgement[0][1].empty())
        decision = judgement[0][0];
    else
        gaps.emplace_back("请产品负责人给出唯一的开发、验证或停止建议及依据。");

    const std::array<std::pair<std::string_view, std::size_t>, 3> plans{
        {{"【市场】", 3}, {"【定价】", 4}, {"【宣发】", 4}}};
    for (const auto& [label, count] : plans) {
        const Rows found = rows(proposal, label);
        // The cells must also differ from each other, so one text repeated across the fields does
        // not pass as a plan.
        const bool complete = found.size() == 1 && found[0].size() == count && distinct(found[0]) &&
                              std::none_of(found[0].begin(), found[0].end(),
                                           [](const std::string& cell) { return oneOf(cell, placeholders); });
        if (!complete) gaps.push_back(std::string(label) + "缺少可审核的方案，补齐对应字段。");
    }
}

Initiative::Strategy Initiative::strategy() const {
    const Step* research = step(Kind::research);
    const Step* proposal = step(Kind::proposal);
    // A missing step reads as empty text, which shows up as gaps rather than as an error.
    return Strategy(research ? std::string_view(research->result) : std::string_view(),
                    proposal ? std::string_view(proposal->result) : std::string_view());
}

void Initiative::reassessDemand(std::string_view notes, bool publicResearch) {
    const std::string trimmed = Text::trimmed(notes);
    const std::size_t count = Text::characterCount(trimmed);
    // The length is measured after trimming, so notes of blanks alone change nothing.
    if (stage != Stage::deciding || approved || count < 1 || count > 8000) return;
    // No is stored as an absent value, which searchesPublicSources reads as false.
    if (publicResearch) this->publicResearch = true;
    else this->publicResearch.reset();
    researchNotes = trimmed;
    stage = Stage::preparing;
    for (Step& candidate : steps)
        for (const auto& round : preparing())
            if (std::find(round.begin(), round.end(), candidate.work) != round.end()) candidate = freshStep(candidate.work);
}

std::optional<std::string> Initiative::proposedLesson() const {
    const auto proposal = std::find_if(steps.begin(), steps.end(), [](const Step& s) {
        return s.work == Work(Kind::proposal) && s.status == Status::done;
    });
    if (proposal == steps.end()) return std::nullopt;
    constexpr std::string_view marker = "【复盘】";
    for (std::string_view line : Text::lines(proposal->result, Text::EmptyLines::omit)) {
        // The marker must open the line, with no bullet or indent before it. The first marked line
        // settles the answer: if its text is empty or over 300 characters, later ones are not
        // tried.
        if (!line.starts_with(marker)) continue;
        std::string lesson = Text::trimmedOfWhitespace(line.substr(marker.size()));
        const std::size_t count = Text::characterCount(lesson);
        if (count < 1 || count > 300) return std::nullopt;
        return lesson;
    }
    return std::nullopt;
}

}  // namespace brivel

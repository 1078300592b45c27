#include <algorithm>
#include <cctype>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Foundation/Http.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Routines/ReportEntry.hpp"
#include "BrivelCore/Routines/RunKey.hpp"
#include "BrivelCore/Workspace/WebLink.hpp"

namespace brivel {

namespace {

using Places = Workspace::ReportEntry::Places;

// The components of an absolute path with "." and ".." worked out; none for a relative path or
// one that climbs above the root.
std::optional<std::vector<std::string_view>> components(std::string_view path) {
    if (!path.starts_with('/')) return std::nullopt;
    std::vector<std::string_view> parts;
    std::size_t start = 1;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (parts.empty()) return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    return parts;
}

// Whether the path lies below one of the folders. "/" and relative folders stand for no place of
// the team's own and are passed over.
bool inside(const std::vector<std::string_view>& path, const std::string& folder) {
    const auto root = components(folder);
    if (!root || root->empty() || path.size() <= root->size()) return false;
    return std::equal(root->begin(), root->end(), path.begin());
}

// The scheme of a reference written as a link ("https:", "file:", "javascript:"), lower case.
std::optional<std::string> scheme(std::string_view reference) {
    const std::size_t colon = reference.find(':');
    if (colon == 0 || colon == std::string_view::npos) return std::nullopt;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!letter(reference.front())) return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = reference[i];
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string lowered(reference.substr(0, colon));
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    return lowered;
}

// The link to open for one file reference of a reply, or none when it leads anywhere but the
// user's own results.
std::optional<std::string> documentLink(std::string_view reference, const Places& places) {
    std::string path;
    if (const std::optional<std::string> named = scheme(reference)) {
        if (*named == "http" || *named == "https") {
            const std::optional<WebLink> web = WebLink::parse(reference);
            if (!web || !web->host || web->host->empty()) return std::nullopt;
            return std::string(reference);
        }
        if (*named != "file") return std::nullopt;
        std::string_view rest = reference.substr(5);
        rest = rest.substr(0, rest.find_first_of("?#"));
        if (rest.starts_with("//")) {
            rest.remove_prefix(2);
            const std::size_t slash = rest.find('/');
            if (slash == std::string_view::npos) return std::nullopt;
            const std::string_view host = rest.substr(0, slash);
            if (!host.empty() && !Text::equalsIgnoringCase(host, "localhost")) return std::nullopt;
            rest = rest.substr(slash);
        }
        path = Http::percentDecoded(rest);
    } else if (reference.starts_with('/')) {
        path = std::string(reference);
    } else if (places.base) {
        path = *places.base + "/" + std::string(reference);
    } else {
        return std::nullopt;  // a relative name with nothing to read it in
    }
    // A control character (a decoded "%00" or line break among them) names no file of the user's.
    if (std::any_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
        return std::nullopt;
    }
    const auto parts = components(path);
    if (!parts || parts->empty()) return std::nullopt;
    const bool allowed = (places.base && inside(*parts, *places.base)) ||
                         std::any_of(places.folders.begin(), places.folders.end(),
                                     [&](const std::string& folder) { return inside(*parts, folder); });
    if (!allowed) return std::nullopt;
    std::string url = "file://";
    for (const std::string_view part : *parts) url += "/" + Http::queryEncoded(part);
    return url;
}

// One file reference of a reply line: the name, and whether it stood alone at a line start
// (rather than after a link opening, 附件 or 已生成/已保存/已导出).
struct FileReference {
    std::string_view name;
    bool bare;
};

// The code point at `at` (an ill-formed byte reads as U+FFFD) and its length in bytes.
std::pair<char32_t, std::size_t> codePointAt(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) return {lead, 1};
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || at + length > text.size()) return {0xFFFD, 1};
    char32_t point = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
        point = (point << 6) | (byte(at + i) & 0x3F);
    }
    const bool overlong = (length == 3 && point < 0x800) || (length == 4 && point < 0x10000);
    if (overlong || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return {0xFFFD, 1};
    return {point, length};
}

// The length of the document extension (canvas, md, markdown, htm, html, doc, docx, xls, xlsx,
// csv or pdf, in any letter case) that starts at `at` and is followed by what may end a reference:
// ">)" or ")", white space up to the line's end, or one of "，。】」". Zero when there is none.
// Where two extensions fit (html and htm), the longer is tried first.
std::size_t extensionAt(std::string_view line, std::size_t at) {
    // Case-insensitive as folded: "ſ" (U+017F) reads as s and the Kelvin sign (U+212A) as k.
    const auto letters = [&](std::string_view word) -> std::size_t {
        std::size_t i = at;
        for (const char letter : word) {
            if (i < line.size() && (line[i] | 0x20) == letter && std::isalpha(static_cast<unsigned char>(line[i]))) {
                ++i;
            } else if (letter == 's' && line.substr(i).starts_with("\u017F")) {
                i += 2;
            } else if (letter == 'k' && line.substr(i).starts_with("\u212A")) {
                i += 3;
            } else {
                return 0;
            }
        }
        return i - at;
    };
    const auto closes = [&](std::size_t end) {
        if (end == line.size()) return true;
        const std::string_view rest = line.substr(end);
        if (rest.starts_with(')') || rest.starts_with(">)")) return true;
        for (const std::string_view mark : {"，", "。", "】", "」"})
            if (rest.starts_with(mark)) return true;
        // White space up to the end of the line, or up to a line break of another kind.
        for (std::size_t i = end; i < line.size();) {
            const auto [point, length] = codePointAt(line, i);
            if (Text::isLineBreak(point)) return true;
            if (!Text::isWhitespaceOrLineBreak(point)) return false;
            i += length;
        }
        return true;
    };
    for (const std::string_view word : {"canvas", "md", "markdown", "html", "htm", "docx", "doc", "xlsx", "xls", "csv", "pdf"}) {
        const std::size_t length = letters(word);
        if (length != 0 && closes(at + length)) return length;
    }
    return 0;
}

// Every file reference of one line, left to right and without overlaps, as a search would find
// them: at each place, a reference right after "](" (or "](<"), after 附件 and at least one of
// "：", ":" or " ", after 已生成, 已保存 or 已导出 and any of those, or at a line start; the
// reference is the shortest run without "<", ">", "(" and ")" that ends in "." and an extension
// that may end it (extensionAt). One pass: where each run may end is worked out once, from the
// back, instead of from every opening again.
std::vector<FileReference> fileReferences(std::string_view line) {
    std::vector<FileReference> result;
    // The candidates are few: most lines hold no "." before an extension's first letter at all.
    bool candidate = false;
    for (std::size_t dot = line.find('.'); dot != std::string_view::npos && !candidate; dot = line.find('.', dot + 1)) {
        if (dot + 1 == line.size()) break;
        const auto next = static_cast<unsigned char>(line[dot + 1]);
        candidate = next >= 0x80 || std::string_view("cmhdxpCMHDXP").find(static_cast<char>(next)) != std::string_view::npos;
    }
    if (!candidate) return result;

    // ends[i]: the end of the shortest reference that starts at i, or none (npos).
    constexpr std::size_t none = std::string_view::npos;
    std::vector<std::size_t> ends(line.size() + 1, none);
    for (std::size_t i = line.size(); i-- > 0;) {
        const char c = line[i];
        if (c == '<' || c == '>' || c == '(' || c == ')') continue;
        const std::size_t extension = c == '.' ? extensionAt(line, i + 1) : 0;
        ends[i] = extension != 0 ? i + 1 + extension : ends[i + 1];
    }
    const auto separators = [&](std::size_t at) {
        while (true) {
            if (at < line.size() && (line[at] == ':' || line[at] == ' ')) ++at;
            else if (line.substr(at).starts_with("：")) at += std::string_view("：").size();
            else return at;
        }
    };
    const auto lineStart = [&](std::size_t at) {
        if (at == 0) return true;
        const std::string_view before = line.substr(0, at);
        return before.ends_with('\v') || before.ends_with('\f') || before.ends_with('\r') || before.ends_with("\u0085") ||
               before.ends_with("\u2028") || before.ends_with("\u2029");
    };
    std::size_t at = 0;
    while (at < line.size()) {
        const std::string_view rest = line.substr(at);
        std::size_t from = none;
        if (rest.starts_with("](")) {
            from = at + 2;
            if (rest.starts_with("](<")) ++from;  // "<" never starts a reference: the one without it fails too
        }
        if ((from == none || ends[from] == none) && rest.starts_with("附件")) {
            from = separators(at + std::string_view("附件").size());
            if (from == at + std::string_view("附件").size()) from = none;
        }
        if ((from == none || ends[from] == none) &&
            (rest.starts_with("已生成") || rest.starts_with("已保存") || rest.starts_with("已导出"))) {
            from = separators(at + std::string_view("已生成").size());
        }
        bool bare = false;
        if ((from == none || ends[from] == none) && lineStart(at)) {
            from = at;
            bare = true;
        }
        if (from != none && ends[from] != none) {
            result.push_back({line.substr(from, ends[from] - from), bare});
            at = ends[from];
        } else {
            ++at;
        }
    }
    return result;
}

// The first 180 characters' first non-empty line without bold marks and heading, quote and
// list marks at its ends; else the first 80 characters of the instruction.
std::string titleOf(std::string_view report, std::string_view instruction) {
    const std::string head = Text::characterPrefix(report, 180);
    const std::vector<std::string_view> lines = Text::lines(head, Text::EmptyLines::omit);
    std::string title;
    if (!lines.empty()) {
        std::string line(lines.front());
        for (std::size_t at = line.find("**"); at != std::string::npos; at = line.find("**", at)) line.erase(at, 2);
        title = Text::trimming(line, U"#* >\t");
    }
    return title.empty() ? Text::characterPrefix(instruction, 80) : title;
}

// The first `count` non-empty lines of the text, split at every line break (LF, VT, FF, CR,
// NEL, LS, PS) as Text::lines splits it, without splitting the rest of a long reply.
std::vector<std::string_view> firstLines(std::string_view text, std::size_t count) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t at = 0; at <= text.size() && lines.size() < count;) {
        std::size_t width = 0;  // of the line break at `at`; 0 for none
        if (at < text.size()) {
            const auto c = static_cast<unsigned char>(text[at]);
            if (c >= 0x0A && c <= 0x0D) width = 1;
            else if (text.substr(at).starts_with("\u0085")) width = 2;
            else if (text.substr(at).starts_with("\u2028") || text.substr(at).starts_with("\u2029")) width = 3;
        }
        if (at == text.size() || width != 0) {
            if (at > start) lines.push_back(text.substr(start, at - start));
            if (at == text.size()) break;
            at += width;
            start = at;
        } else {
            ++at;
        }
    }
    return lines;
}

}  // namespace

std::vector<std::string> Workspace::ReportEntry::documents(std::string_view text, const Places& places) {
    std::vector<std::string> found;
    if (text.find('.') == std::string_view::npos) return found;
    // A reference never spans a line feed, and what may follow it (white space to the line's end)
    // is decided at the first line end, so each line is read on its own, once.
    std::unordered_set<std::string> listed;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        for (const FileReference& reference : fileReferences(line)) {
            const std::string name = Text::trimming(reference.name, U" \t");
            if (reference.bare && !name.starts_with('/') && !name.starts_with("file:")) {
                // A bare name at the start of a line must be a single word.
                const std::u32string points = Text::codePoints(name);
                if (std::any_of(points.begin(), points.end(), Text::isWhitespaceOrLineBreak)) continue;
            }
            std::optional<std::string> url = documentLink(name, places);
            if (!url || !listed.insert(*url).second) continue;
            found.push_back(std::move(*url));
        }
    }
    return found;
}

bool Workspace::ReportEntry::structured(std::string_view text, const Places& places) {
    // "canvas" as a word of its own: no letter of any script (项目canvas is none) next to it.
    static const Regex word("报告|日报|周报|月报|年报|简报|财报|研报|经营分析|市场分析|成本分析|(?i:(?:^|\\W)canvas(?:\\W|$))");
    // Eight pieces of at most nine: the ninth would be the unsplit rest, never looked at.
    for (const std::string_view piece : firstLines(text, 8)) {
        const std::string line = Text::trimming(piece, U" \t");
        const bool heading = line.starts_with("# ") || line.starts_with("## ") || line.starts_with("### ");
        if (heading && word.contains(line)) return true;
    }
    return !documents(text, places).empty();
}

std::vector<std::string> Workspace::documentFolders(const Business& business) const {
    std::vector<std::string> folders{Routine::shelves()};
    for (const Routine& routine : business.routines.value_or(std::vector<Routine>())) folders.push_back(routine.folder);
    for (const auto& [role, state] : roles) {
        if (state.directory) folders.push_back(*state.directory);
    }
    return folders;
}

std::vector<Workspace::ReportEntry> Workspace::reportEntries(const Business& business) const {
    // The newest completed record of each run, and what the pass learns of the run: whether its
    // newest report has been met, the entry made of it and its newest routine mark.
    struct Completed {
        bool reported = false;
        std::uint32_t entry = RunKey::Positions::none;
        const std::string* day = nullptr;
    };
    RunKey::Positions completed(runs.size());
    std::size_t completedCount = 0;
    for (std::size_t at = 0; at < runs.size(); ++at) {
        if (runs[at].outcome != RunRecord::Outcome::completed) continue;
        completed.assign(runs[at].id, static_cast<std::uint32_t>(at));
        ++completedCount;
    }
    std::vector<Completed> known(runs.size());
    std::unordered_set<UUID, RunKey::Hash, RunKey::Equal> questions;
    for (const ResultFeedback& note : business.resultFeedback.value_or(std::vector<ResultFeedback>())) {
        if (note.questionRun) questions.insert(*note.questionRun);
    }
    // The start of a routine day, by its key: a log holds few distinct days, and the calendar's
    // arithmetic is dear.
    std::unordered_map<std::string_view, std::optional<Date>> routineDays;
    const auto routineDay = [&](const std::string& key) {
        const auto [slot, added] = routineDays.try_emplace(key);
        if (added) slot->second = Routine::calendarDate(key);
        return slot->second;
    };
    // One pass over the log, newest first: it is long, and reading it is most of the work, so
    // nothing goes over it or over the entries a second time. A run's routine day is its newest
    // mark, the first one met; the marks sit on dispatch events, mostly older than the reports,
    // and reach an entry made already through its index.
    Places places{documentFolders(business), std::nullopt};
    std::vector<ReportEntry> entries;
    entries.reserve(completedCount);
    for (auto event = events.rbegin(); event != events.rend(); ++event) {
        if (event->routineOccurrence && event->runs && !event->runs->empty()) {
            const std::uint32_t marked = completed.find(event->runs->front());
            if (marked != RunKey::Positions::none && known[marked].day == nullptr) {
                Completed& run = known[marked];
                run.day = &event->routineOccurrence->day;
                if (run.entry != RunKey::Positions::none) {
                    if (const std::optional<Date> day = routineDay(*run.day)) entries[run.entry].day_ = *day;
                }
            }
        }
        if (!event->run) continue;
        const auto* report = std::get_if<GroupEvent::Kind::Report>(&event->kind.value);
        if (report == nullptr) continue;
        const std::uint32_t found = completed.find(*event->run);
        // Each run counts once, at its newest report; an older report of it gives nothing.
        if (found == RunKey::Positions::none || known[found].reported) continue;
        Completed& run = known[found];
        run.reported = true;
        if (report->text.empty()) continue;

        const RunRecord& record = runs[found];
        places.base = record.directory;
        bool isReport = true;
        if (!report->artifact) {
            isReport = questions.contains(record.id) ? !ReportEntry::documents(report->text, places).empty()
                                                     : ReportEntry::structured(report->text, places);
        }
        std::optional<Date> day = run.day ? routineDay(*run.day) : std::nullopt;
        run.entry = static_cast<std::uint32_t>(entries.size());
        entries.emplace_back(report->role, record, day.value_or(record.started.value_or(record.finished)),
                             titleOf(report->text, record.instruction), isReport);
    }
    return entries;
}

}  // namespace brivel

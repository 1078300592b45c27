/*
 * Rebuilds the full conversation of a forked chat as rows: what it inherited from its ancestors,
 * then its own turns. codexBranch climbs from the session to its parents through the headers of
 * their log files, collecting from each ancestor the turns before the fork point. The constructor
 * joins these segments root first and removes rows repeated where two segments meet, and history
 * packs the inherited rows with a chosen number of own ones. A chain that breaks on the way still
 * yields a transcript from what was collected, marked incomplete.
 */
#include "BrivelCore/History/BranchTranscript.hpp"

#include <unordered_map>
#include <unordered_set>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"

namespace brivel {

namespace {

void append(std::vector<BranchHistory::Exchange>& rows, std::span<const SavedTurn> segment,
            std::span<const SavedTurn> original) {
    for (std::size_t index = 0; index < segment.size(); ++index) {
        // Texts come from the segment but the start flags from the original, because the masked
        // copy has its flags cleared. The two spans must run in parallel, the original being at
        // least as long.
        BranchHistory::Exchange row{segment[index].user, segment[index].reply, std::nullopt};
        if (index == 0 || original[index].branchStart) row.start = true;
        rows.push_back(std::move(row));
    }
}

// What the first line of a Codex log says about forking; nothing when it is unreadable.
struct ForkHead {
    std::optional<std::string> parent;
    std::optional<std::int64_t> point;
    // Where this file begins, compared with the fork point to leave out files that start at or
    // after it.
    std::optional<std::int64_t> ordinal;

    // The ordinal is left out, as files of one session may begin at different places.
    bool sameFork(const ForkHead& other) const { return parent == other.parent && point == other.point; }
};

std::optional<std::int64_t> integer(const Json& value) {
    if (!value.isNumber()) return std::nullopt;
    return Text::number<std::int64_t>(value.numberText());
}

// The header of a log file of session `id`: "session_meta", that id, not started by a program.
std::optional<ForkHead> header(const std::filesystem::path& file, const std::string& id) {
    const auto line = ToolHistory::firstLine(file);
    if (!line) return std::nullopt;
    Json json;
    try {
        json = Json::parse(*line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!json.isObject()) return std::nullopt;
    const JsonObject& object = json.objectValue();
    const Json* type = object.find("type");
    const Json* payload = object.find("payload");
    if (!type || !type->isString() || type->stringValue() != "session_meta" || !payload || !payload->isObject())
        return std::nullopt;
    ForkHead head;
    if (const Json* ordinal = object.find("ordinal")) {
        // A field that is absent just stays unset, but one that is present and unreadable refuses
        // the whole header.
        if (!(head.ordinal = integer(*ordinal))) return std::nullopt;
    }
    const JsonObject& fields = payload->objectValue();
    const Json* session = fields.find("id");
    if (!session || !session->isString() || session->stringValue() != id) return std::nullopt;
    if (const Json* parent = fields.find("forked_from_id")) {
        if (!parent->isString()) return std::nullopt;
        head.parent = parent->stringValue();
    }
    if (const Json* point = fields.find("forked_from_ordinal_exclusive")) {
        if (!(head.point = integer(*point))) return std::nullopt;
    }
    if (const Json* source = fields.find("source")) {
        // A missing source is accepted; one that is not a string is refused like "exec".
        if (!source->isString() || source->stringValue() == "exec") return std::nullopt;
    }
    return head;
}

}  // namespace

BranchTranscript::BranchTranscript(std::span<const SavedTurn> local) : BranchTranscript(local, {}, false) {}

BranchTranscript::BranchTranscript(std::span<const SavedTurn> local, const std::vector<std::vector<SavedTurn>>& parents,
                                   bool incomplete)
    : depth(parents.size() + 1), incomplete(incomplete) {
    // Masking comes before joining, so the overlap test compares masked local texts. Parents are
    // not masked here and must come masked already, or a repeated row whose text was changed would
    // not be recognised.
    std::vector<SavedTurn> masked(local.begin(), local.end());
    for (SavedTurn& turn : masked) {
        turn.user = TranscriptText::stored(turn.user);
        turn.reply = TranscriptText::stored(turn.reply);
        turn.branchStart = false;
    }
    const auto join = [&](std::span<const SavedTurn> segment, std::span<const SavedTurn> original, bool isLocal) {
        if (!parents.empty() && !segment.empty()) {
            // Looks for the longest end of the rows that equals the beginning of the segment,
            // trying the longest first and never more than the segment holds. Rows A B C joined
            // with C D: B C fails against C D, C matches, the old C is erased and the segment adds
            // C D, giving A B C D.
            const std::size_t first = rows.size() > segment.size() ? rows.size() - segment.size() : 0;
            for (std::size_t start = first; start < rows.size(); ++start) {
                bool same = true;
                for (std::size_t k = start; k < rows.size() && same; ++k) {
                    same = rows[k].user == segment[k - start].user && rows[k].reply == segment[k - start].reply;
                }
                if (same) {
                    rows.erase(rows.begin() + std::ptrdiff_t(start), rows.end());
                    break;
                }
            }
        }
        // Must stand between the erasing and the appending: a repeated row then counts as the
        // branch's own, and localCount() equals the number of local turns. In the example above,
        // two rows are inherited and two are local.
        if (isLocal) inheritedCount = rows.size();
        append(rows, segment, original);
    };
    for (const std::vector<SavedTurn>& parent : parents) join(parent, parent, false);
    join(masked, local, true);
}

std::optional<BranchHistory> BranchTranscript::history(std::ptrdiff_t count) const {
    // Zero is allowed and means the inherited rows alone.
    if (count < 0 || static_cast<std::size_t>(count) > localCount()) return std::nullopt;
    return BranchHistory::packed(std::span(rows).first(inheritedCount + static_cast<std::size_t>(count)));
}

BranchTranscript ToolHistory::codexBranch(const std::string& id, const std::vector<SavedTurn>& local,
                                          const Cancellation& cancellation) {
    std::unordered_map<std::string, std::vector<std::filesystem::path>> table;
    // When two talks share an id, emplace keeps the files of the first.
    for (Talk& talk : codexTalks(true)) table.emplace(talk.id, std::move(talk.files));

    std::string current = id;
    std::unordered_set<std::string> visited{id};
    std::vector<std::vector<SavedTurn>> prefixes;
    std::int64_t limit = 0;
    bool first = true;
    bool incomplete = false;
    const auto built = [&] {
        // Prefixes are collected from the nearest ancestor to the root, so they are reversed here.
        return BranchTranscript(local, std::vector(prefixes.rbegin(), prefixes.rend()), incomplete);
    };
    while (true) {
        checkCancellation(cancellation);
        const auto found = table.find(current);
        if (found == table.end() || found->second.empty()) {
            incomplete = true;
            break;
        }
        const std::vector<std::filesystem::path>& files = found->second;
        const auto head = header(files.front(), current);
        if (!head) {
            incomplete = true;
            break;
        }
        // The session itself is not read from its logs, since its turns come in as local; only
        // ancestors are.
        if (!first) {
            std::vector<std::filesystem::path> remaining;
            for (const std::filesystem::path& file : files) {
                const auto fileHead = header(file, current);
                // All files of an ancestor must name the same fork, else it is unclear where the
                // chain leads, and the climb ends without this ancestor.
                if (!fileHead || !fileHead->sameFork(*head)) {
                    incomplete = true;
                    return built();
                }
                // With a limit of 120, a file beginning at 80 is read and one beginning at 120 is
                // not. A file without an ordinal is kept, as nothing shows where it begins.
                if (!fileHead->ordinal || *fileHead->ordinal < limit) remaining.push_back(file);
            }
            if (!remaining.empty()) {
                auto turns = codexPrefix(current, remaining, limit, cancellation);
                if (!turns) {
                    incomplete = true;
                    break;
                }
                prefixes.push_back(std::move(*turns));
            }
        }
        if (!head->parent) {
            // No parent means the root is reached, unless a fork point is given without one.
            incomplete = head->point.has_value();
            break;
        }
        if (!head->point || *head->point < 0) {
            incomplete = true;
            break;
        }
        // The limit can only shrink on the way up: a branch cut at 50 from a parent that was
        // itself cut at 80 takes the grandparent's part up to 50 only.
        limit = first ? *head->point : std::min(*head->point, limit);
        first = false;
        current = *head->parent;
        // A session met before means that the chain runs in a circle and would never end.
        if (!visited.insert(current).second) {
            incomplete = true;
            break;
        }
    }
    checkCancellation(cancellation);
    return built();
}

}  // namespace brivel

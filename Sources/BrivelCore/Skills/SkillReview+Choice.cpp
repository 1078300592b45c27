/*
 * Decides which tracked document the next skill review should take up. candidates() narrows the
 * tracked sources by what the instruction mentions and by the duties present; choose() compares
 * their contents with the digests recorded in the context and with past comparisons, orders what
 * is new, changed or due again, and picks one. Records are matched by key and digest, so the line
 * format built by recordPrefix() is shared by writing a comparison key and recognising an old one.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/Skills/SkillReview.hpp"
#include "BrivelCore/Skills/SkillYield.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel::SkillReview {

namespace {

// A comparison is due again this long after it was made, as long as its document is unchanged.
constexpr double reviewInterval = 28 * 24 * 3600;

bool occurs(std::string_view text, std::string_view part) {
    // An empty name would occur in every instruction and point at everything.
    return !part.empty() && text.find(part) != std::string_view::npos;
}

// The trailing " · " closes the key, so a record for "abc-2" is not taken for one of "abc".
std::string recordPrefix(const std::string& key) { return "- " + key + " · "; }

// Accepts exactly 20 lowercase hexadecimal digits; a longer digest or uppercase letters do not
// count.
bool hexadecimalDigest(std::string_view text) {
    return text.size() == 20 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Whether a context line records this key: the prefix, then exactly a digest.
bool records(std::string_view line, const std::string& key) {
    const std::string prefix = recordPrefix(key);
    return line.starts_with(prefix) && hexadecimalDigest(line.substr(prefix.size()));
}

// Whether one of the " + "-joined parts of a method label is exactly `part`.
bool labelled(std::string_view label, std::string_view part) {
    // Compares whole parts because a plain search would find "报价 v1" inside "报价 v12". In "报价 v12 +
    // 核算 v3" only "报价 v12" and "核算 v3" match.
    constexpr std::string_view separator = " + ";
    for (std::size_t from = 0;;) {
        const std::size_t at = label.find(separator, from);
        if (label.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from) == part) return true;
        if (at == std::string_view::npos) return false;
        from = at + separator.size();
    }
}

// Recognises a record of whatever key, where records() asks about one; choose() uses it to find
// the document reviewed last.
bool recordedLine(std::string_view line) {
    static const Regex pattern(R"(- [\w.-]+ · [a-f0-9]{20})");
    try {
        return pattern.matchesEntirely(line);
    } catch (const RegexSearchError&) {
        return false;  // a search that could not finish counts as no match
    }
}

}  // namespace

// Tries the narrowest reading first: topic or key, then duty or a member's short name, then
// everything tracked. tracked keeps the whole list, with duties reassigned, because choose() must
// find the last reviewed source even when the instruction excludes it. A normal return has at
// least one candidate.
Candidates candidates(const Capability& method, std::string_view instruction, const Workspace& workspace) {
    const std::vector<Role> active = workspace.active();
    std::set<std::string> duties;
    for (const Role& role : active) duties.insert(role.duty());

    Candidates result;
    result.tracked = sources(method);
    for (Source& source : result.tracked) {
        if (duties.contains(source.duty)) continue;
        // A tracked duty that nobody holds goes to the member whose title names it ("运维-…").
        for (const Role& role : active) {
            // The hyphen is part of the test, so a title that merely begins with the same
            // characters does not qualify. The first match in active order takes the source.
            if (role.title.starts_with(source.duty + "-") && role.duty() != "成员") {
                source.duty = role.duty();
                break;
            }
        }
    }

    std::vector<Source> pointed;
    for (const Source& source : result.tracked) {
        if (occurs(instruction, source.topic) || (!source.key().empty() && Text::containsIgnoringCase(instruction, source.key()))) {
            pointed.push_back(source);
        }
    }
    // Duties are consulted only if no topic or key was mentioned. A request like the one
    // skillCheckRequest() writes, with both a duty and a topic, thus stays on that topic instead
    // of widening to all of the duty's documents.
    if (pointed.empty()) {
        for (const Source& source : result.tracked) {
            const bool named = std::any_of(active.begin(), active.end(), [&](const Role& role) {
                return role.duty() == source.duty && occurs(instruction, role.shortName());
            });
            if (occurs(instruction, source.duty) || named) pointed.push_back(source);
        }
    }
    if (pointed.empty()) pointed = result.tracked;

    for (const Source& source : pointed) {
        if (duties.contains(source.duty)) result.candidates.push_back(source);
    }
    if (result.candidates.empty()) throw ClientError("当前跟踪目录没有匹配的在岗岗位。");
    return result;
}

// Sorts the candidates into new, changed and due again, puts them in order, steps away from the
// duty reviewed last, and then picks by yield priority, project need or position, in that order.
// If nothing is waiting, chosen stays empty while the recorded lines and unverified keys are still
// returned.
Choice choose(const Candidates& candidates, const std::map<std::string, std::string>& contents,
              const std::optional<std::string>& context, const std::vector<SkillRun>& history,
              const std::vector<Initiative>& projects, Date now, const Workspace& workspace) {
    std::map<std::string, std::string> digests;
    for (const auto& [key, text] : contents) digests[key] = digest(text);
    const std::vector<std::string> lines = context ? feedLines(*context) : std::vector<std::string>();

    Choice choice;
    std::vector<Source> fresh;
    std::vector<Source> changed;
    for (const Source& source : candidates.candidates) {
        const std::string key = source.key();
        if (!contents.contains(key)) choice.unverified.push_back(key);
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const std::string& line) { return records(line, key); });
        if (line != lines.end()) choice.recorded.push_back(*line);
        const auto known = digests.find(key);
        // A document without contents is only reported as unverified; lacking a digest, it can be
        // neither new, changed nor due.
        if (known == digests.end()) continue;
        // No record means new, and a record with another digest means changed. A record with the
        // current digest puts the source in neither list, leaving only the re-review below.
        if (line == lines.end()) fresh.push_back(source);
        else if (*line != recordPrefix(key) + known->second) changed.push_back(source);
    }

    const auto latest = [&](const std::string& key) -> std::optional<SkillComparison> {
        for (auto run = history.rbegin(); run != history.rend(); ++run) {
            if (run->comparison && run->comparison->source == key) return run->comparison;
        }
        return std::nullopt;
    };
    const std::vector<SkillReturn::Priority> priorities = SkillReturn::priorities(history, now);
    // The version in use for a source: same duty, an "own-" id, a version and the source's marker.
    // The effects must be exactly analyse then draft, since vector equality also compares order
    // and length.
    const auto activeVersion = [&](const Source& source) -> std::optional<Capability> {
        const std::string marker = distilledMarker(source.key());
        for (const Capability& module : workspace.capabilities) {
            if (module.duty == source.duty && module.version && module.id.starts_with("own-") &&
                module.purpose.find(marker) != std::string::npos &&
                module.effects == std::vector<Capability::Effect>{Capability::Effect::analyse, Capability::Effect::draft}) {
                return module;
            }
        }
        return std::nullopt;
    };
    // Gives a position in the priorities, where a lower one is more pressing. Without an adopted
    // version any entry for the duty counts; with one, the entry's label must name that very
    // version, so figures for an older version do not push the source forward.
    const auto priority = [&](const Source& source) -> std::optional<std::size_t> {
        const std::optional<Capability> adopted = activeVersion(source);
        for (std::size_t position = 0; position < priorities.size(); ++position) {
            const SkillReturn::Priority& entry = priorities[position];
            if (entry.duty != source.duty) continue;
            if (!adopted) return position;
            const std::string wanted = adopted->name + " v" + std::to_string(*adopted->version);
            if (labelled(entry.label, wanted)) return position;
        }
        return std::nullopt;
    };

    std::vector<std::pair<Source, Date>> due;
    for (const Source& source : candidates.candidates) {
        const std::string key = source.key();
        const std::optional<SkillComparison> comparison = latest(key);
        if (!comparison) continue;
        const auto known = digests.find(key);
        // A changed document is pending, never re-reviewed.
        if (known == digests.end() || known->second != comparison->digest) continue;
        // A comparison that passed is repeated only while its version is in use and a priority
        // points at it. One that did not pass needs only the interval to elapse.
        if (comparison->passed() && (!activeVersion(source) || !priority(source))) continue;
        // A comparison exactly 28 days old, 2,419,200 seconds, is already due, because only a
        // smaller difference is skipped.
        if (now.timeIntervalSinceReferenceDate - comparison->date.timeIntervalSinceReferenceDate < reviewInterval) continue;
        due.emplace_back(source, comparison->date);
    }
    // The longest-waiting comparison comes first, and equal dates keep the candidates' order.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.second < b.second; });

    std::vector<Source> pending = fresh;
    pending.insert(pending.end(), changed.begin(), changed.end());
    std::vector<Source> again;
    for (const auto& entry : due) {
        const std::string key = entry.first.key();
        // A source can be both: if its line is gone from the context it counts as new, though an
        // older comparison with the same digest exists. Dropping it here keeps it from being
        // listed twice.
        const bool waiting = std::any_of(pending.begin(), pending.end(), [&](const Source& other) { return other.key() == key; });
        if (!waiting) again.push_back(entry.first);
    }
    // Alternate between new documents and re-reviews from one review to the next.
    const auto compared = std::count_if(history.begin(), history.end(), [](const SkillRun& run) { return run.comparison.has_value(); });
    // With no comparison yet, again is empty and pending supplies the order. After one comparison
    // pending leads, after two the re-reviews lead, and so on; the other list follows, so nothing
    // is dropped.
    const std::vector<Source>& first = compared % 2 == 1 ? pending : again;
    const std::vector<Source>& second = compared % 2 == 1 ? again : pending;
    choice.order = first;
    choice.order.insert(choice.order.end(), second.begin(), second.end());

    std::vector<Source> rotated = choice.order;
    // Takes the last record in the context and looks its key up among all tracked sources. Sources
    // of that duty are then set aside, but only if others remain, so a lone duty can still be
    // reviewed. choice.order keeps the full list.
    const auto last = std::find_if(lines.rbegin(), lines.rend(), [](const std::string& line) { return recordedLine(line); });
    if (last != lines.rend()) {
        const auto reviewed = std::find_if(candidates.tracked.begin(), candidates.tracked.end(), [&](const Source& source) {
            return last->starts_with(recordPrefix(source.key()));
        });
        if (reviewed != candidates.tracked.end()) {
            std::vector<Source> others;
            for (const Source& source : choice.order) {
                if (source.duty != reviewed->duty) others.push_back(source);
            }
            if (!others.empty()) rotated = std::move(others);
        }
    }
    if (rotated.empty()) return choice;

    std::optional<Chosen> chosen;
    std::optional<std::size_t> best;
    for (const Source& source : rotated) {
        const std::optional<std::size_t> position = priority(source);
        // The strict comparison leaves the earlier source in place when two share a position, as
        // sources of one duty can.
        if (position && (!best || *position < *best)) {
            best = position;
            chosen.emplace(source, Reason::yield, "");
        }
    }
    // Without a yield priority, the first duty from the projects with a source in the rotation
    // decides; as urgent duties are listed first, a failed step outweighs a running one. If no
    // duty matches, the front of the rotation is taken.
    if (!chosen) {
        for (const std::string& duty : workspace.projectReviewDuties(projects, history)) {
            const auto found = std::find_if(rotated.begin(), rotated.end(), [&](const Source& source) { return source.duty == duty; });
            if (found != rotated.end()) {
                chosen.emplace(*found, Reason::project, "");
                break;
            }
        }
    }
    if (!chosen) chosen.emplace(rotated.front(), Reason::rotation, "");

    const std::string key = chosen->source.key();
    if (const auto known = digests.find(key); known != digests.end()) chosen->digest = known->second;
    chosen->adopted = activeVersion(chosen->source);
    // The last comparison is attached whatever its age or outcome, even if it was made for a
    // different digest.
    chosen->previous = latest(key);
    choice.chosen = std::move(chosen);
    return choice;
}

}  // namespace brivel::SkillReview

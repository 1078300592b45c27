#include "BrivelCore/Search/TeamSearch.hpp"

#include <dirent.h>
#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <simdjson.h>

#include <algorithm>
#include <cstring>
#include <array>
#include <mutex>
#include <set>
#include <thread>

#include "BrivelCore/Foundation/Json.hpp"
#include "BrivelCore/Foundation/JsonShape.hpp"
#include "BrivelCore/Foundation/MappedFile.hpp"
#include "BrivelCore/Foundation/PaddedJson.hpp"
#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SecretarySession.hpp"
#include "BrivelCore/History/TranscriptText.hpp"
#include "BrivelCore/Workspace/Workspace.hpp"

namespace brivel::TeamSearch {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t excerptLimit = 700;
constexpr std::size_t lineCap = 400'000;         // bytes; longer lines are never read
constexpr std::size_t firstLineCap = 2'000'000;  // bytes of a Codex log's first line
constexpr std::size_t clockStride = 1 << 20;     // bytes searched without an occurrence between clock reads

struct Root {
    std::string_view folder;
    Engine tool;
};
constexpr std::array<Root, 4> roots{{{".codex/sessions", Engine::codex},
                                     {".codex/archived_sessions", Engine::codex},
                                     {".claude/projects", Engine::claude},
                                     {".cursor/projects", Engine::cursor}}};
constexpr std::array<std::string_view, 3> prunedNames{"node_modules", "canvases", "subagents"};

Date dateOf(const struct timespec& time) {
    return Date::fromUnix(double(time.tv_sec) + double(time.tv_nsec) / 1e9);
}

// Depth first, each folder's entries in the order the file system lists them. Folders that
// cannot be opened add nothing. The root is followed when it is a link (a tool's folder moved to
// another disk); links met below it never are.
void walk(const fs::path& folder, Engine tool, std::vector<Transcript>& found, bool root = true) {
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (root ? 0 : O_NOFOLLOW));
    if (descriptor < 0) return;
    DIR* directory = ::fdopendir(descriptor);
    if (!directory) {
        ::close(descriptor);
        return;
    }
    std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
    while (const dirent* entry = ::readdir(directory)) {
        const std::string_view name = entry->d_name;
        if (name.empty() || name.front() == '.') continue;  // hidden, and "." and ".."
        if (tool == Engine::cursor && SecretarySession::isPrivate(name)) continue;
        if (std::find(prunedNames.begin(), prunedNames.end(), name) != prunedNames.end()) continue;
        struct stat status {};
        const bool statted = ::fstatat(descriptor, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0;
        const bool isFolder = statted && S_ISDIR(status.st_mode);
        if (name.size() > 6 && name.substr(name.size() - 6) == ".jsonl" && statted && S_ISREG(status.st_mode)) {
            found.push_back({folder / std::string(name), tool, dateOf(status.st_mtim), std::int64_t(status.st_size)});
        }
        if (isFolder) entries.emplace_back(std::string(name), true);
    }
    ::closedir(directory);
    for (const auto& [name, isFolder] : entries) walk(folder / name, tool, found, false);
}

std::string lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || path.size() == 1) return std::string(path);
    return std::string(path.substr(slash + 1));
}

// The value under `key` when `object` is an object that has it.
const Json* member(const Json& object, std::string_view key) {
    return object.isObject() ? object.objectValue().find(key) : nullptr;
}
const Json* member(const Json* object, std::string_view key) { return object ? member(*object, key) : nullptr; }

const std::string* text(const Json* value) { return value && value->isString() ? &value->stringValue() : nullptr; }

bool isTrue(const Json* value) { return value && value->isBool() && value->boolValue(); }

// The values a log line is read for; the rest of a line (tool output, mostly) is only checked.
const JsonShape& messageShape() {
    static const JsonShape piece{{{"type", nullptr}, {"text", nullptr}}};
    static const JsonShape body{{{"type", nullptr}, {"phase", nullptr}, {"role", nullptr}, {"content", &piece}}};
    static const JsonShape line{{{"payload", &body},
                                 {"message", &body},
                                 {"isSidechain", nullptr},
                                 {"isMeta", nullptr},
                                 {"role", nullptr},
                                 {"timestamp", nullptr},
                                 {"cwd", nullptr}}};
    return line;
}

const JsonShape& headShape() {
    static const JsonShape payload{{{"cwd", nullptr}}};
    static const JsonShape head{{{"payload", &payload}}};
    return head;
}

namespace ondemand = simdjson::ondemand;

// Whether a log line may be a message with a text, read without checking the line: a line that
// is no JSON is no message either, so only a line a text could come from needs the strict
// reader. It may not when its body (the first "payload" of Codex, the first "message" of the
// others) is no object; for Codex, when the body's first "type" is not "message"; when the
// body's first "content" is neither a string nor an array with an object whose first "type" is a
// text type and whose first "text" is a string. Whatever cannot be read this way may.
class TextSight {
public:
    // `readable` bytes from the line's start may be read.
    bool mayHoldText(std::string_view line, std::size_t readable, Engine tool) {
        const PaddedJson padded(line, readable, buffer_);
        ondemand::document document;
        ondemand::object root;
        if (parser_.iterate(padded.bytes, line.size(), padded.capacity).get(document) || document.get_object().get(root))
            return true;
        const Verdict verdict = bodyVerdict(root, tool == Engine::codex ? "payload" : "message", tool == Engine::codex);
        return verdict != Verdict::none;
    }

private:
    enum class Verdict { none, maybe };

    static bool isTextType(std::string_view type) { return type == "text" || type == "input_text" || type == "output_text"; }

    // The verdict on the object's first member named `key`: none when there is no such member.
    static Verdict bodyVerdict(ondemand::object& root, std::string_view key, bool typed) {
        for (auto field : root) {
            std::string_view name;
            if (field.unescaped_key().get(name)) return Verdict::maybe;
            if (name != key) continue;
            ondemand::object body;
            ondemand::json_type type;
            if (field.value().type().get(type)) return Verdict::maybe;
            if (type != ondemand::json_type::object) return Verdict::none;
            if (field.value().get_object().get(body)) return Verdict::maybe;
            return contentVerdict(body, typed);
        }
        return Verdict::none;
    }

    static Verdict contentVerdict(ondemand::object& body, bool typed) {
        bool typeSeen = false, contentSeen = false;
        Verdict content = Verdict::none;
        for (auto field : body) {
            std::string_view name;
            if (field.unescaped_key().get(name)) return Verdict::maybe;
            if (typed && name == "type" && !typeSeen) {
                typeSeen = true;
                std::string_view type;
                if (field.value().get_string().get(type) || type != "message") return Verdict::none;
            } else if (name == "content" && !contentSeen) {
                contentSeen = true;
                ondemand::value value;
                if (field.value().get(value)) return Verdict::maybe;
                content = piecesVerdict(value);
                if (content == Verdict::none) return Verdict::none;
            }
        }
        return typed && !typeSeen ? Verdict::none : content;
    }

    static Verdict piecesVerdict(ondemand::value& content) {
        ondemand::json_type type;
        if (content.type().get(type)) return Verdict::maybe;
        if (type == ondemand::json_type::string) return Verdict::maybe;
        if (type != ondemand::json_type::array) return Verdict::none;
        ondemand::array pieces;
        if (content.get_array().get(pieces)) return Verdict::maybe;
        for (auto element : pieces) {
            ondemand::value piece;
            if (element.get(piece) || piece.type().get(type)) return Verdict::maybe;
            if (type != ondemand::json_type::object) continue;
            ondemand::object members;
            if (piece.get_object().get(members)) return Verdict::maybe;
            bool typeSeen = false, textSeen = false, textType = false, textString = false;
            for (auto field : members) {
                std::string_view name;
                if (field.unescaped_key().get(name)) return Verdict::maybe;
                if (name == "type" && !typeSeen) {
                    typeSeen = true;
                    std::string_view value;
                    textType = !field.value().get_string().get(value) && isTextType(value);
                } else if (name == "text" && !textSeen) {
                    textSeen = true;
                    ondemand::json_type kind;
                    if (field.value().type().get(kind)) return Verdict::maybe;
                    textString = kind == ondemand::json_type::string;
                }
            }
            if (textType && textString) return Verdict::maybe;
        }
        return Verdict::none;
    }

    ondemand::parser parser_;
    std::string buffer_;
};

std::optional<Json> parsed(std::string_view bytes, const JsonShape& shape) {
    try {
        return parseShaped(bytes, shape);
    } catch (const std::exception&) {
        return std::nullopt;  // a line that is no JSON is no message
    }
}

bool isASCII(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The first letter of each blank-separated word upper-cased, the rest lower-cased (ASCII only).
std::string capitalised(std::string_view term) {
    std::string result(term);
    bool start = true;
    for (char& c : result) {
        const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        c = start ? char(std::toupper(static_cast<unsigned char>(c))) : char(std::tolower(static_cast<unsigned char>(c)));
        start = blank;
    }
    return result;
}

}  // namespace

std::vector<std::string> needles(const SearchQuery& query) {
    std::vector<std::string> result;
    for (std::size_t t = 0; t < query.terms.size(); ++t) {
        const std::string& term = query.terms[t];
        std::vector<std::string> forms{term};
        const auto add = [&](const std::string& form) {
            if (std::find(forms.begin(), forms.end(), form) == forms.end()) forms.push_back(form);
        };
        if (isASCII(term)) {
            std::string upper(term);
            for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
            add(upper);
            add(capitalised(term));
        }
        // As the user wrote it: "iPhone" and "İstanbul" are in logs in no form made from the term.
        if (t < query.spellings.size()) {
            for (const auto& spelling : query.spellings[t]) add(spelling);
        }
        for (auto& form : forms) result.push_back(std::move(form));
    }
    return result;
}

namespace {

bool pastDeadline(Date until, const Cancellation& cancellation) {
    return cancellation.stop_requested() || Date::now() > until;
}

// Finds where any of a few byte strings occurs next. Each place is first filtered on its first
// three bytes: every byte's two half-bytes are looked up in tables of eight groups of needles, and
// a place passes when one group allows all three bytes; only places that pass are compared in
// full. With AVX2, 32 places are filtered at once.
class NeedleFinder {
public:
    explicit NeedleFinder(const std::vector<std::string>& needles) : needles_(needles) {
        for (auto& table : low_) table.fill(0);
        for (auto& table : high_) table.fill(0);
        // Needles sharing their first bytes share a group, so that a group's tables stay sharp.
        std::vector<std::size_t> order;
        for (std::size_t n = 0; n < needles.size(); ++n) {
            if (!needles[n].empty()) order.push_back(n);
        }
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return needles[a].substr(0, width) < needles[b].substr(0, width);
        });
        for (std::size_t rank = 0; rank < order.size(); ++rank) {
            const std::size_t n = order[rank];
            const std::size_t group = rank * groups / order.size();
            groups_[group].push_back(n);
            const auto bit = static_cast<unsigned char>(1u << group);
            for (std::size_t k = 0; k < width; ++k) {
                for (std::size_t half = 0; half < 16; ++half) {
                    // A needle shorter than the filter allows any byte where it has none.
                    const auto byte = static_cast<unsigned char>(k < needles[n].size() ? needles[n][k] : 0);
                    const bool any = k >= needles[n].size();
                    for (std::size_t lane : {half, half + 16}) {
                        if (any || half == (byte & 15u)) low_[k][lane] |= bit;
                        if (any || half == (byte >> 4)) high_[k][lane] |= bit;
                    }
                }
            }
        }
    }

    // The first place in [from, limit) where a needle begins (it may end after `limit`), with the
    // lowest-numbered needle that begins there; npos when there is none.
    std::size_t find(std::string_view bytes, std::size_t from, std::size_t limit, std::size_t& needle) const {
#if defined(__x86_64__)
        if (hasAVX2()) return findAVX2(bytes, from, limit, needle);
#endif
        for (std::size_t at = from; at < limit; ++at) {
            unsigned char passing = 0xFF;
            for (std::size_t k = 0; k < width; ++k) {
                const auto byte = static_cast<unsigned char>(at + k < bytes.size() ? bytes[at + k] : 0);
                passing &= low_[k][byte & 15u] & high_[k][byte >> 4];
            }
            if (passing && (needle = lowestAt(bytes, at, passing)) != npos) return at;
        }
        return npos;
    }

    static constexpr std::size_t npos = std::string_view::npos;

private:
    static constexpr std::size_t width = 3, groups = 8;

    // The lowest needle of the passing groups that occurs at `at`; npos when none does.
    std::size_t lowestAt(std::string_view bytes, std::size_t at, unsigned passing) const {
        std::size_t lowest = npos;
        for (; passing; passing &= passing - 1) {
            for (const std::size_t n : groups_[std::size_t(__builtin_ctz(passing))]) {
                const std::string& candidate = needles_[n];
                if (n < lowest && candidate.size() <= bytes.size() - at &&
                    std::memcmp(bytes.data() + at, candidate.data(), candidate.size()) == 0)
                    lowest = n;
            }
        }
        return lowest;
    }

#if defined(__x86_64__)
    __attribute__((target("avx2"))) std::size_t findAVX2(std::string_view bytes, std::size_t from, std::size_t limit,
                                                         std::size_t& needle) const {
        const __m256i halfMask = _mm256_set1_epi8(0x0F);
        __m256i low[width], high[width];
        for (std::size_t k = 0; k < width; ++k) {
            low[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low_[k].data()));
            high[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high_[k].data()));
        }
        // The last bytes are read from a copy followed by zeros, which the full comparison refuses.
        char rest[32 + width] = {};
        alignas(32) unsigned char passing[32];
        for (std::size_t at = from; at < limit; at += 32) {
            const char* block = bytes.data() + at;
            if (bytes.size() - at < 32 + width) {
                std::memset(rest, 0, sizeof rest);
                std::memcpy(rest, block, bytes.size() - at);
                block = rest;
            }
            __m256i groups = _mm256_set1_epi8(-1);
            for (std::size_t k = 0; k < width; ++k) {
                const __m256i place = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + k));
                const __m256i lows = _mm256_shuffle_epi8(low[k], _mm256_and_si256(place, halfMask));
                const __m256i highs = _mm256_shuffle_epi8(high[k], _mm256_and_si256(_mm256_srli_epi16(place, 4), halfMask));
                groups = _mm256_and_si256(groups, _mm256_and_si256(lows, highs));
            }
            std::uint32_t candidates =
                ~static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(groups, _mm256_setzero_si256())));
            if (limit - at < 32) candidates &= (1u << (limit - at)) - 1;
            if (!candidates) continue;
            _mm256_store_si256(reinterpret_cast<__m256i*>(passing), groups);
            for (; candidates; candidates &= candidates - 1) {
                const std::size_t i = std::size_t(__builtin_ctz(candidates));
                if ((needle = lowestAt(bytes, at + i, passing[i])) != npos) return at + i;
            }
        }
        return npos;
    }
#endif

    const std::vector<std::string>& needles_;
    std::array<std::vector<std::size_t>, groups> groups_;
    std::array<std::array<unsigned char, 32>, width> low_, high_;  // by half-byte, once for each 16-byte lane
};

// What a line's message text can score, judged from the line's bytes alone. The text is made of
// the line's strings, unescaped and lowered, so a term of ASCII letters, digits and blanks, or of
// characters that have no case (Chinese, kana, Hangul), is in it only where the line holds it as
// it is, its letters in either case, unless a \u escape spells it or the Kelvin sign or İ (which
// lower to "k" and "i") stands in it. Other terms count as held.
class ScoreBound {
public:
    explicit ScoreBound(const SearchQuery& query) : query_(query) {
        for (const std::string& term : query.terms) {
            terms_.push_back({term, isBounded(term), 10 * int(std::min<std::size_t>(Text::characterCount(term), 6))});
        }
        for (const std::string& term : query.basic) {
            const auto place = std::find_if(terms_.begin(), terms_.end(), [&](const Term& held) { return held.text == term; });
            basic_.push_back(std::size_t(place - terms_.begin()));
        }
        phraseCounts_ = Text::characterCount(query.phrase) >= 3;
        phraseBounded_ = isBounded(query.phrase);
    }

    // Whether the line holds enough of the basic terms to score at all.
    bool mayScore(std::string_view line) const {
        if (escapesText(line)) return true;
        std::size_t held = 0, missed = 0;
        for (const std::size_t term : basic_) {
            mayHold(line, terms_[term]) ? ++held : ++missed;
            if (!query_.enough(basic_.size() - missed)) return false;
        }
        return query_.enough(held);
    }

    // Whether the line, which may score, may score `score` or more.
    bool mayReach(std::string_view line, int score) const {
        if (escapesText(line)) return true;
        int most = 0;
        for (const Term& term : terms_) most += mayHold(line, term) ? term.weight : 0;
        if (most >= score) return true;
        return phraseCounts_ && most + 40 >= score && (!phraseBounded_ || holds(line, query_.phrase));
    }

private:
    struct Term {
        std::string text;
        bool bounded;
        int weight;
    };

    static bool isCaseless(char32_t c) {
        return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
               (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F);
    }

    static bool isBounded(std::string_view term) {
        for (const char32_t c : Text::codePoints(term)) {
            if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || isCaseless(c)) continue;
            return false;
        }
        return true;
    }

    static bool holds(std::string_view line, std::string_view term) {
        return Text::containsFoldingASCII(line, term) ||
               (term.find('k') != std::string_view::npos && Text::contains(line, "\u212A")) ||
               (term.find('i') != std::string_view::npos && Text::contains(line, "\u0130"));
    }

    static bool mayHold(std::string_view line, const Term& term) { return !term.bounded || holds(line, term.text); }

    // Whether a \u escape in the line may stand for a character of a term: any but a control
    // character (tool output escapes its colour codes).
    static bool escapesText(std::string_view line) {
        if (!Text::contains(line, "\\u")) return false;
        for (std::size_t at = line.find("\\u"); at != std::string_view::npos; at = line.find("\\u", at + 2)) {
            const std::string_view digits = line.substr(at + 2, 4);
            if (digits.size() < 4 || !digits.starts_with("00") || !std::isxdigit(static_cast<unsigned char>(digits[3])) ||
                (digits[2] != '0' && digits[2] != '1'))
                return true;
        }
        return false;
    }

    const SearchQuery& query_;
    std::vector<Term> terms_;
    std::vector<std::size_t> basic_;  // places in terms_
    bool phraseCounts_ = false, phraseBounded_ = false;
};

// One line of the file that was read and scored, with where a needle-by-needle search would have
// met it first: by the lowest needle it holds, then by its place.
struct Found {
    std::size_t start = 0, end = 0;
    std::size_t first = 0;  // the lowest needle at the line's first occurrence
    std::optional<std::size_t> lowest;

    // The lowest needle the line holds when that is below `bound`; otherwise `bound` or more.
    std::size_t lowestBelow(std::string_view bytes, const std::vector<std::string>& needles, std::size_t bound) {
        if (lowest) return *lowest;
        const std::string_view line = bytes.substr(start, end - start);
        for (std::size_t n = 0; n < std::min(bound, first); ++n) {
            if (Text::contains(line, needles[n])) return *(lowest = n);
        }
        if (first < bound) return *(lowest = first);
        return bound;
    }
    std::size_t exactLowest(std::string_view bytes, const std::vector<std::string>& needles) {
        return lowestBelow(bytes, needles, first + 1);
    }
    // Whether the line would be met before `other`, whose lowest needle is known.
    bool before(std::string_view bytes, const std::vector<std::string>& needles, const Found& other) {
        const std::size_t mine = lowestBelow(bytes, needles, *other.lowest + 1);
        return mine != *other.lowest ? mine < *other.lowest : start < other.start;
    }
};

// A scored line kept among the file's best.
struct Kept {
    int score;
    Date date;
    Found found;
    Line line;
};

std::string toolName(Engine tool) { return std::string(engineRawValues.rawValue(tool)); }

}  // namespace

std::vector<Transcript> transcripts(const std::filesystem::path& home) {
    std::vector<Transcript> found;
    for (const Root& root : roots) walk(home / root.folder, root.tool, found);
    std::stable_sort(found.begin(), found.end(),
                     [](const Transcript& a, const Transcript& b) { return a.modified > b.modified; });
    return found;
}

std::optional<std::string> folder(const Transcript& transcript, std::string_view bytes) {
    switch (transcript.tool) {
        case Engine::codex: {
            const std::size_t feed = bytes.find('\n');
            if (feed == std::string_view::npos || feed >= firstLineCap) return std::nullopt;
            const auto json = parsed(bytes.substr(0, feed), headShape());
            if (!json) return std::nullopt;
            const Json* payload = member(*json, "payload");
            const std::string* cwd = text(member(payload, "cwd"));
            if (!cwd) return std::nullopt;
            return lastComponent(*cwd);
        }
        case Engine::cursor: {
            bool next = false;
            for (const auto& component : transcript.url) {
                if (next) {
                    std::optional<std::string> last;
                    std::string_view name = component.native();
                    std::size_t from = 0;
                    while (from <= name.size()) {
                        const std::size_t dash = std::min(name.find('-', from), name.size());
                        if (dash > from) last = std::string(name.substr(from, dash - from));
                        from = dash + 1;
                    }
                    return last;
                }
                if (component == "projects") next = true;
            }
            return std::nullopt;
        }
        case Engine::claude:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<Line> message(std::string_view bytes, Engine tool) { return message(bytes, bytes.size(), tool); }

std::optional<Line> message(std::string_view bytes, std::size_t readable, Engine tool) {
    // Every message holds the text "message": as Codex's payload type, as the key of the others'
    // message. A line with neither it nor a \u escape, which could spell it otherwise, is no
    // message, and most lines of tool output need no parsing.
    static const std::vector<std::string> marks{"\"message\"", "\\u"};
    static const NeedleFinder markFinder(marks);
    std::size_t mark = 0;
    if (markFinder.find(bytes, 0, bytes.size(), mark) == NeedleFinder::npos) return std::nullopt;
    // Tool results are message lines too, but with no text: those are passed over unchecked.
    thread_local TextSight sight;
    if (!sight.mayHoldText(bytes, readable, tool)) return std::nullopt;
    const auto json = parsed(bytes, messageShape());
    if (!json || !json->isObject()) return std::nullopt;
    const Json* body = nullptr;
    if (tool == Engine::codex) {
        body = member(*json, "payload");
        if (!body || !body->isObject()) return std::nullopt;
        const std::string* type = text(member(body, "type"));
        if (!type || *type != "message") return std::nullopt;
        if (const std::string* phase = text(member(body, "phase")); phase && *phase != "final_answer") return std::nullopt;
    } else {
        if (isTrue(member(*json, "isSidechain")) || isTrue(member(*json, "isMeta"))) return std::nullopt;
        body = member(*json, "message");
        if (!body || !body->isObject()) return std::nullopt;
    }
    const Json* roleValue = body->objectValue().contains("role") ? member(body, "role") : member(*json, "role");
    const std::string* role = text(roleValue);
    if (!role || (*role != "user" && *role != "assistant")) return std::nullopt;

    std::string content;
    if (const Json* value = member(body, "content")) {
        if (value->isString()) {
            content = value->stringValue();
        } else if (value->isArray()) {
            bool firstPiece = true;
            for (const Json& element : value->arrayValue()) {
                const std::string* type = text(member(element, "type"));
                const std::string* piece = text(member(element, "text"));
                if (!type || !piece || (*type != "text" && *type != "input_text" && *type != "output_text")) continue;
                if (!firstPiece) content.push_back('\n');
                content += *piece;
                firstPiece = false;
            }
        }
    }
    if (tool == Engine::cursor) {
        static constexpr std::string_view open = "<user_query>", close = "</user_query>";
        const std::size_t opened = content.find(open), closed = content.find(close);
        if (opened != std::string::npos && closed != std::string::npos && closed >= opened + open.size()) {
            content = content.substr(opened + open.size(), closed - opened - open.size());
        }
    }
    Line line;
    line.user = *role == "user";
    // The text came out of the JSON reader, so it is well-formed: when it begins and ends with a
    // printable ASCII character there is nothing to trim.
    const auto printable = [](char c) { return c > ' ' && c < 0x7F; };
    const bool untrimmed = !content.empty() && printable(content.front()) && printable(content.back());
    line.text = untrimmed ? std::move(content) : Text::trimmed(content);
    if (line.text.empty()) return std::nullopt;
    if (line.user && (line.text.front() == '<' || line.text.starts_with("# AGENTS.md"))) return std::nullopt;
    // The needles were matched on the raw bytes; what is scored, kept and shown is masked.
    TranscriptText::mask(line.text);
    if (const std::string* stamp = text(member(*json, "timestamp"))) {
        line.date = Date::fromISO8601(*stamp, Date::ISO8601Fraction::required);
    }
    if (const std::string* cwd = text(member(*json, "cwd"))) line.project = lastComponent(*cwd);
    return line;
}

std::optional<std::vector<Scored>> scan(const Transcript& transcript, const SearchQuery& query, Date until,
                                        const Cancellation& cancellation) {
    return scan(transcript, query, [&] { return pastDeadline(until, cancellation); });
}

std::optional<std::vector<Scored>> scan(const Transcript& transcript, const SearchQuery& query,
                                        const std::function<bool()>& stop) {
    const MappedFile file(transcript.url);
    // Not read, so not scanned: the search counts only files it actually looked through.
    if (!file.readable()) return std::nullopt;
    const std::string_view bytes = file.bytes();
    if (bytes.empty()) return std::vector<Scored>{};

    // One pass through the file in place of one per needle. Each line holding a needle is read
    // once, where it lies; the order a needle-by-needle search would have met the lines in (by
    // lowest needle, then place) is worked out only where it decides something: between hits of
    // equal score and date, and for the file's project label, which the first scored line fixes.
    const std::vector<std::string> all = needles(query);
    const NeedleFinder finder(all);
    const ScoreBound bound(query);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t size = bytes.size();
    std::vector<Kept> best;  // at most two, best first
    std::optional<Found> firstScored;
    std::optional<std::pair<Found, std::string>> firstWithProject;
    bool stopped = false;
    const auto ranksBefore = [&](Kept& pair, Kept& other) {
        if (pair.score != other.score) return pair.score > other.score;
        if (pair.date != other.date) return pair.date > other.date;
        other.found.exactLowest(bytes, all);
        return pair.found.before(bytes, all, other.found);
    };
    std::size_t position = 0;  // always a line's start
    while (position < size) {
        // The clock is read at every occurrence, and after every stretch of this many bytes
        // without one, so that a long file without hits cannot outlast the deadline.
        const std::size_t limit = std::min(size, position + clockStride);
        std::size_t first = 0;
        const std::size_t at = finder.find(bytes, position, limit, first);
        if (at == NeedleFinder::npos) {
            position = limit;
            if (position < size && stop()) {
                stopped = true;
                break;
            }
            continue;
        }
        if (stop()) {
            stopped = true;
            break;
        }
        // The line around the occurrence. No line starts before `position`, so the walk back
        // looks no further than that, nor than the cap.
        const std::size_t from = std::max(position, at > lineCap ? at - lineCap : 0);
        const void* feedBefore = at > from ? ::memrchr(data + from, '\n', at - from) : nullptr;
        const bool startFound = feedBefore || from == position;
        const std::size_t start = feedBefore ? std::size_t(static_cast<const unsigned char*>(feedBefore) - data) + 1 : from;
        const void* feedAfter = ::memchr(data + at, '\n', size - at);
        const std::size_t end = feedAfter ? std::size_t(static_cast<const unsigned char*>(feedAfter) - data) : size;
        position = end + 1;
        if (!startFound || end - start >= lineCap) continue;
        const std::string_view lineBytes = bytes.substr(start, end - start);
        if (!bound.mayScore(lineBytes)) continue;
        // With two kept, a line that cannot reach the second's score changes nothing, once no later
        // line can become the first scored one or, if it may name its folder, the first with one.
        const auto settled = [](const std::optional<Found>& found) { return found && *found->lowest == 0; };
        if (best.size() == 2 && settled(firstScored) &&
            (!Text::contains(lineBytes, "\"cwd\"") || (firstWithProject && *firstWithProject->first.lowest == 0)) &&
            !bound.mayReach(lineBytes, best[1].score))
            continue;

        auto line = message(bytes.substr(start, end - start), size - start, transcript.tool);
        if (!line) continue;
        const int score = query.score(line->text);
        if (score <= 0) continue;
        Found found{start, end, first, std::nullopt};
        if (!firstScored) {
            found.exactLowest(bytes, all);
            firstScored = found;
        } else if (*firstScored->lowest > 0 && found.before(bytes, all, *firstScored)) {
            found.exactLowest(bytes, all);
            firstScored = found;
        }
        if (line->project) {
            if (!firstWithProject) {
                found.exactLowest(bytes, all);
                firstWithProject.emplace(found, *line->project);
            } else if (*firstWithProject->first.lowest > 0 && found.before(bytes, all, firstWithProject->first)) {
                found.exactLowest(bytes, all);
                firstWithProject.emplace(found, *line->project);
            }
        }
        Kept pair{score, line->date.value_or(transcript.modified), found, std::move(*line)};
        auto place = best.begin();
        while (place != best.end() && !ranksBefore(pair, *place)) ++place;
        if (place - best.begin() >= 2) continue;  // would be dropped at once
        best.insert(place, std::move(pair));
        if (best.size() > 2) best.pop_back();
    }
    if (stopped && best.empty()) return std::nullopt;

    // A line that names no folder takes the label the file had when a needle-by-needle search met
    // it: the first scored line's folder or else the file's own, once there was a scored line;
    // without a file's own, the folder of the first scored line that names one, if met before.
    std::optional<std::optional<std::string>> fileLabel;
    std::vector<Scored> result;
    for (Kept& pair : best) {
        std::string project;
        if (pair.line.project) {
            project = *pair.line.project;
        } else {
            if (!fileLabel) fileLabel = folder(transcript, bytes);
            if (*fileLabel) {
                const std::string* named = nullptr;
                if (firstWithProject && firstScored && firstWithProject->first.start == firstScored->start) {
                    named = &firstWithProject->second;
                }
                project = named ? *named : **fileLabel;
            } else if (firstWithProject) {
                pair.found.exactLowest(bytes, all);
                if (firstWithProject->first.before(bytes, all, pair.found)) project = firstWithProject->second;
            }
        }
        std::string title = pair.line.user ? "我" : "AI";
        if (!project.empty()) title += " · " + project;
        result.emplace_back(pair.score, SearchHit{UUID(), toolName(transcript.tool), std::move(title),
                                                  query.excerpt(pair.line.text, excerptLimit), pair.date, std::nullopt,
                                                  std::nullopt});
    }
    return result;
}

SearchResult run(const SearchQuery& query, const Workspace& workspace, const std::vector<Customer>& customers,
                 const std::filesystem::path& home, std::size_t limit, double seconds, const Cancellation& cancellation) {
    std::vector<Scored> gathered = workspace.matches(query);

    for (const Customer& customer : customers) {
        std::vector<std::string_view> parts{customer.name, Customer::stageTexts.rawValue(customer.stage), customer.need,
                                            customer.next, customer.source};
        for (const auto& note : customer.notes) parts.push_back(note.text);
        std::string searched;
        for (const auto part : parts) {
            if (part.empty()) continue;
            if (!searched.empty()) searched.push_back('\n');
            searched += part;
        }
        const int score = query.score(searched);
        if (score <= 0) continue;
        const Date date = customer.notes.empty() ? customer.created : customer.notes.back().date;
        gathered.emplace_back(score + 25, SearchHit{UUID(), "客户", customer.name, query.excerpt(searched, excerptLimit),
                                                    date, std::nullopt, std::nullopt});
    }

    // The team's own tool sessions are its records already.
    std::set<std::string> excluded;
    const auto exclude = [&](const std::optional<UUID>& thread) {
        if (!thread) return;
        std::string id = thread->text();
        for (char& c : id) c = char(std::tolower(static_cast<unsigned char>(c)));
        excluded.insert(std::move(id));
    };
    for (const auto& record : workspace.runs) exclude(record.thread);
    for (const auto& [role, state] : workspace.roles) {
        exclude(state.thread());
        for (const auto& parked : state.sessions()) exclude(parked.thread);
    }
    std::vector<Transcript> candidates;
    for (auto& transcript : transcripts(home)) {
        std::string path = transcript.url.string();
        for (char& c : path) c = char(std::tolower(static_cast<unsigned char>(c)));
        const bool own = std::any_of(excluded.begin(), excluded.end(),
                                     [&](const std::string& id) { return path.find(id) != std::string::npos; });
        if (!own) candidates.push_back(std::move(transcript));
    }

    const Date deadline = Date::now().adding(seconds);
    std::int64_t checked = 0;
    {
        std::mutex lock;
        std::size_t next = 0;
        const auto worker = [&] {
            for (;;) {
                std::size_t index;
                {
                    const std::lock_guard guard(lock);
                    if (next >= candidates.size()) return;
                    index = next++;
                }
                if (pastDeadline(deadline, cancellation)) continue;  // drains the rest at once
                auto found = scan(candidates[index], query, deadline, cancellation);
                if (!found) continue;
                const std::lock_guard guard(lock);
                ++checked;
                for (auto& pair : *found) gathered.push_back(std::move(pair));
            }
        };
        // Three scans at most in flight.
        std::vector<std::jthread> scans;
        for (std::size_t i = 0; i < std::min<std::size_t>(3, candidates.size()); ++i) scans.emplace_back(worker);
    }

    std::stable_sort(gathered.begin(), gathered.end(), [](const Scored& a, const Scored& b) {
        if (a.first != b.first) return a.first > b.first;
        return a.second.date.value_or(Date::distantPast()) > b.second.date.value_or(Date::distantPast());
    });
    SearchResult result;
    std::set<std::string> seen;
    for (auto& [score, hit] : gathered) {
        if (result.hits.size() >= limit) break;
        if (!seen.insert(Text::characterPrefix(hit.text, 120)).second) continue;
        result.hits.push_back(std::move(hit));
    }
    result.checked = checked;
    result.total = static_cast<std::int64_t>(candidates.size());
    return result;
}

}  // namespace brivel::TeamSearch

#include <simdjson.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <unordered_set>

#include "BrivelCore/Foundation/Concurrency.hpp"
#include "BrivelCore/Foundation/DateFormatter.hpp"
#include "BrivelCore/Foundation/Processor.hpp"
#include "BrivelCore/Foundation/Regex.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/ToolHistory.hpp"
#include "BrivelCore/History/TranscriptText.hpp"
#include "BrivelCore/Vault/CredentialForms.hpp"
#include "BrivelUnzst/xxh64.h"

namespace brivel {

namespace {

// Plain logs are read from their last 160 MiB only, so a huge log costs bounded work.
constexpr std::int64_t tailBytes = 167'772'160;
// Tags matched at a text's start are looked for in its first 200 characters only.
constexpr std::size_t tagWindow = 200;

using Types = std::initializer_list<std::string_view>;

// Text::trimmed for the well-formed UTF-8 that JSON strings hold, looking only at the code
// points it takes away and the two that stop it, as a part of the text; nullopt when its ends
// are not well-formed (Text::trimmed then repairs them).
std::optional<std::string_view> trimmedPart(std::string_view text) {
    const auto isBlank = [](std::string_view character) {
        if (const auto c = static_cast<unsigned char>(character.front()); character.size() == 1 && c < 0x80) {
            return std::optional<bool>(c == ' ' || (c >= 0x09 && c <= 0x0D));
        }
        const std::u32string decoded = Text::codePoints(character);
        if (decoded.size() != 1 || decoded.front() == 0xFFFD) return std::optional<bool>();  // not well-formed
        return std::optional<bool>(Text::isWhitespaceOrLineBreak(decoded.front()));
    };
    const auto length = [](unsigned char lead) -> std::size_t {
        return lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    };
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end) {
        const std::size_t size = std::min(length(static_cast<unsigned char>(text[start])), end - start);
        const auto blank = isBlank(text.substr(start, size));
        if (!blank) return std::nullopt;
        if (!*blank) break;
        start += size;
    }
    while (end > start) {
        std::size_t first = end - 1;
        while (first > start && end - first < 4 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        const auto blank = isBlank(text.substr(first, end - first));
        if (!blank) return std::nullopt;
        if (!*blank) break;
        end = first;
    }
    return text.substr(start, end - start);
}

std::string trimmed(std::string_view text) {
    if (const auto part = trimmedPart(text)) return std::string(*part);
    return Text::trimmed(text);
}

// ---- Log lines as JSON ----
//
// Lines are parsed into simdjson's document form and read in place: a log's lines are the
// reader's hot path, and most of what they hold (tool inputs, metadata) is never looked at, so
// no JSON value of our own is built for them. Parsing still checks the whole line, as the
// platform's decoder does.

namespace dom = simdjson::dom;

// The platform's decoder refuses deeper nesting.
constexpr std::size_t maximumDepth = 512;
// A larger line gets a parser of its own, so that no thread keeps its buffers.
constexpr std::size_t reusedParserLimit = 1 << 20;

// The value under `key`; the later one when a key is given twice, as the platform's decoder keeps.
std::optional<dom::element> field(const dom::object& object, std::string_view key) {
    std::optional<dom::element> found;
    for (const dom::key_value_pair member : object) {
        if (member.key == key) found = member.value;
    }
    return found;
}

// The values under several keys, found in one pass over the members; the later one of a key
// given twice, as field() finds it.
template <std::size_t N>
std::array<std::optional<dom::element>, N> fields(const dom::object& object, const std::array<std::string_view, N>& keys) {
    std::array<std::optional<dom::element>, N> found;
    for (const dom::key_value_pair member : object) {
        for (std::size_t index = 0; index < N; ++index) {
            if (member.key == keys[index]) found[index] = member.value;
        }
    }
    return found;
}

std::optional<dom::object> objectOf(const std::optional<dom::element>& found) {
    dom::object value;
    if (!found || found->get_object().get(value) != simdjson::SUCCESS) return std::nullopt;
    return value;
}

std::string_view stringOf(const std::optional<dom::element>& found) {
    std::string_view value;
    if (!found || found->get_string().get(value) != simdjson::SUCCESS) return {};
    return value;
}

bool isTrue(const std::optional<dom::element>& found) {
    bool value = false;
    return found && found->get_bool().get(value) == simdjson::SUCCESS && value;
}

std::string_view stringAt(const dom::object& object, std::string_view key) { return stringOf(field(object, key)); }

// The date of a line's "timestamp".
std::optional<Date> stampDate(const std::optional<dom::element>& stamp) {
    const std::string_view text = stringOf(stamp);
    if (text.empty()) return std::nullopt;
    return Date::fromISO8601(text, Date::ISO8601Fraction::required);
}

// A list whose every element is an object; nothing for anything else.
std::optional<dom::array> objects(const std::optional<dom::element>& value) {
    dom::array array;
    if (!value || value->get_array().get(array) != simdjson::SUCCESS) return std::nullopt;
    for (const dom::element item : array) {
        if (!item.is_object()) return std::nullopt;
    }
    return array;
}

// An integral number in the range of a 64-bit integer, written with or without a fraction.
std::optional<std::int64_t> integerValue(const dom::element& value) {
    std::int64_t integer = 0;
    if (value.get_int64().get(integer) == simdjson::SUCCESS) return integer;
    double number = 0;
    if (!value.is_double() || value.get_double().get(number) != simdjson::SUCCESS) return std::nullopt;
    if (number != std::floor(number) || number < -9.2233720368547758e18 || number >= 9.2233720368547758e18) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(number);
}

dom::parser madeParser() {
    dom::parser parser;
    if (parser.allocate(1 << 16, maximumDepth) != simdjson::SUCCESS) throw std::bad_alloc();
    return parser;
}

// Parses `text` with `reused`, or with a parser of its own when the text is large, and hands the
// root value to `read`, whose answer it gives; nothing when the text is not JSON.
template <class Read>
auto parsed(dom::parser& reused, std::string_view text, Read read) -> decltype(read(std::declval<const dom::element&>())) {
    const auto parse = [&](dom::parser& parser) -> decltype(read(std::declval<const dom::element&>())) {
        dom::element root;
        if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) return {};
        return read(root);
    };
    if (text.size() <= reusedParserLimit) return parse(reused);
    dom::parser own = madeParser();
    return parse(own);
}

// Taken by value: the one piece most messages have is moved out, not copied.
std::string joined(std::vector<std::string> pieces, std::string_view separator) {
    if (pieces.size() == 1) return std::move(pieces.front());
    std::string text;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        if (index > 0) text += separator;
        text += pieces[index];
    }
    return text;
}

// The visible text of a message's content: a text, or the texts of the list items of the given
// types, empty ones dropped, joined with line feeds.
std::string contentText(const std::optional<dom::element>& value, Types types) {
    std::string_view text;
    if (value && value->get_string().get(text) == simdjson::SUCCESS) return ToolHistory::visible(text);
    const auto items = objects(value);
    if (!items) return {};
    std::vector<std::string> texts;
    for (const dom::element item : *items) {
        const auto [type, text] = fields<2>(item.get_object().value_unsafe(), {"type", "text"});
        if (std::find(types.begin(), types.end(), stringOf(type)) == types.end()) continue;
        std::string shown = ToolHistory::visible(stringOf(text));
        if (!shown.empty()) texts.push_back(std::move(shown));
    }
    return joined(std::move(texts), "\n");
}

std::optional<ToolHistory::Message> codexMessage(const dom::object& line, bool interim) {
    const auto [stamp, type, payloadValue, ordinal] = fields<4>(line, {"timestamp", "type", "payload", "ordinal"});
    if (stringOf(type) != "response_item") return std::nullopt;
    const auto payload = objectOf(payloadValue);
    if (!payload) return std::nullopt;
    const auto [kind, roleValue, phase, content] = fields<4>(*payload, {"type", "role", "phase", "content"});
    if (stringOf(kind) != "message") return std::nullopt;
    const std::string_view role = stringOf(roleValue);
    if (role != "user" && role != "assistant") return std::nullopt;
    ToolHistory::Message message;
    message.user = role == "user";
    if (phase && phase->is_string()) {
        message.finalAnswer = phase->get_string().value_unsafe() == "final_answer";
        message.interim = !message.user && !message.finalAnswer;
        if (message.interim && !interim) return std::nullopt;
    }
    message.text = contentText(content, {"input_text", "output_text", "text"});
    message.date = stampDate(stamp);
    if (ordinal) message.ordinal = integerValue(*ordinal);
    return message;
}

std::optional<ToolHistory::Message> claudeMessage(const dom::object& line) {
    const auto [stamp, sidechain, meta, compactSummary, typeValue, attachmentValue, bodyValue] = fields<7>(
        line, {"timestamp", "isSidechain", "isMeta", "isCompactSummary", "type", "attachment", "message"});
    // Side conversations of sub-agents, meta lines and compaction summaries are not the talk.
    if (isTrue(sidechain) || isTrue(meta) || isTrue(compactSummary)) return std::nullopt;
    const std::string_view type = stringOf(typeValue);
    ToolHistory::Message message;
    message.date = stampDate(stamp);
    if (const auto attachment = objectOf(attachmentValue);
        type == "attachment" && attachment && stringAt(*attachment, "type") == "queued_command") {
        message.user = true;
        message.joins = true;
        message.text = contentText(field(*attachment, "prompt"), {"text"});
        return message;
    }
    const auto body = objectOf(bodyValue);
    if ((type != "user" && type != "assistant") || !body) return std::nullopt;
    message.user = type == "user";
    message.text = contentText(field(*body, "content"), {"text"});
    return message;
}

std::optional<ToolHistory::Message> cursorMessage(const dom::object& line) {
    const auto [roleValue, bodyValue] = fields<2>(line, {"role", "message"});
    const std::string_view role = stringOf(roleValue);
    const auto body = objectOf(bodyValue);
    if ((role != "user" && role != "assistant") || !body) return std::nullopt;
    // The texts are read in the parsed line; only several of them are copied, to be joined.
    std::vector<std::string_view> texts;
    if (const auto items = objects(field(*body, "content"))) {
        for (const dom::element item : *items) {
            const auto [type, text] = fields<2>(item.get_object().value_unsafe(), {"type", "text"});
            if (stringOf(type) == "text" && text && text->is_string()) {
                texts.push_back(text->get_string().value_unsafe());
            }
        }
    }
    std::string several;
    for (std::size_t index = 0; texts.size() > 1 && index < texts.size(); ++index) {
        if (index > 0) several += '\n';
        several += texts[index];
    }
    const std::string_view text = texts.size() == 1 ? texts.front() : std::string_view(several);
    ToolHistory::Message message;
    message.user = role == "user";
    if (!message.user) {
        message.text = ToolHistory::visible(text);
        return message;
    }
    auto query = ToolHistory::between("user_query", text);
    message.text = query ? std::move(*query) : ToolHistory::visible(text);
    if (const auto stamp = ToolHistory::between("timestamp", text)) message.date = ToolHistory::cursorDate(*stamp);
    return message;
}

// The name of a tag that opens the text ("<name " or "<name>"), found within its first 200
// characters: a letter, then letters, digits, "_" or "-".
std::optional<std::string_view> openingTag(std::string_view text) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.size() < 3 || text[0] != '<' || !isLetter(text[1])) return std::nullopt;
    std::size_t end = 2;
    while (end < text.size() && (isLetter(text[end]) || (text[end] >= '0' && text[end] <= '9') || text[end] == '_' ||
                                 text[end] == '-')) {
        ++end;
    }
    // The tag is ASCII, so it lies within the first 200 characters when within the first 200 bytes.
    if (end >= text.size() || (text[end] != ' ' && text[end] != '>') || end + 1 > tagWindow) return std::nullopt;
    return text.substr(1, end - 1);
}

// A text that starts with a "## My request" line (as Codex's in-app prompts do): the request
// first, then what stood before it without its in-app browser sections.
std::optional<std::string> request(const std::string& text) {
    static const Regex line(R"((?m)^## My request( for Codex)?:[ \t]*$)");
    static const Regex browser(R"((?ms)^# In app browser:.*?(?=^# |\z))");
    const auto found = line.firstMatch(text);
    if (!found) return std::nullopt;
    const std::string after = trimmed(std::string_view(text).substr(found->end()));
    const std::string before = trimmed(browser.replacingAll(std::string_view(text).substr(0, found->start()), ""));
    if (after.empty()) return before;
    if (before.empty()) return after;
    return after + "\n\n" + before;
}

// Where the last `part` (not empty) begins in `text`, as rfind finds it, but looking only where its
// first byte stands: rfind compares at every place from the end, and a tag closed near the start
// of a long text is found after a pass over all of it.
std::size_t lastPlace(std::string_view text, std::string_view part) {
    if (part.size() > text.size()) return std::string_view::npos;
    for (std::size_t places = text.size() - part.size() + 1; places > 0;) {
        const void* found = ::memrchr(text.data(), part.front(), places);
        if (!found) break;
        const auto at = std::size_t(static_cast<const char*>(found) - text.data());
        if (text.substr(at, part.size()) == part) return at;
        places = at;
    }
    return std::string_view::npos;
}

// An integer as the logs write it: an optional sign and decimal digits, nothing else.
std::optional<int> integer(std::string_view text) {
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    return Text::number<int>(text);
}

}  // namespace

std::optional<ToolHistory::Message> ToolHistory::message(std::string_view line, Engine engine, bool interim) {
    thread_local dom::parser parser = madeParser();
    auto message = parsed(parser, line, [&](const dom::element& root) -> std::optional<Message> {
        dom::object object;
        if (root.get_object().get(object) != simdjson::SUCCESS) return std::nullopt;
        switch (engine) {
        case Engine::codex: return codexMessage(object, interim);
        case Engine::claude: return claudeMessage(object);
        case Engine::cursor: return cursorMessage(object);
        }
        return std::nullopt;
    });
    if (!message || message->text.empty()) return std::nullopt;
    return message;
}

std::string ToolHistory::visible(std::string_view input) {
    static const Regex reminder(R"((?s)<system-reminder>.*?</system-reminder>)");
    std::string text = input.find("<system-reminder>") == std::string_view::npos
                           ? trimmed(input)
                           : trimmed(reminder.replacingAll(input, ""));
    // The leading tags are passed over in a view of the text, which is copied once at the end
    // rather than once per tag.
    std::string_view rest = text;
    std::string repaired;  // the rest, when trimming it had to repair ill-formed ends
    while (rest.starts_with('<')) {
        const auto tag = openingTag(rest);
        if (!tag) break;
        const std::string name(*tag);
        const bool system = name.find_first_of("-_") != std::string::npos || name == "heartbeat" || name == "image" ||
                            name == "skill";
        if (!system || name == "pasted_content") return std::string(rest);  // ordinary content that begins with a tag
        const std::size_t closing = rest.find("</" + name + ">");
        if (closing == std::string::npos) return {};  // an unclosed system block hides the message
        if (name == "send_user_message_question_reply") {
            const std::size_t start = std::min(name.size() + 2, closing);
            return answers(rest.substr(start, closing - start));
        }
        if (name == "realtime_delegation") return between("input", rest).value_or("");
        const std::string_view after = rest.substr(closing + name.size() + 3);
        if (const auto part = trimmedPart(after)) {
            rest = *part;
        } else {
            repaired = Text::trimmed(after);
            rest = repaired;
        }
    }
    if (rest.data() != text.data() || rest.size() != text.size()) text = std::string(rest);
    if (text.starts_with("# AGENTS.md instructions") || text.starts_with("[Request interrupted")) return {};
    if (text.starts_with("## My request") || text.starts_with("# ")) {
        if (auto asked = request(text)) return std::move(*asked);
    }
    return text;
}

std::optional<std::string> ToolHistory::between(std::string_view tag, std::string_view text) {
    const std::string opening = "<" + std::string(tag) + ">";
    const std::string closing = "</" + std::string(tag) + ">";
    const std::size_t open = text.find(opening);
    const std::size_t close = lastPlace(text, closing);
    if (open == std::string_view::npos || close == std::string_view::npos || close < open + opening.size()) {
        return std::nullopt;
    }
    return trimmed(text.substr(open + opening.size(), close - open - opening.size()));
}

std::string ToolHistory::answers(std::string_view json) {
    // Read while a line's document is still in use: a parser of its own.
    thread_local dom::parser parser = madeParser();
    return parsed(parser, json, [](const dom::element& root) -> std::string {
        const auto items = objects(root);
        if (!items) return {};
        std::vector<std::string> answered;
        for (const dom::element item : *items) {
            const dom::object object = item.get_object().value_unsafe();
            const auto answer = field(object, "answer");
            if (!answer || !answer->is_string()) continue;
            answered.push_back(std::string(stringAt(object, "question")) + "\n回答：" +
                               std::string(answer->get_string().value_unsafe()));
        }
        return joined(std::move(answered), "\n\n");
    });
}

std::optional<Date> ToolHistory::cursorDate(std::string_view text) {
    constexpr std::string_view marker = " (UTC";
    const std::size_t split = text.find(marker);
    const std::string_view dateText = text.substr(0, split);
    long long offset = 0;  // wide enough for any hours and minutes that integer() reads
    if (split != std::string_view::npos) {
        std::string_view zone = text.substr(split + marker.size());
        zone = zone.substr(0, zone.find(marker));
        std::string bare;
        std::remove_copy(zone.begin(), zone.end(), std::back_inserter(bare), ')');
        const std::vector<std::string_view> pieces = Text::pieces(bare, ':');
        const long long hours = pieces.size() > 0 ? integer(pieces[0]).value_or(0) : 0;
        long long minutes = pieces.size() > 1 ? integer(pieces[1]).value_or(0) : 0;
        if (hours < 0) minutes = -minutes;
        offset = hours * 3600 + minutes * 60;
    }
    // A formatter per zone and thread: making one costs far more than reading a date with it.
    // The stamps name minutes, so the messages of one session repeat them: each text is read
    // once per zone and thread, and its date kept (a bounded number of them).
    struct Reader {
        std::unique_ptr<DateFormatter> formatter;
        std::unordered_map<std::string, std::optional<Date>> read;
        std::string lastText;  // the text read last, most often the next one too
        std::optional<Date> lastDate;
    };
    thread_local std::unordered_map<std::string, Reader> readers;
    const auto readerFor = [](const TimeZone& zone) -> Reader& {
        Reader& reader = readers[zone.identifier()];
        if (!reader.formatter) reader.formatter = std::make_unique<DateFormatter>("EEEE, MMM d, yyyy, h:mm a", zone);
        return reader;
    };
    // The zone of an offset is made once per thread; an offset beyond any zone is refused like
    // any other unknown zone, and the current zone, which may change, is asked each time.
    struct Fixed {
        std::optional<TimeZone> zone;
        Reader* reader = nullptr;
    };
    thread_local std::unordered_map<long long, Fixed> fixedZones;
    Reader* reader = nullptr;
    const bool representable = offset >= std::numeric_limits<int>::min() && offset <= std::numeric_limits<int>::max();
    if (representable) {
        auto [found, added] = fixedZones.try_emplace(offset);
        if (added) {
            found->second.zone = TimeZone::fixed(int(offset));
            if (found->second.zone) found->second.reader = &readerFor(*found->second.zone);
        }
        reader = found->second.reader;
    }
    if (!reader) reader = &readerFor(TimeZone::current());
    if (!reader->lastText.empty() && reader->lastText == dateText) return reader->lastDate;
    std::string key(dateText);
    std::optional<Date> date;
    if (const auto known = reader->read.find(key); known != reader->read.end()) {
        date = known->second;
    } else {
        if (reader->read.size() >= 4096) reader->read.clear();
        date = reader->formatter->date(dateText);
        reader->read.emplace(key, date);
    }
    reader->lastText = std::move(key);
    reader->lastDate = date;
    return date;
}

std::vector<ToolTurn> ToolHistory::merge(const std::vector<std::vector<ToolTurn>>& lists) {
    std::vector<Listed> all;
    for (const auto& turns : lists) list(turns, all);
    return mergeListed(std::move(all));
}

void ToolHistory::list(const std::vector<ToolTurn>& turns, std::vector<Listed>& all) {
    for (const ToolTurn& turn : turns) all.push_back({turn.engine, turn.session, turn.user, turn.reply, turn.date, {}});
}

std::size_t ToolHistory::pairHash(std::string_view user, std::string_view reply) {
    // xxHash reads several times as fast as the standard library's string hash.
    const auto hash = [](std::string_view text) { return std::size_t(unzst_xxh64(text.data(), text.size(), 0)); };
    return hash(user) * 31 + hash(reply);
}

void ToolHistory::list(const Packed& turns, std::vector<Listed>& all) {
    const std::string_view texts = turns.texts;
    for (const Packed::Turn& turn : turns.turns) {
        all.push_back({turns.engine, turns.session, texts.substr(turn.user, turn.reply - turn.user),
                       texts.substr(turn.reply, turn.end - turn.reply), turn.date, turn.hash});
    }
}

std::vector<ToolTurn> ToolHistory::mergeListed(std::vector<Listed> all) {
    std::stable_sort(all.begin(), all.end(), [](const Listed& a, const Listed& b) { return a.date < b.date; });

    // Hashing and copying the texts are the costly steps: they run side by side in slices. A
    // reading's turns were hashed as it was read.
    constexpr std::size_t slice = 512;
    const std::size_t slices = (all.size() + slice - 1) / slice;
    std::vector<std::size_t> hashes(all.size());
    const auto hashSlice = [&](std::size_t part) {
        for (std::size_t index = part * slice; index < std::min(all.size(), (part + 1) * slice); ++index) {
            hashes[index] = all[index].hash ? *all[index].hash : pairHash(all[index].user, all[index].reply);
        }
    };
    if (std::all_of(all.begin(), all.end(), [](const Listed& turn) { return turn.hash.has_value(); })) {
        for (std::size_t part = 0; part < slices; ++part) hashSlice(part);
    } else {
        concurrentlyForEach(slices, hashSlice);
    }
    // A turn is kept by its position in `all`; equal pairs are found through the hashes.
    const auto hashOf = [&](std::size_t index) { return hashes[index]; };
    const auto samePair = [&](std::size_t a, std::size_t b) {
        return all[a].user == all[b].user && all[a].reply == all[b].reply;
    };
    std::unordered_set<std::size_t, decltype(hashOf), decltype(samePair)> seen(all.size(), hashOf, samePair);
    std::vector<const Listed*> kept;
    kept.reserve(all.size());
    for (std::size_t index = 0; index < all.size(); ++index) {
        if (seen.insert(index).second) kept.push_back(&all[index]);
    }

    std::vector<ToolTurn> merged(kept.size());
    concurrentlyForEach((kept.size() + slice - 1) / slice, [&](std::size_t part) {
        for (std::size_t index = part * slice; index < std::min(kept.size(), (part + 1) * slice); ++index) {
            const Listed& turn = *kept[index];
            merged[index] = ToolTurn{turn.engine, std::string(turn.session), std::string(turn.user),
                                     std::string(turn.reply), turn.date};
        }
    });
    return merged;
}

std::string ToolHistory::masked(std::string_view text) { return TranscriptText::masked(text); }

std::string ToolHistory::shown(std::string text, std::size_t limit) {
    return TranscriptText::shown(std::move(text), limit);
}

namespace {

// Whether a log line may be a message of the user. A user message, in each tool's format, has a
// string "user" (its role or type) or "attachment" (a Claude Code command queued while working);
// JSON can spell such a string only as those bytes, or with a \u escape. All three begin with a
// quote or a backslash before a "u" or an "a", which the line is searched for in one pass.
bool userBytesAt(std::string_view line, std::size_t at) {
    const std::string_view rest = line.substr(at);
    return rest.starts_with(R"("user")") || rest.starts_with(R"("attachment")") || rest.starts_with(R"(\u)");
}

bool mayBeTheUsersFrom(std::string_view line, std::size_t at) {
    for (; at + 1 < line.size(); ++at) {
        const char c = line[at], next = line[at + 1];
        if ((c == '"' || c == '\\') && (next == 'u' || next == 'a') && userBytesAt(line, at)) return true;
    }
    return false;
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) bool mayBeTheUsersAVX2(std::string_view line) {
    const __m256i quote = _mm256_set1_epi8('"'), backslash = _mm256_set1_epi8('\\');
    const __m256i u = _mm256_set1_epi8('u'), a = _mm256_set1_epi8('a');
    std::size_t at = 0;
    for (; at + 33 <= line.size(); at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.data() + at));
        const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(line.data() + at + 1));
        const __m256i starts = _mm256_and_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, quote), _mm256_cmpeq_epi8(bytes, backslash)),
                                                _mm256_or_si256(_mm256_cmpeq_epi8(next, u), _mm256_cmpeq_epi8(next, a)));
        for (auto bits = std::uint32_t(_mm256_movemask_epi8(starts)); bits != 0; bits &= bits - 1) {
            if (userBytesAt(line, at + std::size_t(std::countr_zero(bits)))) return true;
        }
    }
    return mayBeTheUsersFrom(line, at);
}
#endif

bool mayBeTheUsers(std::string_view line) {
#if defined(__x86_64__)
    if (hasAVX2()) return mayBeTheUsersAVX2(line);
#endif
    return mayBeTheUsersFrom(line, 0);
}

}  // namespace

ToolHistory::Packed ToolHistory::turnsInLogs(const Session& session) {
    Packed turns{session.engine, session.id, {}, {}};
    std::string user;
    std::string reply;
    std::optional<Date> date;

    const auto close = [&] {
        if (!user.empty() && !reply.empty() && !user.starts_with(ownPromptOpening)) {
            Packed::Turn turn{turns.texts.size(), 0, 0, date.value_or(session.changed), 0};
            const std::string userShown = shown(std::move(user), userLimit);
            const std::string replyShown = shown(replyText(std::move(reply)), replyLimit);
            turn.hash = pairHash(userShown, replyShown);
            turns.texts += userShown;
            turn.reply = turns.texts.size();
            turns.texts += replyShown;
            turn.end = turns.texts.size();
            turns.turns.push_back(turn);
        }
        user.clear();
        reply.clear();
        date.reset();
    };

    // A turn's reply is its last reply message, so of the lines in a row that cannot be the
    // user's only the last one that gives a message counts: they are kept (a plain file's lines
    // stay valid until its reading ends) and parsed from the last back, once the row ends.
    std::vector<std::string_view> row;
    const auto settle = [&] {
        for (auto line = row.rbegin(); line != row.rend(); ++line) {
            if (auto message = ToolHistory::message(*line, session.engine, false)) {
                reply = std::move(message->text);
                break;
            }
        }
        row.clear();
    };

    for (const auto& file : session.files) {
        const bool keeps = file.extension() != ".zst";
        // A file that cannot be read is skipped; a damaged compressed one gives its lines so far.
        lines(file, 0, tailBytes, [&](std::string_view line, std::optional<std::int64_t>) {
            if (keeps && !mayBeTheUsers(line)) {
                row.push_back(line);
                return;
            }
            settle();
            auto message = ToolHistory::message(line, session.engine, false);
            if (!message) return;
            if (!message->user) {
                reply = std::move(message->text);  // a turn's reply is its last reply message
                return;
            }
            if (message->joins && (!reply.empty() || !user.empty())) {
                user += ToolHistory::joinedWhileWorking;
                user += message->text;
                return;
            }
            if (reply.empty() && !user.empty()) {
                user += "\n";
                user += message->text;
            } else {
                close();
                user = std::move(message->text);
            }
            if (message->date) date = message->date;
        }, settle);
    }
    close();
    // The reading is kept in the cache: without the room its growth left.
    turns.texts.shrink_to_fit();
    turns.turns.shrink_to_fit();
    return turns;
}

}  // namespace brivel

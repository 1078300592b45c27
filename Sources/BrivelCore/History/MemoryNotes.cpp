#include "BrivelCore/History/MemoryNotes.hpp"

#include <algorithm>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/History/CollectRequest.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel {

namespace {

// The head of a note line, "label@audience": the first non-empty piece between at signs is the
// label, everything after the at sign that ends it is the audience.
std::optional<std::pair<std::string, std::string>> labelAndAudience(std::string_view head) {
    auto nextSeparator = [&](std::size_t from) -> std::pair<std::size_t, std::size_t> {
        for (std::size_t index = from; index < head.size(); ++index) {
            if (head[index] == '@') return {index, 1};
            if (head.substr(index).starts_with("＠")) return {index, std::string_view("＠").size()};
        }
        return {std::string_view::npos, 0};
    };
    std::size_t position = 0;
    while (position < head.size()) {
        auto [separator, length] = nextSeparator(position);
        auto piece = head.substr(position, separator == std::string_view::npos ? std::string_view::npos : separator - position);
        if (!piece.empty()) {
            std::string_view audience;
            if (separator != std::string_view::npos) audience = head.substr(separator + length);
            return std::pair{Text::trimmedOfWhitespace(piece), Text::trimmedOfWhitespace(audience)};
        }
        if (separator == std::string_view::npos) break;
        position = separator + length;
    }
    return std::nullopt;
}

constexpr std::string_view emphasisMarks = "*_";

bool blankAt(std::string_view text, std::size_t index) {
    return index < text.size() && (text[index] == ' ' || text[index] == '\t');
}

std::string_view withoutBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A note line without what lists put before it: bullets ("-", "•", and "*" or "+" before a
// blank) and an item number ("1.", "2)", "3、"), blanks around them.
std::string_view withoutListMark(std::string_view line) {
    line = withoutBlanks(line);
    for (bool more = true; more;) {
        more = false;
        for (std::string_view bullet : {"-", "•", "·"}) {
            if (line.starts_with(bullet)) line.remove_prefix(bullet.size()), more = true;
        }
        if ((line.starts_with('*') || line.starts_with('+')) && blankAt(line, 1)) line.remove_prefix(1), more = true;
        line = withoutBlanks(line);
    }
    const std::size_t digits = line.find_first_not_of("0123456789");
    if (digits > 0 && digits != std::string_view::npos) {
        for (std::string_view end : {".", ")", "、", "．", "）"}) {
            if (line.substr(digits).starts_with(end)) return withoutBlanks(line.substr(digits + end.size()));
        }
    }
    return line;
}

// The label and the text of a note line as models write it in Markdown too: list marks taken
// off, and the emphasis around the label ("**决策**：", "**决策：**") or around the whole line.
// Emphasis inside the text stays, as written.
std::optional<ReplyBlocks::LabelLine> noteLine(std::string_view line) {
    std::string_view rest = withoutListMark(line);
    const std::string_view opening = rest.substr(0, std::min(rest.find_first_not_of(emphasisMarks), rest.size()));
    rest.remove_prefix(opening.size());
    auto entry = ReplyBlocks::labelLine(rest);
    if (!entry) return std::nullopt;
    std::string_view label = withoutBlanks(entry->label);
    const bool closedInLabel = !opening.empty() && label.ends_with(opening);
    while (!label.empty() && emphasisMarks.find(label.back()) != std::string_view::npos) label.remove_suffix(1);
    std::string_view value = withoutBlanks(entry->value);
    if (!opening.empty() && !closedInLabel) {
        if (value.starts_with(opening)) value.remove_prefix(opening.size());
        else if (value.ends_with(opening)) value.remove_suffix(opening.size());
    }
    return ReplyBlocks::LabelLine{std::string(label), std::string(value)};
}

// Whether a block's lines say only that there is nothing to keep ("无"), as the prompt asks.
bool nothingToKeep(std::string_view body) {
    bool said = false;
    for (const auto line : Text::lines(body, Text::EmptyLines::omit)) {
        std::string_view word = withoutListMark(line);
        while (!word.empty() && emphasisMarks.find(word.front()) != std::string_view::npos) word.remove_prefix(1);
        for (bool more = true; more;) {
            more = !word.empty() && (emphasisMarks.find(word.back()) != std::string_view::npos || word.ends_with("。"));
            if (more) word.remove_suffix(word.ends_with("。") ? std::string_view("。").size() : 1);
        }
        word = withoutBlanks(word);
        if (word.empty()) continue;
        if (word != "无") return false;
        said = true;
    }
    return said;
}

// Cuts a trailing "（替代 #12、#15）" off a note body and gives the numbers it names.
std::vector<std::int64_t> takeReplacements(std::string& body) {
    static const Regex mark(R"([（(]替代[#\d、,，\s]+[）)]\s*$)");
    static const Regex digits(R"(\d+)");
    std::vector<std::int64_t> numbers;
    auto match = mark.firstMatch(body);
    if (!match) return numbers;
    for (const auto& run : digits.allMatches(match->text())) {
        // Digits of other scripts (full-width ones) do not read as a number and are dropped.
        if (const auto number = Text::number<std::int64_t>(run.text())) numbers.push_back(*number);
    }
    body.erase(match->start(), match->end() - match->start());
    return numbers;
}

// The text split at white space and line breaks, joined with single blanks, and cut to `limit`
// characters plus "…".
std::string shortened(std::string_view text, std::size_t limit) {
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : Text::codePoints(text)) {
        if (Text::isWhitespaceOrLineBreak(c)) {
            if (!word.empty()) words.push_back(Text::utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(Text::utf8(word));
    return Text::truncated(ReplyBlocks::listValue(words, " "), limit, "…");
}

// A capability block's proposal, or the sentence of its refusal.
MemoryNotes::SkillResult readSkill(std::string_view body) {
    try {
        return CapabilityRequest::fromBlock(body);
    } catch (const ClientError& error) {
        return error;
    } catch (const std::exception& error) {
        return ClientError(error.what());
    }
}

}  // namespace

const CredentialForms::Screen& MemoryNotes::secret() { return SessionCatalog::secret(); }

MemoryNotes::Split MemoryNotes::split(std::string_view reply) {
    std::string text = Text::trimmed(reply);
    std::optional<std::string> memoryBody;
    Split result;
    bool recordsTaken = false;

    // Takes the block that now ends the text, first match in this order; false when none is.
    auto takeOne = [&] {
        if (!result.ask) {
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::askTag)) {
                if (auto question = DecisionBlock::parse(block->inner)) {
                    result.ask = std::move(question);
                    text = std::move(block->rest);
                    return true;
                }
            }
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::collectTag)) {
                if (auto request = CollectRequest::fromBlock(block->inner)) {
                    result.ask = DecisionBlock::Question{request->question(), {std::string(CollectRequest::approve)}};
                    text = std::move(block->rest);
                    return true;
                }
            }
        }
        if (result.hires.size() < 3) {
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::hireTag)) {
                if (auto hire = HireRequest::fromBlock(block->inner)) {
                    // Blocks are read from the end, so the later proposal of a name wins.
                    bool known = std::any_of(result.hires.begin(), result.hires.end(),
                                             [&](const HireRequest& taken) { return taken.name == hire->name; });
                    if (!known) result.hires.insert(result.hires.begin(), std::move(*hire));
                    text = std::move(block->rest);
                    return true;
                }
            }
        }
        if (result.skills.size() < 2) {
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::skillTag)) {
                result.skills.insert(result.skills.begin(), readSkill(block->inner));
                text = std::move(block->rest);
                return true;
            }
        }
        if (!recordsTaken) {
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::recordTag)) {
                RecordRequest::Block read = RecordRequest::read(block->inner);
                result.records = std::move(read.entries);
                result.recordsLeft = std::move(read.left);
                recordsTaken = true;
                text = std::move(block->rest);
                return true;
            }
        }
        return false;
    };

    for (;;) {
        bool took = false;
        if (!memoryBody) {
            if (auto block = ReplyBlocks::cut(text, ReplyBlocks::memoryTag)) {
                memoryBody = std::move(block->inner);
                text = std::move(block->rest);
                took = true;
            }
        }
        if (takeOne()) continue;
        if (!took) break;
    }

    bool waiting = result.ask || !result.hires.empty() || !result.skills.empty();
    if (!memoryBody && !waiting && !recordsTaken) {
        result.text = std::string(reply);
        return result;
    }
    result.text = text.empty() ? std::string(waiting ? waitingText : doneText) : std::move(text);
    if (memoryBody) {
        // A block that gives no note, unless it says there is nothing to keep, is no memory: the
        // run's fallback note stands in for it.
        std::vector<Note> notes = parse(*memoryBody);
        if (!notes.empty() || nothingToKeep(*memoryBody)) result.notes = std::move(notes);
    }
    return result;
}

std::vector<MemoryNotes::Note> MemoryNotes::parse(std::string_view body) {
    std::vector<Note> notes;
    for (auto line : Text::lines(body, Text::EmptyLines::omit)) {
        if (notes.size() == noteCount) break;
        auto entry = noteLine(line);
        if (!entry) continue;
        auto head = labelAndAudience(entry->label);
        if (!head) continue;
        auto& [label, audience] = *head;
        auto replaces = takeReplacements(entry->value);
        auto text = clean(entry->value);
        if (!text) continue;
        if (label == "公共") {
            auto topic = Knowledge::topicTexts.value(audience);
            if (!topic) continue;
            notes.push_back(Note{ProjectMemory::Kind::convention, std::move(*text), {}, {}, topic});
            continue;
        }
        auto kind = projectMemoryKindRawValues.value(label);
        if (!kind) continue;
        std::vector<std::string> readers;
        for (auto duty : DataSet::duties) {
            if (audience.find(duty) != std::string::npos) readers.emplace_back(duty);
        }
        notes.push_back(Note{*kind, std::move(*text), std::move(readers), std::move(replaces), std::nullopt});
    }
    return notes;
}

std::optional<std::string> MemoryNotes::clean(std::string_view text) {
    auto trimmed = Text::trimmed(text);
    if (trimmed.empty() || SessionCatalog::holdsSecret(trimmed)) return std::nullopt;
    return Text::truncated(trimmed, noteLimit, "…");
}

std::vector<MemoryNotes::Note> MemoryNotes::fallback(std::string_view task, std::string_view reply) {
    auto text = clean("任务「" + shortened(task, 80) + "」；结果：" + shortened(reply, 180));
    if (!text) return {};
    return {Note{ProjectMemory::Kind::progress, std::move(*text), {}, {}, std::nullopt}};
}

}  // namespace brivel

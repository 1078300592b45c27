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
    if (memoryBody) result.notes = parse(*memoryBody);
    return result;
}

std::vector<MemoryNotes::Note> MemoryNotes::parse(std::string_view body) {
    std::vector<Note> notes;
    for (auto line : Text::lines(body, Text::EmptyLines::omit)) {
        if (notes.size() == noteCount) break;
        auto entry = ReplyBlocks::labelLine(line);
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

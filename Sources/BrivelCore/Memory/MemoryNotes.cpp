/*
 * Takes tagged blocks off the end of an agent's reply and turns the memory block's lines into
 * notes. split keeps calling cut on a shrinking text: each block taken leaves the one before it at
 * the end, ready for the next try. The memory body then goes to parse, which sends a line through
 * labelLine, labelAndAudience, takeReplacements and clean in that order and skips it when no
 * usable label or text comes out. fallback makes a progress note with the same clean. Nothing is
 * kept between calls except function-local statics.
 */
#include "BrivelCore/Memory/MemoryNotes.hpp"

#include <algorithm>
#include <charconv>

#include "BrivelCore/Business/DataSet.hpp"
#include "BrivelCore/Foundation/Text.hpp"
#include "BrivelCore/History/SessionCatalog.hpp"
#include "BrivelCore/Search/CollectRequest.hpp"

namespace brivel {

namespace {

constexpr std::string_view fence = "```";

// Whether the text's last code point is a line break (the end of "\r\n" is "\n").
bool endsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    char last = text.back();
    if (last == '\n' || last == '\r' || last == '\v' || last == '\f') return true;
    return text.ends_with("\u0085") || text.ends_with("\u2028") || text.ends_with("\u2029");
}

bool startsWithLineBreak(std::string_view text) {
    if (text.empty()) return false;
    char first = text.front();
    if (first == '\n' || first == '\r' || first == '\v' || first == '\f') return true;
    return text.starts_with("\u0085") || text.starts_with("\u2028") || text.starts_with("\u2029");
}

// The head of a note line, "label@audience": the first non-empty piece between at signs is the
// label, everything after the at sign that ends it is the audience.
std::optional<std::pair<std::string, std::string>> labelAndAudience(std::string_view head) {
    // Gives the byte offset and byte length of the next at sign, since "@" is one byte and the
    // full-width form three.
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
        // Empty pieces are skipped: "@@待办@销售" gives "待办" and "销售". A second at sign after the
        // label stays in the audience.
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
    // The $ ties the mark to the end, so the same words in mid-sentence stay in the note.
    static const Regex mark(R"([（(]替代[#\d、,，\s]+[）)]\s*$)");
    static const Regex digits(R"(\d+)");
    std::vector<std::int64_t> numbers;
    auto match = mark.firstMatch(body);
    if (!match) return numbers;
    for (const auto& run : digits.allMatches(match->text())) {
        auto text = run.text();
        std::int64_t number = 0;
        // Digits of other scripts (full-width ones) do not read as a number and are dropped.
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // A run too large for 64 bits fails with an error and is dropped. The end check also drops
        // mixed runs such as "1２", where reading stops after the first digit.
        if (error == std::errc() && end == text.data() + text.size()) numbers.push_back(number);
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
            // The check keeps neighbouring blanks from giving empty words: "a \n b" becomes "a b".
            if (!word.empty()) words.push_back(Text::utf8(word));
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(Text::utf8(word));
    return Text::truncated(MemoryNotes::listValue(words, " "), limit, "…");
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

const std::string& MemoryNotes::instruction() {
    static const std::string text = [] {
        std::vector<std::string_view> topics;
        for (const auto& entry : Knowledge::topicTexts.cases()) topics.push_back(entry.second);
        // The duties and topics come from the tables parse reads, so the prompt offers what parse
        // accepts. The limit of 6 is written out here and must change together with noteCount; the
        // 200 asked for lies below the 300 at which clean cuts.
        return std::string(
                   "回复的最后附上一个代码块，只记以后的任务真正用得上的内容，通常 0 到 3 条，最多 6 条，每条不超过 200 字，写明具体文件或结论。"
                   "每行一条，格式为「类型：内容」，类型只能是 决策、约定、进度、待办。\n"
                   "默认只有你所在岗位会看到。别的岗位办事确实需要时，在类型后写明岗位，例如「待办@销售：……」，可选 ") +
               MemoryNotes::listValue(DataSet::duties, "、") +
               "，多个用顿号分隔。\n影响全公司、每个岗位都必须知道的内容，用「公共@主题：……」提建议，由用户批准，主题只能是 " +
               MemoryNotes::listValue(topics, "、") +
               "。日常进展、单个客户和个人做法不属于公共知识。\n"
               "新进度让旧进度过时，或待办已完成时，在行尾写「（替代 #编号）」，编号取自上面资料里的 id，旧的会归档。\n"
               "不写凭证、隐私或寒暄，不重复已有内容，不把客户线索写在这里。没有值得留存的内容时只写「无」。格式：\n```" +
               std::string(memoryTag) + "\n进度：……\n```";
    }();
    return text;
}

const Regex& MemoryNotes::secret() { return SessionCatalog::secret(); }

// Expects text without trailing blanks, because the closing fence must be its very end.
// "Done.\n```brivel-ask\nA?\n```" gives the rest "Done." and the inner "\nA?\n".
std::optional<MemoryNotes::Cut> MemoryNotes::cut(std::string_view text, std::string_view tag) {
    std::string marker = std::string(fence) + std::string(tag);
    auto position = text.rfind(marker);
    if (position == std::string_view::npos) return std::nullopt;
    if (position > 0 && !endsWithLineBreak(text.substr(0, position))) return std::nullopt;
    if (!text.ends_with(fence)) return std::nullopt;
    auto start = position + marker.size();
    std::string_view inner;
    // With an empty tag, opening and closing fence can be the same three characters; the size
    // check then keeps the unsigned subtraction from wrapping.
    if (text.size() - start >= fence.size()) inner = text.substr(start, text.size() - fence.size() - start);
    // The line break test also refuses longer tags that begin with this one. A fence inside the
    // body can mean that the block closed earlier and other fenced text follows.
    if (inner.empty() || !startsWithLineBreak(inner) || inner.find(fence) != std::string_view::npos) {
        return std::nullopt;
    }
    return Cut{Text::trimmed(text.substr(0, position)), std::string(inner)};
}

std::optional<MemoryNotes::Cut> MemoryNotes::cutBeforeMemory(std::string_view text, std::string_view tag) {
    auto trimmed = Text::trimmed(text);
    if (auto wanted = cut(trimmed, tag)) return wanted;
    if (auto memory = cut(trimmed, memoryTag)) return cut(memory->rest, tag);
    return std::nullopt;
}

MemoryNotes::Split MemoryNotes::split(std::string_view reply) {
    std::string text = Text::trimmed(reply);
    std::optional<std::string> memoryBody;
    Split result;
    bool recordsTaken = false;

    // Takes the block that now ends the text, first match in this order; false when none is.
    auto takeOne = [&] {
        // Question and research blocks share the one ask. Once it is set, a further block of
        // either kind is not cut, stays in the visible text and, standing at the end, stops the
        // loop.
        if (!result.ask) {
            if (auto block = cut(text, askTag)) {
                // A body that does not parse leaves its block in the text, and blocks before it
                // are then not reached.
                if (auto question = DecisionBlock::parse(block->inner)) {
                    result.ask = std::move(question);
                    text = std::move(block->rest);
                    return true;
                }
            }
            if (auto block = cut(text, collectTag)) {
                if (auto request = CollectRequest::fromBlock(block->inner)) {
                    result.ask = DecisionBlock::Question{request->question(), {std::string(CollectRequest::approve)}};
                    text = std::move(block->rest);
                    return true;
                }
            }
        }
        if (result.hires.size() < 3) {
            if (auto block = cut(text, hireTag)) {
                if (auto hire = HireRequest::fromBlock(block->inner)) {
                    // Blocks are read from the end, so the later proposal of a name wins.
                    bool known = std::any_of(result.hires.begin(), result.hires.end(),
                                             [&](const HireRequest& taken) { return taken.name == hire->name; });
                    // A repeated name is dropped but its block is still cut off, and it does not
                    // count towards the three. Inserting at the front restores reply order.
                    if (!known) result.hires.insert(result.hires.begin(), std::move(*hire));
                    text = std::move(block->rest);
                    return true;
                }
            }
        }
        if (result.skills.size() < 2) {
            if (auto block = cut(text, skillTag)) {
                // A refusal takes one of the two places as well.
                result.skills.insert(result.skills.begin(), readSkill(block->inner));
                text = std::move(block->rest);
                return true;
            }
        }
        if (!recordsTaken) {
            if (auto block = cut(text, recordTag)) {
                result.records = RecordRequest::parse(block->inner);
                // A flag is needed because records may be empty after a block was taken, and the
                // text must still count as changed.
                recordsTaken = true;
                text = std::move(block->rest);
                return true;
            }
        }
        return false;
    };

    // For a reply ending in valid hire, memory and ask blocks, the first round takes ask, the
    // second memory and then hire, and the third takes nothing and ends the loop.
    for (;;) {
        bool took = false;
        if (!memoryBody) {
            if (auto block = cut(text, memoryTag)) {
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
    // notes is set even when parse finds none, which sets a block saying "无" apart from a reply
    // without a block.
    if (memoryBody) result.notes = parse(*memoryBody);
    return result;
}

std::vector<MemoryNotes::Note> MemoryNotes::parse(std::string_view body) {
    std::vector<Note> notes;
    for (auto line : Text::lines(body, Text::EmptyLines::omit)) {
        // The limit counts kept notes, so skipped lines do not use it up.
        if (notes.size() == noteCount) break;
        auto entry = labelLine(line);
        if (!entry) continue;
        auto head = labelAndAudience(entry->label);
        if (!head) continue;
        auto& [label, audience] = *head;
        // This must precede clean: the mark would otherwise count towards the length limit and
        // could be cut in half.
        auto replaces = takeReplacements(entry->value);
        auto text = clean(entry->value);
        if (!text) continue;
        // The audience of a "公共" line is a topic, and an unknown one drops the line. Numbers from
        // takeReplacements are not passed on.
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
            // Duties are searched for inside the audience, so the separator does not matter and
            // unknown words are ignored; readers follow the order of DataSet::duties.
            if (audience.find(duty) != std::string::npos) readers.emplace_back(duty);
        }
        notes.push_back(Note{*kind, std::move(*text), std::move(readers), std::move(replaces), std::nullopt});
    }
    return notes;
}

std::optional<std::string> MemoryNotes::clean(std::string_view text) {
    auto trimmed = Text::trimmed(text);
    // The test runs before the cut, so a credential beyond character 300 still refuses the note.
    if (trimmed.empty() || SessionCatalog::holdsSecret(trimmed)) return std::nullopt;
    return Text::truncated(trimmed, noteLimit, "…");
}

std::vector<MemoryNotes::Note> MemoryNotes::fallback(std::string_view task, std::string_view reply) {
    // The parts stay within the limit: 3 + 81 + 5 + 181 characters, with both ellipses, make 270
    // of 300. The fixed words keep the text from being empty, so a credential is what can lead to
    // no note.
    auto text = clean("任务「" + shortened(task, 80) + "」；结果：" + shortened(reply, 180));
    if (!text) return {};
    return {Note{ProjectMemory::Kind::progress, std::move(*text), {}, {}, std::nullopt}};
}

std::optional<MemoryNotes::LabelLine> MemoryNotes::labelLine(std::string_view line) {
    // Bullets only lead a line: one that ends a value ("关键词：线索-") belongs to it, or a text
    // the system wrote would not read back the same.
    std::string_view stripped = line;
    // Repeats until a pass removes nothing, so bullets and blanks may be mixed in any order.
    for (bool more = true; more;) {
        more = false;
        for (std::string_view mark : {"-", "*", "•", " ", "\t"}) {
            if (stripped.starts_with(mark)) {
                stripped.remove_prefix(mark.size());
                more = true;
            }
        }
    }
    while (stripped.ends_with(' ') || stripped.ends_with('\t')) stripped.remove_suffix(1);
    auto full = stripped.find("：");
    auto ascii = stripped.find(':');
    // npos is the largest value, so min picks the colon that exists, or the earlier of two:
    // "时间：10:30" splits into "时间" and "10:30".
    auto colon = std::min(full, ascii);
    if (colon == std::string::npos) return std::nullopt;
    auto length = colon == ascii ? std::size_t{1} : std::string_view("：").size();
    return LabelLine{std::string(stripped.substr(0, colon)), std::string(stripped.substr(colon + length))};
}

std::vector<MemoryNotes::LabelLine> MemoryNotes::labelLines(std::span<const std::string_view> lines,
                                                           std::string_view restLabel) {
    std::vector<LabelLine> found;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const auto entry = labelLine(lines[index]);
        if (!entry) continue;
        LabelLine& line = found.emplace_back(
            LabelLine{Text::trimmedOfWhitespace(entry->label), Text::trimmedOfWhitespace(entry->value)});
        // With "正文" as restLabel, the lines "正文：B" and "C：D" give one entry with the value
        // "B\nC：D".
        if (line.label != restLabel) continue;
        for (std::size_t next = index + 1; next < lines.size(); ++next) {
            line.value += '\n';
            line.value += lines[next];
        }
        line.value = Text::trimmed(line.value);
        // The later lines are now part of this value and must not be read again as labels.
        if (!line.value.empty()) break;
    }
    return found;
}

std::vector<std::string> MemoryNotes::listItems(std::string_view value, std::u32string_view separators) {
    std::vector<std::string> items;
    std::u32string item;
    for (char32_t c : Text::codePoints(value)) {
        if (separators.find(c) == std::u32string_view::npos) {
            item.push_back(c);
        } else {
            items.push_back(Text::utf8(item));
            item.clear();
        }
    }
    // The last item has no separator after it. An empty value therefore gives one empty item, and
    // "a、" split at "、" gives "a" and an empty one.
    items.push_back(Text::utf8(item));
    return items;
}

}  // namespace brivel

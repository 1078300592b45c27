/*
 * Splits text into words, either by ICU's word boundaries or by a fixed table with a simple
 * letter-and-number rule behind it. One process-wide slot, guarded by a mutex, holds the tokenizer
 * that current() hands out; an Override swaps its own in for as long as it lives.
 */
#include "BrivelCore/Foundation/WordTokenizer.hpp"

#include <mutex>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

#include "BrivelCore/Foundation/ICUStatus.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {
namespace {

struct CurrentTokenizer {
    std::mutex mutex;
    std::shared_ptr<const WordTokenizer> tokenizer;  // null until first asked for, or while no override runs
};

CurrentTokenizer& currentTokenizer() {
    static CurrentTokenizer current;
    return current;
}

// If creating the prototype throws, the static stays uninitialised and the next call tries again.
icu::BreakIterator& wordBreakIterator() {
    static const std::unique_ptr<icu::BreakIterator> prototype = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> iterator(icu::BreakIterator::createWordInstance(icu::Locale("zh_Hans"), status));
        throwIfFailed(status, "word break iterator");
        return iterator;
    }();
    // Break iterators are not thread-safe: one per thread, cloned from a prototype never used.
    thread_local const std::unique_ptr<icu::BreakIterator> iterator(prototype->clone());
    return *iterator;
}

}  // namespace

// The lock is held while the default is made, so threads asking at once share one instance. The
// returned pointer keeps its tokenizer alive even after an Override has replaced it.
std::shared_ptr<const WordTokenizer> WordTokenizer::current() {
    CurrentTokenizer& current = currentTokenizer();
    std::lock_guard lock(current.mutex);
    if (!current.tokenizer) current.tokenizer = std::make_shared<ICUWordTokenizer>();
    return current.tokenizer;
}

WordTokenizer::Override::Override(std::shared_ptr<const WordTokenizer> tokenizer) {
    CurrentTokenizer& current = currentTokenizer();
    std::lock_guard lock(current.mutex);
    previous_ = std::move(current.tokenizer);
    current.tokenizer = std::move(tokenizer);
}

// Nested overrides must end in reverse order of their creation, or an outer one's tokenizer is put
// back after it ended. A null previous_ makes the next current() build a fresh default.
WordTokenizer::Override::~Override() {
    CurrentTokenizer& current = currentTokenizer();
    std::lock_guard lock(current.mutex);
    current.tokenizer = std::move(previous_);
}

std::vector<std::string> ICUWordTokenizer::words(std::string_view input) const {
    // Declared outside the branch because `input` may view it until the last word is copied.
    std::string repaired;
    if (!Text::isValidUTF8(input)) {
        repaired = Text::repairedUTF8(input);
        input = repaired;
    }
    UErrorCode status = U_ZERO_ERROR;
    UText text = UTEXT_INITIALIZER;
    utext_openUTF8(&text, input.data(), static_cast<int64_t>(input.size()), &status);
    throwIfFailed(status, "text access");
    icu::BreakIterator& iterator = wordBreakIterator();
    iterator.setText(&text, status);
    utext_close(&text);  // the iterator keeps a shallow copy of its own
    throwIfFailed(status, "word break iterator");

    std::vector<std::string> words;
    int32_t start = iterator.first();
    // Boundaries are byte offsets, as the text was opened as UTF-8, so they fit substr. "Hi, you"
    // breaks at 0, 2, 3, 4 and 7, and only 0–2 and 4–7 are kept.
    for (int32_t end = iterator.next(); end != icu::BreakIterator::DONE; start = end, end = iterator.next()) {
        // Rule statuses below UBRK_WORD_NONE_LIMIT mark spaces, punctuation and symbols.
        if (iterator.getRuleStatus() >= UBRK_WORD_NONE_LIMIT) {
            words.emplace_back(input.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
        }
    }
    return words;
}

PinnedWordTokenizer::PinnedWordTokenizer(std::map<std::string, std::vector<std::string>, std::less<>> table)
    : table_(std::move(table)) {}

// A text found whole in the table gets its listed words; otherwise each run of letters and numbers
// is a word, so "ab,c1" gives "ab" and "c1". Han characters count as letters, so an unlisted
// Chinese phrase without punctuation stays one word.
std::vector<std::string> PinnedWordTokenizer::words(std::string_view text) const {
    if (auto found = table_.find(text); found != table_.end()) return found->second;
    std::vector<std::string> words;
    std::u32string word;
    for (char32_t c : Text::codePoints(text)) {
        if (Text::isLetter(c) || Text::isNumber(c)) {
            word += c;
        } else if (!word.empty()) {
            words.push_back(Text::utf8(word));
            word.clear();
        }
    }
    // A word that reaches the end of the text has no separator after it to flush it.
    if (!word.empty()) words.push_back(Text::utf8(word));
    return words;
}

}  // namespace brivel

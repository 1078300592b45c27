#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// Splits a text into word tokens: its words and numbers in text order, without the white space,
// punctuation and symbols between them. Implementations are immutable and thread-safe.
//
// Segmentations differ between tokenizers (ICU splits 数据库 into 数据 and 库), so code that
// keeps thresholds over tokens is tested with a PinnedWordTokenizer installed as the current one.
class WordTokenizer {
public:
    virtual ~WordTokenizer() = default;

    virtual std::vector<std::string> words(std::string_view text) const = 0;

    // The process-wide tokenizer: the one installed by the innermost live Override, else an
    // ICUWordTokenizer.
    static std::shared_ptr<const WordTokenizer> current();

    // Installs a tokenizer as the current one for its lifetime and then puts the earlier one back.
    // Meant for tests; overrides must end in the reverse order of their start.
    class Override {
    public:
        explicit Override(std::shared_ptr<const WordTokenizer> tokenizer);
        ~Override();
        Override(const Override&) = delete;
        Override& operator=(const Override&) = delete;

    private:
        std::shared_ptr<const WordTokenizer> previous_;
    };
};

// ICU's word boundaries for Simplified Chinese (dictionary-based for Chinese and Japanese text,
// Unicode word rules elsewhere), keeping the segments that ICU classes as words: letters, numbers,
// kana and ideographs ("3.14" and "ok's" stay whole; emoji are dropped).
class ICUWordTokenizer final : public WordTokenizer {
public:
    std::vector<std::string> words(std::string_view text) const override;
};

// Fixed tokens for tests: a text found in the table yields exactly its listed tokens; any other
// text is split at every code point that is neither a letter nor a number (Text::isLetter,
// Text::isNumber), so "数据库 文档，v2" gives 数据库, 文档 and v2.
class PinnedWordTokenizer final : public WordTokenizer {
public:
    explicit PinnedWordTokenizer(std::map<std::string, std::vector<std::string>, std::less<>> table = {});

    std::vector<std::string> words(std::string_view text) const override;

private:
    std::map<std::string, std::vector<std::string>, std::less<>> table_;
};

}  // namespace brivel

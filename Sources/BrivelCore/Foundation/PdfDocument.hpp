#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Errors.hpp"

namespace brivel {

// A PDF document read from memory (poppler). Only what attachments ask of a PDF: whether it opens,
// whether it needs a password, its page count and its text.
class PdfDocument {
public:
    // None when the data is not a PDF that can be opened.
    static std::optional<PdfDocument> open(Data data);

    ~PdfDocument();
    PdfDocument(PdfDocument&&) noexcept;
    PdfDocument& operator=(PdfDocument&&) noexcept;

    // Encrypted with a password that has not been given: nothing can be read.
    bool locked() const;
    int pages() const;
    // The text of every page, pages joined by line feeds; none when a page cannot be read.
    std::optional<std::string> text() const;

    // What reading a document from outside may cost.
    struct Limits {
        int pages = 100;
        std::size_t textBytes = 8'388'608;
        std::chrono::milliseconds time{10'000};
    };
    // The text of a document from outside, as `open(data)->text()` gives it, read in a child
    // process that is stopped when the time is up, when the text grows past `textBytes` or on
    // cancellation (which throws CancellationError). None when the document does not open, is
    // locked, has more than `limits.pages` pages, has a page that cannot be read or was not read
    // within the time. A text longer than `textBytes` comes back cut to textBytes + 1 bytes, so
    // that the caller's size check refuses it.
    //
    // poppler's work grows with what the document asks of it, not with its size: pages that
    // share one compressed content stream inflate and read it once per page, and a few dozen KB
    // can keep it busy for minutes. It offers no bound of its own, and a thread cannot be
    // stopped, so the work runs where it can be: in a forked child, which the parent ends.
    static std::optional<std::string> boundedText(const Data& data, const Limits& limits,
                                                  const Cancellation& cancellation = {});

private:
    struct Storage;
    explicit PdfDocument(std::unique_ptr<Storage> storage);
    std::unique_ptr<Storage> storage_;
};

}  // namespace brivel

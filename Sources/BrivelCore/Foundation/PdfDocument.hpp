#pragma once

#include <memory>
#include <optional>
#include <string>

#include "BrivelCore/Foundation/Data.hpp"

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

private:
    struct Storage;
    explicit PdfDocument(std::unique_ptr<Storage> storage);
    std::unique_ptr<Storage> storage_;
};

}  // namespace brivel

#pragma once

#include <zlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Data.hpp"

namespace brivel::testing {

// A text PDF written from scratch: `pages` pages that all draw one Flate-compressed content
// stream, which shows `words` and then repeats a no-op ("q Q", save and restore) `padding` times.
// Small on disk however large `padding` is, and each page makes a reader inflate and read the
// whole stream again.
inline Data sharedContentPdf(int pages, std::size_t padding, const std::string& words = "shared words") {
    std::string content = "BT /F1 18 Tf 72 720 Td (" + words + ") Tj ET\n";
    content.reserve(content.size() + padding * 4);
    for (std::size_t i = 0; i < padding; ++i) content += "q Q\n";
    uLongf packedSize = compressBound(content.size());
    std::string packed(packedSize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(content.data()),
                  content.size(), 9) != Z_OK)
        throw std::runtime_error("cannot compress the content stream");
    packed.resize(packedSize);

    // Objects: 1 catalogue, 2 page tree, 3 font, 4 content stream, 5... the pages.
    std::vector<std::string> objects;
    std::string kids;
    for (int page = 0; page < pages; ++page) kids += std::to_string(5 + page) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    objects.push_back("<< /Length " + std::to_string(packed.size()) + " /Filter /FlateDecode >>\nstream\n" + packed +
                      "\nendstream");
    for (int page = 0; page < pages; ++page)
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                          "/Contents 4 0 R >>");

    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t table = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (const std::size_t offset : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(table) + "\n%%EOF\n";
    return Data(pdf.begin(), pdf.end());
}

}  // namespace brivel::testing

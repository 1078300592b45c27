/*
 * Merges a group of conversation keys into the product file with the same name key, or appends a
 * new file for them. The stored JSON is first decoded into local copies, both refusals are raised
 * while the object is still untouched, and only then is one JSON value replaced or added.
 */
#include <algorithm>
#include <set>

#include "BrivelCore/Business/Business.hpp"
#include "BrivelCore/Business/ProductFile.hpp"
#include "BrivelCore/Business/ProductFinding.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Foundation/Text.hpp"

namespace brivel {

UUID Business::collectProject(std::string_view name, std::string_view summary, const std::vector<std::string>& keys) {
    const std::string trimmedName = Text::trimmed(name);
    const std::string trimmedSummary = Text::trimmed(summary);
    if (!ProductFinding::valid(trimmedName) || Text::characterCount(trimmedSummary) > 800 ||
        ProductFinding::unsafe(trimmedSummary))
        throw ClientError("请填写简短的产品名和不含敏感信息的说明。");
    const std::string nameKey = ProductFinding::key(trimmedName);

    // A stored file that does not read is passed over and kept as it is.
    std::vector<StoredProductFile> stored = readableProductFiles(projectFiles);
    std::vector<ProductFile> files;
    // `files` runs parallel to `stored`, so a position in one holds for the other, and `index`
    // leads back into `projectFiles`. If the second of three values does not read, the third sits
    // at position 1 here with index 2, the slot written back below.
    for (const StoredProductFile& readable : stored) files.push_back(readable.file);
    const auto same = std::find_if(files.begin(), files.end(),
                                   [&](const ProductFile& file) { return ProductFinding::key(file.name) == nameKey; });

    // An initiative carried by another file stays with it: linking it twice would leave one file
    // pointing at an initiative that removing it could not free.
    std::optional<UUID> initiative;
    for (const Initiative& candidate : initiatives.value_or(std::vector<Initiative>())) {
        if (ProductFinding::key(candidate.title()) != nameKey) continue;
        const bool carried = std::any_of(files.begin(), files.end(), [&](const ProductFile& file) {
            return file.initiative == candidate.id && (same == files.end() || file.id != same->id);
        });
        if (carried) continue;
        initiative = candidate.id;
        break;
    }

    // The set drops duplicates and sorts, so keys are stored in sorted order, not in the caller's.
    std::set<std::string> filing(keys.begin(), keys.end());
    filing.insert(nameKey);
    for (const ProductFile& file : files) {
        // Overlap with the file's own keys is expected; skipping it lets the same group be filed
        // again.
        if (ProductFinding::key(file.name) == nameKey) continue;
        if (std::any_of(file.keys.begin(), file.keys.end(), [&](const std::string& key) { return filing.contains(key); }))
            throw ClientError("这组对话已经归入其他项目。");
    }

    if (same != files.end()) {
        // With no free initiative the earlier link stays, just as an empty summary keeps the
        // stored text.
        if (initiative) same->initiative = initiative;
        filing.insert(same->keys.begin(), same->keys.end());
        same->keys.assign(filing.begin(), filing.end());
        if (!trimmedSummary.empty()) same->summary = trimmedSummary;
        (*projectFiles)[stored[static_cast<std::size_t>(same - files.begin())].index] = toJson(*same);
        return same->id;
    }
    ProductFile created;
    created.name = trimmedName;
    created.summary = trimmedSummary;
    created.keys.assign(filing.begin(), filing.end());
    created.initiative = initiative;
    if (!projectFiles) projectFiles.emplace();
    projectFiles->push_back(toJson(created));
    return created.id;
}

}  // namespace brivel

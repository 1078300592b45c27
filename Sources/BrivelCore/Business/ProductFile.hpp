#pragma once

#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/Codable.hpp"
#include "BrivelCore/Foundation/UUID.hpp"

namespace brivel {

// What is known about one of the user's products, under one name.
struct ProductFile {
    UUID id;
    std::string name;     // trimmed when the file was made; filing never changes it
    std::string summary;  // at most 800 characters
    std::vector<std::string> keys;  // name keys filed here, the name's own included; ascending, unique
    std::optional<UUID> initiative;  // the initiative that carries the product
    std::optional<std::vector<std::string>> localFolders;

    bool operator==(const ProductFile&) const = default;

    template <class Self, class Field>
    static void fields(Self& self, Field&& field) {
        field("id", self.id);
        field("name", self.name);
        field("summary", self.summary);
        field("keys", self.keys);
        field("initiative", self.initiative);
        field("localFolders", self.localFolders);
    }
};

// One stored product file that reads, with its place in the stored list.
struct StoredProductFile {
    std::size_t index;
    ProductFile file;
};

// The stored product files that read, in their order. A malformed one (a required key missing, a
// member of another type) is passed over, so one bad record cannot stop what reads the others,
// and stays stored as it is.
std::vector<StoredProductFile> readableProductFiles(const std::optional<std::vector<Json>>& stored);

}  // namespace brivel

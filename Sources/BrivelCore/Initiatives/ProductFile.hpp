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

// "id", "name", "summary" and "keys" required; "initiative" and "localFolders" left out when absent.
Json toJson(const ProductFile& file);
void fromJson(const Json& json, ProductFile& file);

}  // namespace brivel

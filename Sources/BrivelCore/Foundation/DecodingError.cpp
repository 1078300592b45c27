#include "BrivelCore/Foundation/DecodingError.hpp"

namespace brivel {

namespace {

const char* localizedDescription(DecodingError::Kind kind) {
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
    case DecodingError::Kind::valueNotFound:
        return "The data couldn’t be read because it is missing.";
    case DecodingError::Kind::typeMismatch:
    case DecodingError::Kind::dataCorrupted:
        break;
    }
    return "The data couldn’t be read because it isn’t in the correct format.";
}

}  // namespace

DecodingError::DecodingError(Kind kind, std::string subject, std::string debugDescription, std::string underlying)
    : std::runtime_error(localizedDescription(kind)),
      kind_(kind),
      subject_(std::move(subject)),
      debugDescription_(std::move(debugDescription)),
      underlying_(std::move(underlying)) {}

DecodingError DecodingError::typeMismatch(std::string type, std::string debugDescription) {
    return DecodingError(Kind::typeMismatch, std::move(type), std::move(debugDescription), {});
}

DecodingError DecodingError::valueNotFound(std::string type, std::string debugDescription) {
    return DecodingError(Kind::valueNotFound, std::move(type), std::move(debugDescription), {});
}

DecodingError DecodingError::keyNotFound(std::string key) {
    std::string description = "No value associated with key CodingKeys(stringValue: \"" + key +
                              "\", intValue: nil) (\"" + key + "\").";
    return DecodingError(Kind::keyNotFound, std::move(key), std::move(description), {});
}

DecodingError DecodingError::dataCorrupted(std::string debugDescription, std::string underlying) {
    return DecodingError(Kind::dataCorrupted, {}, std::move(debugDescription), std::move(underlying));
}

std::vector<std::string> DecodingError::codingPath() const {
    return std::vector<std::string>(reversedPath_.rbegin(), reversedPath_.rend());
}

DecodingError& DecodingError::inside(std::string key) {
    reversedPath_.push_back(std::move(key));
    return *this;
}

DecodingError& DecodingError::insideIndex(std::size_t index) { return inside("Index " + std::to_string(index)); }

}  // namespace brivel

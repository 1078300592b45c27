#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace brivel {

// A JSON text that is not valid JSON, or valid JSON that is not the form of the requested type.
// what() is the platform's localized description; the debug description and the coding path
// (keys and "Index N" from the top value down to the failing one) say what and where.
class DecodingError : public std::runtime_error {
public:
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

    // A value of another JSON type than `type` needs ("Expected to decode Int but found a string
    // instead.").
    static DecodingError typeMismatch(std::string type, std::string debugDescription);
    // null where a value of `type` is required.
    static DecodingError valueNotFound(std::string type, std::string debugDescription);
    // A required key that the object lacks.
    static DecodingError keyNotFound(std::string key);
    static DecodingError dataCorrupted(std::string debugDescription, std::string underlying = {});

    Kind kind() const { return kind_; }
    // The expected type for typeMismatch and valueNotFound, the missing key for keyNotFound.
    const std::string& subject() const { return subject_; }
    const std::string& debugDescription() const { return debugDescription_; }
    // What the reader found wrong in text that is not valid JSON; empty otherwise.
    const std::string& underlying() const { return underlying_; }
    std::vector<std::string> codingPath() const;

    // Containers call these as the error travels out of them, so the path grows from the inside.
    DecodingError& inside(std::string key);
    DecodingError& insideIndex(std::size_t index);

private:
    DecodingError(Kind kind, std::string subject, std::string debugDescription, std::string underlying);

    Kind kind_;
    std::string subject_;
    std::string debugDescription_;
    std::string underlying_;
    std::vector<std::string> reversedPath_;
};

}  // namespace brivel

#include "BrivelCore/History/ReadMark.hpp"

namespace brivel {

Json toJson(const ReadMark& mark) {
    return JsonObjectEncoder()
        .field("file", mark.file)
        .field("offset", mark.offset)
        .field("earlier", mark.earlier)
        .field("check", mark.check)
        .field("key", mark.key)
        .take();
}

void fromJson(const Json& json, ReadMark& mark) {
    const JsonObjectDecoder decoder(json);
    decoder.required("file", mark.file);
    decoder.required("offset", mark.offset);
    decoder.required("earlier", mark.earlier);
    decoder.required("check", mark.check);
    decoder.required("key", mark.key);
}

}  // namespace brivel

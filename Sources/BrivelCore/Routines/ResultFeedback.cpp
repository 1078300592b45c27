#include "BrivelCore/Routines/ResultFeedback.hpp"

namespace brivel {

Json toJson(const ResultFeedback& feedback) {
    return JsonObjectEncoder()
        .field("id", feedback.id)
        .field("result", feedback.result)
        .field("text", feedback.text)
        .field("created", feedback.created)
        .field("questionRun", feedback.questionRun)
        .take();
}

void fromJson(const Json& json, ResultFeedback& feedback) {
    const JsonObjectDecoder decoder(json);
    decoder.required("id", feedback.id);
    decoder.required("result", feedback.result);
    decoder.required("text", feedback.text);
    decoder.required("created", feedback.created);
    decoder.optional("questionRun", feedback.questionRun);
}

}  // namespace brivel

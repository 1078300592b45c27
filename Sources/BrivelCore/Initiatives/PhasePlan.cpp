#include "BrivelCore/Initiatives/PhasePlan.hpp"

namespace brivel {

Json toJson(const PhasePlan::Job& job) {
    return JsonObjectEncoder()
        .field("priority", job.priority)
        .field("person", job.person)
        .field("task", job.task)
        .field("member", job.member)
        .field("writes", job.writes)
        .take();
}

void fromJson(const Json& json, PhasePlan::Job& job) {
    const JsonObjectDecoder decoder(json);
    decoder.required("priority", job.priority);
    decoder.required("person", job.person);
    decoder.required("task", job.task);
    decoder.required("member", job.member);
    decoder.required("writes", job.writes);
}

Json toJson(const PhasePlan& plan) {
    return JsonObjectEncoder()
        .field("source", plan.source)
        .field("project", plan.project)
        .field("reviewer", plan.reviewer)
        .field("reviewerName", plan.reviewerName)
        .field("directory", plan.directory)
        .field("jobs", plan.jobs)
        .field("hasUpdate", plan.hasUpdate)
        .take();
}

void fromJson(const Json& json, PhasePlan& plan) {
    const JsonObjectDecoder decoder(json);
    decoder.required("source", plan.source);
    decoder.required("project", plan.project);
    decoder.required("reviewer", plan.reviewer);
    decoder.required("reviewerName", plan.reviewerName);
    decoder.required("directory", plan.directory);
    decoder.required("jobs", plan.jobs);
    decoder.required("hasUpdate", plan.hasUpdate);
}

}  // namespace brivel

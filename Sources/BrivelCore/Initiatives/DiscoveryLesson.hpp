#pragma once

#include <string_view>

#include "BrivelCore/Workspace/Capability.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"

namespace brivel {

// The request that adds a proposal's reusable lesson as one more line of the product-discovery
// work method. Throws ClientError "请填写一条新的通用经验，限一行、300 字以内。" unless `capability`
// is that method of the product duty and the lesson is one new line of 1 to 300 characters; the
// request reader's own refusals pass through.
CapabilityRequest addingDiscoveryLesson(const Capability& capability, std::string_view lesson);

}  // namespace brivel

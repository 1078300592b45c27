#pragma once

// The property of the reply-block parsers: a request read from a block is stored only as the
// text its question() writes, so fromQuestion must give back exactly the same request.

#include <string>
#include <string_view>
#include <variant>

#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/History/MemoryNotes.hpp"
#include "BrivelCore/History/CollectRequest.hpp"
#include "BrivelCore/Workspace/CapabilityRequest.hpp"
#include "BrivelCore/Workspace/HireRequest.hpp"
#include "BrivelCore/Workspace/ReplyBlocks.hpp"

namespace brivel::testing {

// Reads `reply` as a whole reply and as a bare block body of each kind. Returns what failed to
// read back, empty when everything did.
inline std::string blockRoundTripFailure(std::string_view reply) {
    std::string failures;
    const auto hire = [&](const HireRequest& request) {
        if (HireRequest::fromQuestion(request.question()) != request) failures += "hire: " + request.question() + "\n";
    };
    const auto capability = [&](const CapabilityRequest& request) {
        if (CapabilityRequest::fromQuestion(request.question()) != request)
            failures += "capability: " + request.question() + "\n";
    };
    const auto collect = [&](const CollectRequest& request) {
        if (CollectRequest::fromQuestion(request.question()) != request)
            failures += "collect: " + request.question() + "\n";
    };

    const MemoryNotes::Split split = MemoryNotes::split(reply);
    for (const HireRequest& request : split.hires) hire(request);
    for (const MemoryNotes::SkillResult& result : split.skills) {
        if (const auto* request = std::get_if<CapabilityRequest>(&result)) capability(*request);
    }
    if (auto block = ReplyBlocks::cutBeforeMemory(reply, ReplyBlocks::collectTag)) {
        if (auto request = CollectRequest::fromBlock(block->inner)) collect(*request);
    }

    if (auto request = HireRequest::fromBlock(reply)) hire(*request);
    if (auto request = CollectRequest::fromBlock(reply)) collect(*request);
    try {
        capability(CapabilityRequest::fromBlock(reply));
    } catch (const ClientError&) {
        // A refused block has no question to read back.
    }
    return failures;
}

}  // namespace brivel::testing

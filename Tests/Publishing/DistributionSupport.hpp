#pragma once

// A scripted transport for the publishing client: it keeps every request (with the upload
// file's bytes) and answers from a function of the request's address.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Publishing/DistributionAPI.hpp"

namespace brivel::testing {

struct Sent {
    Http::Request request;
    std::string file;  // the upload file's bytes, read while the request was sent
    bool hadFile = false;
};

class ScriptedTransport {
public:
    using Answer = std::function<DistributionAPI::Reply(const Sent&)>;

    explicit ScriptedTransport(Answer answer) : state_(std::make_shared<State>()) { state_->answer = std::move(answer); }

    DistributionAPI::Transport transport() const {
        return [state = state_](const Http::Request& request, const std::optional<std::filesystem::path>& file,
                                const Cancellation&) {
            Sent sent{request, file ? Files::readFile(*file) : std::string(), file.has_value()};
            state->sent.push_back(sent);
            return state->answer(sent);
        };
    }
    DistributionAPI api() const { return DistributionAPI(transport()); }
    const std::vector<Sent>& sent() const { return state_->sent; }

private:
    struct State {
        Answer answer;
        std::vector<Sent> sent;
    };
    std::shared_ptr<State> state_;
};

// Answers every request with one status and body.
inline ScriptedTransport answering(long status, std::string body) {
    return ScriptedTransport([status, body](const Sent&) { return DistributionAPI::Reply{body, status}; });
}

// The text of the failure of `body`, which must be an `Error`.
template <class Error, class Body>
std::string failureOf(Body&& body) {
    try {
        body();
    } catch (const std::exception& error) {
        if constexpr (std::is_same_v<Error, std::exception>) {
            return error.what();
        } else {
            if (dynamic_cast<const Error*>(&error) != nullptr) return error.what();
            return std::string("(other error) ") + error.what();
        }
    }
    return "(no error)";
}

}  // namespace brivel::testing

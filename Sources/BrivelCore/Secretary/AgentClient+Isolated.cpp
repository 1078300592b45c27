#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "BrivelCore/Runner/AgentClient.hpp"
#include "BrivelCore/Runner/AgentRun.hpp"
#include "BrivelCore/Secretary/SecretaryHistory.hpp"
#include "BrivelCore/Secretary/SecretarySession.hpp"

namespace brivel {

AgentReply AgentClient::isolatedReply(const Assignment& assignment, const std::optional<std::string>& model,
                                      const std::vector<ChatFile>& files, const std::optional<SecretaryHistory>& lookup,
                                      const std::function<void(const std::vector<AgentStep>&)>& progress,
                                      const Cancellation& cancellation) const {
    using namespace std::chrono_literals;
    // The folder lives exactly as long as the run; its name lets the runner recognise it.
    const TemporaryFolder scratch(SecretarySession::prefix, std::filesystem::canonical(Paths::temporaryFolder()));
    AgentRun input;
    input.assignment = assignment;
    input.directory = scratch.path().string();
    input.access = EmployeeAccess::readOnly;
    input.files = files;
    input.timeout = 180s;
    input.silence = 100s;
    input.referenceDatabase = Paths::teamDatabase();
    input.secretaryLookup = lookup;
    input.model = model;
    input.progress = progress;
    return run(input, cancellation);
}

}  // namespace brivel

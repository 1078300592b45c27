#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "BrivelCore/Business/Routine.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"

namespace brivel {
namespace {

namespace fs = std::filesystem;
using testing::runChecked;
using testing::shellQuoted;

// The last result goes into the next unattended run's prompt: only a regular file at the name
// is read, never one a link or a special file stands for, never more than the cut needs, and
// never with a credential in it.
TEST(RoutinePrevious, ReadsOnlyARegularFileAndMasksIt) {
    const TemporaryFolder folder("brivel-previous-");
    const std::string base = folder.path().string();
    std::ofstream(base + "/private_key") << "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaC1rZXk\n";
    std::ofstream(base + "/with-key.md") << "今日要点\nkey sk-proj-Ab3dEf6hIj9kLm2nOp5qRs8tUv1wXy4z\n";
    runChecked("cd " + shellQuoted(base) + " && ln -s private_key link.md && mkfifo pipe.md && mkdir folder.md &&"
               " truncate -s 1G sparse.md");
    const struct {
        const char* name;
        std::string file;
        std::optional<std::string> previous;
    } cases[] = {
        {"a link to a file of this machine", base + "/link.md", std::nullopt},
        {"a FIFO", base + "/pipe.md", std::nullopt},
        {"a folder", base + "/folder.md", std::nullopt},
        {"a device", "/dev/zero", std::nullopt},
        {"a credential", base + "/with-key.md", "今日要点\nkey 〔凭证已隐去〕\n"},
        {"a sparse file of a gigabyte", base + "/sparse.md", std::string(6000, '\0') + "\n（后文略）"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        Routine routine;
        routine.file = each.file;
        EXPECT_EQ(routine.previous(), each.previous);
    }
}

}  // namespace
}  // namespace brivel

#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "BrivelCore/Foundation/Data.hpp"
#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/TemporaryFolder.hpp"
#include "Support/Shell.hpp"

namespace brivel::testing {

// Attachment files made by the real tools (ffmpeg, ps2pdf, qpdf, zip) in a private folder.
class AttachmentFixtures {
public:
    AttachmentFixtures() : folder_("brivel-fixtures-") {}

    const std::filesystem::path& folder() const { return folder_.path(); }

    // Runs a shell command inside the folder; the test fails when it fails.
    void run(const std::string& command) const {
        const auto result = runShell("cd " + shellQuoted(folder().string()) + " && " + command + " 2>&1");
        ASSERT_EQ(result.status, 0) << command << "\n" << result.output;
    }

    std::string output(const std::string& command) const {
        return runShell("cd " + shellQuoted(folder().string()) + " && " + command).output;
    }

    Data bytes(const std::string& name) const {
        const std::string text = Files::readFile(folder() / name);
        return Data(text.begin(), text.end());
    }

    void write(const std::string& name, std::string_view content) const {
        std::filesystem::create_directories((folder() / name).parent_path());
        Files::writeFileAtomically(folder() / name, content);
    }

    // `ffmpeg` quietly, overwriting.
    void ffmpeg(const std::string& arguments) const { run("ffmpeg -nostdin -v error -y " + arguments); }

    // The first `count` bytes of a file, as another file.
    void truncate(const std::string& from, const std::string& to, std::size_t count) const {
        const std::string text = Files::readFile(folder() / from);
        write(to, std::string_view(text).substr(0, count));
    }

private:
    TemporaryFolder folder_;
};

}  // namespace brivel::testing

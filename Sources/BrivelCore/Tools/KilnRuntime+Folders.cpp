#include "BrivelCore/Foundation/Files.hpp"
#include "BrivelCore/Foundation/Paths.hpp"
#include "BrivelCore/Tools/KilnReports.hpp"
#include "BrivelCore/Tools/KilnRuntime.hpp"
#include "BrivelCore/Workspace/EmployeeForm.hpp"

namespace brivel {

namespace {

namespace fs = std::filesystem;

// A folder's path as text without a trailing "/", as it is compared with the shared folders.
std::string plainPath(const fs::path& folder) {
    std::string text = folder.string();
    while (text.size() > 1 && text.ends_with('/')) text.pop_back();
    return text;
}

fs::path chatPath() {
    // A missing Application Support folder resolves as far as it exists.
    return fs::weakly_canonical(Paths::applicationSupport()) / "Brivel Kiln Chat";
}

}  // namespace

fs::path KilnRuntime::workingDirectory(const fs::path& root, bool write, const Cancellation& cancellation) const {
    const State state = inspect(cancellation);
    if (state.step != Step::connected) throw ClientError("Kiln · " + state.message);

    fs::path folder;
    if (write) {
        // A second answer, read for its shared folders only.
        const Kiln::Report report =
            decodeJson<Kiln::Envelope<Kiln::Report>>(run(Command::doctor, std::nullopt, cancellation).data).data;
        const std::string path = plainPath(root);
        // Only a folder the user shared is used; nothing is shared on the user's behalf.
        if (!report.environment || !Kiln::shares(*report.environment, path) || !isCheckout(path))
            throw ClientError("读写需先在 Kiln 中共享单独的 Git 副本，并在员工设置中选择同一目录。未自动共享。");
        folder = path;
    } else {
        folder = chatDirectory();
    }
    checkSignature(cli(), programIdentifier);
    checkCancellation(cancellation);
    return folder;
}

fs::path KilnRuntime::chatDirectory() {
    const fs::path folder = chatPath();
    Files::createFolder(folder);
    std::error_code error;
    const fs::path resolved = fs::canonical(folder, error);
    if (error || resolved != folder) throw ClientError("Kiln 专用聊天目录异常或含文件，已停止共享。");
    // Hidden entries count too: the folder must show the machine nothing of the host.
    if (fs::directory_iterator(folder) != fs::directory_iterator())
        throw ClientError("Kiln 专用聊天目录异常或含文件，已停止共享。");
    return folder;
}

std::optional<fs::path> KilnRuntime::catalogDirectory(const Cancellation& cancellation) const {
    verifiedApp();
    const Output capabilities = run(Command::capabilities, std::nullopt, cancellation);
    const Output doctor = run(Command::doctor, std::nullopt, cancellation);
    const State state = interpret(capabilities.data, doctor.data);
    const Kiln::Report report = decodeJson<Kiln::Envelope<Kiln::Report>>(doctor.data).data;
    if (state.step == Step::verify && report.environment && Kiln::shares(*report.environment, chatPath().string()))
        return chatDirectory();
    return std::nullopt;
}

bool KilnRuntime::isCheckout(const fs::path& folder) {
    if (!canGrant(plainPath(folder))) return false;
    const fs::path git = fs::path(plainPath(folder)) / ".git";
    std::error_code error;
    const fs::path resolved = fs::canonical(git, error);
    // A ".git" that does not exist cannot be read as a folder either.
    if (error || resolved != git) return false;
    return fs::is_directory(fs::symlink_status(git, error)) && !error;
}

}  // namespace brivel

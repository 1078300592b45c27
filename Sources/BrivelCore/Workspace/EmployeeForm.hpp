#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "BrivelCore/Foundation/UUID.hpp"
#include "BrivelCore/Workspace/BackupEngine.hpp"
#include "BrivelCore/Workspace/Department.hpp"
#include "BrivelCore/Workspace/EmployeeAccess.hpp"
#include "BrivelCore/Workspace/Engine.hpp"
#include "BrivelCore/Workspace/Role.hpp"
#include "BrivelCore/Workspace/RoleState.hpp"

namespace brivel {

// The editable state behind the screens that hire or edit an employee, as a person edits it.
// Changing the engine or the folder withdraws write permissions, so that the user grants them
// again for the new place; `Workspace::upsert` applies the whole form.
class EmployeeForm {
public:
    std::string name;   // becomes the title
    std::string job;    // becomes the job text
    std::string words;  // the keywords as one editable text
    std::int64_t avatar = 0;
    std::optional<Department> unit;
    std::vector<BackupEngine> backups;  // fall-back tools, in order
    EmployeeAccess access = EmployeeAccess::readOnly;
    bool cached = false;   // the member sits in the cache area
    std::string handbook;  // standing instructions
    std::optional<std::string> lead;  // as typed: identifier, name or short name

    // Filled from a member (none for a new hire) and its state.
    EmployeeForm(std::optional<Role> role, const RoleState& state);

    // Identifies the form; becomes the identifier of a newly hired employee.
    const UUID& id() const { return id_; }
    // The employee being edited; absent for a new hire.
    const std::optional<Role>& original() const { return original_; }

    Engine engine() const { return engine_; }
    // Another engine makes access read-only and drops that engine from the backups.
    void setEngine(Engine engine);
    const std::optional<std::string>& directory() const { return directory_; }
    // Another folder makes access read-only and takes the write flag from every backup.
    void setDirectory(std::optional<std::string> directory);

    // The role the form describes: the identifier of `original` (else `id`), the trimmed NFC
    // name, the trimmed job, the avatar, the keywords cut from `words` and the department.
    // Throws ClientError with the first rule broken, testing the name, the job, the avatar and
    // then the keywords. The form itself never changes.
    Role profile() const;

private:
    UUID id_;
    std::optional<Role> original_;
    Engine engine_ = Engine::codex;
    std::optional<std::string> directory_;
};

// Whether workspace write access may be granted in `directory`: an absolute path to an existing
// folder that is neither "/" nor the user's home folder and that is already in its resolved,
// standard form (no symbolic link on the way, no trailing "/", no "." or ".." parts).
bool canGrant(const std::optional<std::string>& directory);

}  // namespace brivel

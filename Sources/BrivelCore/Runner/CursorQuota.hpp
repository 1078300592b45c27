#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "BrivelCore/Foundation/Date.hpp"
#include "BrivelCore/Foundation/Errors.hpp"
#include "BrivelCore/Workspace/PlanQuota.hpp"

// How much of the user's Cursor plan is used, read from the usage panel of the Cursor agent's
// interactive mode: started on a pseudo-terminal of 42 × 112, it is typed "/usage" and Enter, and
// what it draws is cleaned of terminal control sequences and read. Nothing is kept between
// readings.
namespace brivel::CursorQuota {

// One reading with the installed Cursor agent; about 26 s at most, plus the tool's stop.
PlanQuota fetch(const Cancellation& cancellation = {});
// The dialogue with `executable` in a private folder "Brivel-usage-<UUID>"; every way out closes
// the terminal, stops a tool still running with its descendants and removes the folder.
PlanQuota readMenu(const std::filesystem::path& executable, const Cancellation& cancellation = {});

// The panel text as drawn: meters "套餐总量" (Included, required), "Auto" and "API", and the reset
// day as the detail. `now` becomes `observed`.
PlanQuota parse(std::string_view text, Date now = Date::now());
// Whether the text shows the selected "/usage" entry of the command menu.
bool hasUsageCommand(std::string_view text);
// The text without operating-system command strings, "ESC [" control sequences and carriage
// returns; other escape sequences stay.
std::string cleaned(std::string_view text);

}  // namespace brivel::CursorQuota

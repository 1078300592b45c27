#pragma once

#include <optional>
#include <string_view>

#include "BrivelCore/Workspace/GroupEvent.hpp"

// Reading a stored group-chat event is most of the work of loading a team or answering a
// conversation call. The shapes the workbench writes for nearly every event are read straight off
// the parser; every other body goes through the general JSON tree and the event's fromJson.
namespace brivel::GroupEventReading {

// How much of an event a reading keeps. `turns` keeps what `Workspace::turns` reads: the kind's
// case, the identifiers of report and order roles, report texts and artifacts, instructions, and
// the event's identifiers, date, flags and routing folder; user and clarify texts, the other
// members of roles, order contexts, routing topics, secretary activity, run lists and decision
// ids stay empty. Either way a body is accepted or refused alike.
enum class Detail { full, turns };

// The event a stored body holds: the same value, and for a body that does not decode the same
// DecodingError, as decodeJson<GroupEvent>(body). The second form writes it over `event`; a body
// read with `Detail::turns` may keep more than it asks for, never less.
GroupEvent decode(std::string_view body);
void decode(std::string_view body, GroupEvent& event, Detail detail = Detail::full);

// True, with the event written over `event`, when the body is valid JSON of the usual shapes and
// decodes; false for anything else, which the general path then reads, and `event` is left in
// no particular state. Never throws for a body's content.
bool usual(std::string_view body, GroupEvent& event, Detail detail = Detail::full);

}  // namespace brivel::GroupEventReading

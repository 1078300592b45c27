#pragma once

// Kept for the includes that name this place: the record is one of the team's plain records,
// in Workspace/TimelineEntry.hpp.
#include "BrivelCore/Workspace/TimelineEntry.hpp"

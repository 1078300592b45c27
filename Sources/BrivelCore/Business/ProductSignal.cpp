/*
 * Derives a signal's identifier on demand from its session and key.
 */
#include "BrivelCore/Business/ProductSignal.hpp"

namespace brivel {

std::string ProductSignal::id() const { return session.value_or("team") + ":" + key; }

}  // namespace brivel

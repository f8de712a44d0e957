#pragma once
// What a run of a schedule tells the desktop: what its clean did, and that the disk is low or
// filling (each at most once a day), when a notification service is there to tell.

#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"

namespace quillmere {

/// Sends the notices of a finished run of `origin` ("schedule" or "threshold"; nothing for any
/// other) without waiting more than a few seconds each. A record of the warnings that cannot be
/// used is said on standard error; the run's outcome never depends on any of it.
void notifyDesktop(const store::SessionReport& session, const std::string& origin,
                   const ostrel::CleanerEnvironment& env, const store::History& history);

}  // namespace quillmere

// `quillmere trend`: where the space is going, from the timeline every scan adds to and the
// history of cleans: growth per rule, and when the home folder's volume fills at this rate.

#include <iostream>

#include "commands/Commands.h"
#include "output/TrendOutput.h"
#include "ostrel/Volumes.h"
#include "quillmere/History.h"
#include "quillmere/Timeline.h"
#include "quillmere/Trend.h"

namespace quillmere {

int runTrend(const Options& options) {
    const store::History history;
    const store::Timeline timeline(history);
    // The free space now is the newest figure of the forecast.
    const auto volume = ostrel::volumeSpace(ostrel::CleanerEnvironment::live().home);
    const auto read = store::readTrend(history, volume, options.days);
    for (const auto& warning : read.warnings) std::cerr << "quillmere: " << warning << "\n";
    if (read.problem) std::cerr << "quillmere: " << *read.problem << "\n";
    const auto style = TextStyle::fromLocale();
    std::string text;
    if (options.json)
        text = dumpJson(trendJson(read.trend, options.days, timeline.file()));
    else if (read.trend.rules.empty())
        text = "No scans recorded yet (" + timeline.file().string() +
               "); every scan adds to it.\nHome volume: " + forecastText(read.trend.disk, options.days, style) + ".\n";
    else
        text = trendText(read.trend, options.days, style);
    const bool written = writeOut(text);
    return exitStatus(written && !read.problem ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere

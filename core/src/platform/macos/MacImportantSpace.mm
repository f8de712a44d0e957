// Free space for important use on macOS: what the system offers for the user's own files, counting
// purgeable space it will clear on demand.
#import <Foundation/Foundation.h>

#include "platform/Platform.h"

namespace ostrel::platform {

std::optional<std::int64_t> importantAvailableBytes(const std::filesystem::path& folder) {
    @autoreleasepool {
        NSURL* url = [NSURL fileURLWithFileSystemRepresentation:folder.c_str() isDirectory:YES relativeToURL:nil];
        NSNumber* value = nil;
        if (![url getResourceValue:&value forKey:NSURLVolumeAvailableCapacityForImportantUsageKey error:nil] || !value)
            return std::nullopt;
        return static_cast<std::int64_t>(value.longLongValue);
    }
}

}  // namespace ostrel::platform

// Notifications of a program without a window on Linux: the freedesktop notification service of
// the session bus, called through gdbus, so that the command line links no D-Bus library and runs
// the same where none is installed.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "ostrel/System.h"
#include "platform/ProcessRunner.h"

namespace ostrel::platform {
namespace {

// A string in GVariant's text form: in double quotes, with backslashes and quotes escaped, so
// that gdbus takes it as the text it is, never as a value of another type.
std::string variantText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + '"';
}

// A session bus is named by its variable, or lies at the folder's own socket when that is unset.
bool sessionBusPresent() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

const char* gdbusTool() {
    for (const char* gdbus : {"/usr/bin/gdbus", "/bin/gdbus"})
        if (::access(gdbus, X_OK) == 0) return gdbus;
    return nullptr;
}

}  // namespace

bool desktopNotificationsReachable() { return sessionBusPresent() && gdbusTool(); }

bool sendDesktopNotification(const std::string& title, const std::string& body) {
    if (!sessionBusPresent()) return false;
    if (const char* gdbus = gdbusTool()) {
        // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout).
        const std::vector<std::string> args{"call", "--session", "--timeout", "5",
                                            "--dest", "org.freedesktop.Notifications",
                                            "--object-path", "/org/freedesktop/Notifications",
                                            "--method", "org.freedesktop.Notifications.Notify",
                                            variantText("Quillmere"), "0", variantText(""), variantText(title),
                                            variantText(body), "[]", "{}",
                                            // Typed, so that gdbus does not take "-1" for an option.
                                            "int32 -1"};
        // A bus that does not answer costs the run a few seconds at most.
        return runToolWithin(gdbus, args, std::chrono::seconds(8), 4096).status == 0;
    }
    return false;
}

}  // namespace ostrel::platform

// The user defaults through CoreFoundation's preferences: the current user's values of the domain
// for any host, never the system-wide or global ones the domain would fall back to.

#include "platform/UserDefaults.h"

#include <CoreFoundation/CoreFoundation.h>

#include <memory>
#include <type_traits>

namespace quillmere::store::detail::userDefaults {
namespace {

struct Release {
    void operator()(CFTypeRef value) const {
        if (value) CFRelease(value);
    }
};
using Held = std::unique_ptr<std::remove_pointer_t<CFTypeRef>, Release>;

Held string(const std::string& text) {
    return Held(CFStringCreateWithBytes(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(text.data()),
                                        static_cast<CFIndex>(text.size()), kCFStringEncodingUTF8, false));
}

std::string utf8(CFStringRef text) {
    const CFIndex length = CFStringGetLength(text);
    CFIndex used = 0;
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false, nullptr, 0, &used);
    std::string out(static_cast<std::size_t>(used), '\0');
    CFStringGetBytes(text, CFRangeMake(0, length), kCFStringEncodingUTF8, 0, false,
                     reinterpret_cast<UInt8*>(out.data()), used, &used);
    return out;
}

}  // namespace

bool available() { return true; }

std::optional<StoredValue> read(const std::string& domain, const std::string& key, std::string& why) {
    const Held app = string(domain);
    const Held name = string(key);
    if (!app || !name) {
        why = "the name of the domain or the key is not UTF-8";
        return std::nullopt;
    }
    const auto appName = static_cast<CFStringRef>(app.get());
    // Values other processes wrote since this one last looked.
    CFPreferencesSynchronize(appName, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    const Held value(CFPreferencesCopyValue(static_cast<CFStringRef>(name.get()), appName, kCFPreferencesCurrentUser,
                                            kCFPreferencesAnyHost));
    if (!value) return StoredValue{};
    const CFTypeID type = CFGetTypeID(value.get());
    if (type == CFDataGetTypeID()) {
        const auto data = static_cast<CFDataRef>(value.get());
        return StoredValue::ofBytes(std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(data)),
                                                static_cast<std::size_t>(CFDataGetLength(data))));
    }
    if (type == CFStringGetTypeID()) return StoredValue{StoredValue::Kind::text, utf8(static_cast<CFStringRef>(value.get()))};
    if (type == CFBooleanGetTypeID()) {
        StoredValue flag{StoredValue::Kind::boolean};
        flag.flag = CFBooleanGetValue(static_cast<CFBooleanRef>(value.get()));
        return flag;
    }
    if (type == CFNumberGetTypeID()) {
        const auto number = static_cast<CFNumberRef>(value.get());
        if (CFNumberIsFloatType(number)) {
            StoredValue real{StoredValue::Kind::real};
            CFNumberGetValue(number, kCFNumberDoubleType, &real.real);
            return real;
        }
        std::int64_t n = 0;
        // False when the number does not fit: then it is judged as the floating value it holds.
        if (CFNumberGetValue(number, kCFNumberSInt64Type, &n)) return StoredValue::ofInteger(n);
        StoredValue real{StoredValue::Kind::real};
        CFNumberGetValue(number, kCFNumberDoubleType, &real.real);
        return real;
    }
    return StoredValue{StoredValue::Kind::other, "a value that is neither bytes, text nor a number"};
}

namespace {

// The value as CoreFoundation keeps it; null for an absent value (and for kinds never written).
Held held(const StoredValue& value) {
    switch (value.kind) {
    case StoredValue::Kind::bytes:
        return Held(CFDataCreate(kCFAllocatorDefault, reinterpret_cast<const UInt8*>(value.text.data()),
                                 static_cast<CFIndex>(value.text.size())));
    case StoredValue::Kind::integer: {
        const std::int64_t n = value.integer;
        return Held(CFNumberCreate(kCFAllocatorDefault, kCFNumberSInt64Type, &n));
    }
    case StoredValue::Kind::text:
        return string(value.text);
    default:
        return nullptr;
    }
}

}  // namespace

std::optional<std::string> write(const std::string& domain, const std::string& key, const StoredValue& value,
                                 const StoredValue& previous) {
    const Held app = string(domain);
    const Held name = string(key);
    if (!app || !name) return std::string("the name of the domain or the key is not UTF-8");
    const Held stored = held(value);
    if (!stored) return std::string("there is not enough memory for the value");
    const auto appName = static_cast<CFStringRef>(app.get());
    const auto keyName = static_cast<CFStringRef>(name.get());
    CFPreferencesSetValue(keyName, stored.get(), appName, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    if (CFPreferencesSynchronize(appName, kCFPreferencesCurrentUser, kCFPreferencesAnyHost)) return std::nullopt;
    // This process's copy of the domain would write the value with a later synchronisation, over
    // whatever another process stored meanwhile: it goes back to what is on disk.
    const Held before = held(previous);
    CFPreferencesSetValue(keyName, before.get(), appName, kCFPreferencesCurrentUser, kCFPreferencesAnyHost);
    return std::string("the user defaults did not take the change");
}

}  // namespace quillmere::store::detail::userDefaults

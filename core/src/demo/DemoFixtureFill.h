#pragma once
// DemoFixture::make with the way file contents are produced left to the caller, so that a
// benchmark can compare allocation with writing every zero.

#include "ostrel/DemoFixture.h"
#include "platform/ZeroFill.h"

namespace ostrel::DemoFixture {

Made makeWith(std::optional<std::filesystem::path> at, std::int64_t scale,
              std::function<bool(const std::string&)> isRunning, std::shared_ptr<FakeSimctl> simctl,
              platform::FillMode fill);

}  // namespace ostrel::DemoFixture

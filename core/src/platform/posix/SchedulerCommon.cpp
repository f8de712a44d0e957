#include "platform/SchedulerCommon.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/ProcessRunner.h"

namespace fs = std::filesystem;

namespace ostrel::platform {

std::optional<std::string> readUnitFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::optional<std::string> writeUnitFile(const fs::path& file, const std::string& text) {
    std::error_code error;
    fs::create_directories(file.parent_path(), error);
    if (error) return "could not create " + file.parent_path().string() + ": " + error.message();
    const fs::path temporary = file.string() + ".new";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return "could not write " + file.string() + ": " + std::strerror(errno);
    std::size_t done = 0;
    int cause = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            cause = n < 0 ? errno : EIO;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0 && cause == 0) cause = errno;
    if (cause == 0 && ::rename(temporary.c_str(), file.c_str()) != 0) cause = errno;
    if (cause == 0) return std::nullopt;
    ::unlink(temporary.c_str());
    return "could not write " + file.string() + ": " + std::strerror(cause);
}

std::string joinedWords(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& word : words) out += (out.empty() ? "" : " ") + word;
    return out;
}

CommandResult runSchedulerTool(const std::string& executable, const std::vector<std::string>& args) {
    auto result = runTool(executable, args, ToolErrors::inOutput);
    auto& output = result.output;
    while (!output.empty() && (output.back() == '\n' || output.back() == ' ')) output.pop_back();
    if (output.empty() && result.status != 0)
        output = result.status < 0 ? "it could not be started" : "exit status " + std::to_string(result.status);
    return result;
}

}  // namespace ostrel::platform

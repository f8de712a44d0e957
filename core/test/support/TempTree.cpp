/*
 * Builds throwaway folder trees on the real disk and removes them again, and supplies helpers for
 * forked children, disk usage, small file access and ready-made cleaning rules. A tree makes its
 * own root first, then creates its rows, and sets their ages last. The ages and the environment
 * handed to the code under test share one reference time, so an item's age does not drift while a
 * test runs. Forked children leave through _exit, so no destructor there removes a tree the parent
 * still uses.
 */
#include "TempTree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace fs = std::filesystem;

namespace ostrel::test {
namespace {

fs::path makeTempRoot() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = (base && *base == '/' ? std::string(base) : std::string("/tmp")) + "/ostrel-test-XXXXXX";
    if (!mkdtemp(pattern.data())) throw std::system_error(errno, std::generic_category(), "mkdtemp");
    // Symbolic links in the temporary folder's own path are resolved here, so paths built from the
    // root can be compared with resolved ones.
    return fs::canonical(pattern);
}

void restorePermissions(const fs::path& root) {
    std::error_code ec;
    ::chmod(root.c_str(), 0700);
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // chmod follows links, so a link to a folder is passed over; otherwise the mode of a
        // folder outside the tree could change.
        if (it->is_directory(ec) && !it->is_symlink(ec)) ::chmod(it->path().c_str(), 0700);
    }
}

// Makes the folders missing from `path` below `root`, each 0755 whatever the umask, since the
// engine trusts roots (and the folders above them) only when nobody else may write to them.
void makeFolders(const fs::path& root, const fs::path& path) {
    fs::path at = root;
    // For a row at the top level the relative path is ".", which is already a folder and is
    // skipped. For root/a/b with a present, only b is made, and a keeps the mode it has.
    for (const auto& part : path.lexically_relative(root)) {
        at /= part;
        if (fs::is_directory(fs::symlink_status(at))) continue;
        fs::create_directory(at);
        fs::permissions(at, fs::perms(0755));
    }
}

}  // namespace

TempTree::TempTree(std::initializer_list<Node> rows) : now(std::chrono::system_clock::now()), root_(makeTempRoot()) {
    add(rows);
}

TempTree::~TempTree() {
    std::error_code ec;
    // Two passes: folders made unreadable by a test hide their children from the first.
    for (int pass = 0; pass < 2; ++pass) restorePermissions(root_);
    fs::remove_all(root_, ec);
    if (ec || fs::exists(root_)) {
        // Trees deeper than PATH_MAX defeat path-based removal; GNU rm walks them relatively.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execlp("rm", "rm", "-rf", "--", root_.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        if (pid > 0) ::waitpid(pid, &status, 0);
    }
}

void TempTree::add(std::initializer_list<Node> rows) { add(std::vector<Node>(rows)); }

void TempTree::add(const std::vector<Node>& rows) {
    for (const Node& row : rows) {
        const fs::path p = root_ / row.path;
        makeFolders(root_, p.parent_path());
        switch (row.kind) {
        case Kind::dir:
            makeFolders(root_, p);
            break;
        case Kind::file: {
            std::ofstream out(p, std::ios::binary | std::ios::trunc);
            const std::string chunk(64 * 1024, 'q');
            // A row of 100000 bytes is written as 65536 and then 34464; `left` then falls below
            // zero and ends the loop. Zero bytes make an empty file.
            for (std::int64_t left = row.bytes; left > 0; left -= static_cast<std::int64_t>(chunk.size()))
                out.write(chunk.data(), static_cast<std::streamsize>(std::min<std::int64_t>(left, chunk.size())));
            if (!out) throw std::runtime_error("cannot write " + p.string());
            break;
        }
        case Kind::symlink:
            fs::create_symlink(row.target, p);
            break;
        }
    }
    // Creating an entry updates the modification time of its folder, so an age set on folder a
    // before a/b exists would be lost. For the same reason a later add into an aged folder moves
    // that folder's time again.
    for (const Node& row : rows)
        if (row.ageDays) setAge(row.path, *row.ageDays);
}

void TempTree::setAge(const std::string& rel, double ageDays) const {
    setTime(rel, now - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                           std::chrono::duration<double>(ageDays * 86400.0)));
}

void TempTree::setTime(const std::string& rel, TimePoint time) const {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
    timespec ts[2];
    ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(ns / 1000000000);
    ts[0].tv_nsec = ts[1].tv_nsec = static_cast<long>(ns % 1000000000);
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder, which
    // utimensat rejects. For -1.5 seconds the split gives -1 and -500000000, and this step turns
    // it into -2 and 500000000.
    if (ns < 0 && ts[0].tv_nsec != 0) {
        ts[0].tv_sec -= 1;
        ts[0].tv_nsec += 1000000000;
        ts[1] = ts[0];
    }
    const fs::path p = rel.empty() ? root_ : root_ / rel;
    if (::utimensat(AT_FDCWD, p.c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
        throw std::system_error(errno, std::generic_category(), "utimensat " + p.string());
}

CleanerEnvironment TempTree::environment() const {
    for (const char* name : {"home", "tmp", "scratch"}) makeFolders(root_, root_ / name);
    CleanerEnvironment env;
    env.home = root_ / "home";
    env.tempDir = root_ / "tmp";
    env.scratchRoot = root_ / "scratch";
    env.now = now;
    env.isRunning = [](const std::string&) { return false; };
    env.simctl = [](const std::vector<std::string>&) { return CommandResult{-1, {}}; };
    return env;
}

std::string runBoundByPermissions(const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t pid = ::fork();
    if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (pid == 0) {
        ::close(fds[0]);
        if (::geteuid() == 0) {
#if defined(__linux__)
            __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
            __user_cap_data_struct data[2]{};
            if (::syscall(SYS_capget, &header, data) != 0) ::_exit(3);
            // Version 3 spreads each capability set over two 32-bit words, so CAP_FOWNER, number
            // 3, is bit 3 of word 0. Clearing the permitted bit as well as the effective one keeps
            // the child from raising the right again.
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
                data[cap / 32].effective &= ~(1u << (cap % 32));
                data[cap / 32].permitted &= ~(1u << (cap % 32));
            }
            if (::syscall(SYS_capset, &header, data) != 0) ::_exit(4);
#else
            ::_exit(6);  // root cannot give up its override of permission bits here
#endif
        }
        const std::string out = body();
        const char* p = out.data();
        for (std::size_t left = out.size(); left > 0;) {
            const ssize_t n = ::write(fds[1], p, left);
            if (n <= 0) ::_exit(5);
            p += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    // The parent's own write end must be closed by now, or the read would never see the end of the
    // pipe. Reading comes before waiting, because a child with more output than the pipe holds
    // would block in write while the parent blocked in waitpid.
    std::string out;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // The exit codes 3 to 6 tell the child's failing steps apart. The number in the message is the
    // raw wait status, in which exit code 3 appears as 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("unprivileged child failed with status " + std::to_string(status));
    return out;
}

void makeDeepChain(const fs::path& under, int levels, const std::string& name, std::int64_t fileBytes) {
    fs::create_directories(under);
    int fd = ::open(under.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Each step needs only the descriptor of the current folder and one name, so no path grows
    // with the depth, and at most two folder descriptors of the chain are open at once. An
    // existing folder of that name is entered as it is.
    for (int i = 0; i < levels && fd >= 0; ++i) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) throw std::system_error(errno, std::generic_category(), "deep chain");
    const int file = ::openat(fd, "bottom.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const std::string chunk(static_cast<std::size_t>(fileBytes), 'q');
    const bool written = file >= 0 && ::write(file, chunk.data(), chunk.size()) == static_cast<ssize_t>(chunk.size());
    if (file >= 0) ::close(file);
    ::close(fd);
    if (!written) throw std::runtime_error("cannot write the bottom of the deep chain");
}

std::int64_t duBytes(const fs::path& path) {
#if !defined(__linux__)
    // BSD du counts in blocks of its own; sum the same allocation as GNU du -l -B1 would.
    std::int64_t sum = 0;
    std::error_code ec;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // st_blocks counts units of 512 bytes whatever the block size of the file system. The path
    // itself is added here because the recursive walk yields only what lies below it.
    sum = static_cast<std::int64_t>(st.st_blocks) * 512;
    if (!S_ISDIR(st.st_mode)) return sum;
    for (auto it = fs::recursive_directory_iterator(path, fs::directory_options::skip_permission_denied, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (::lstat(it->path().c_str(), &st) == 0) sum += static_cast<std::int64_t>(st.st_blocks) * 512;
    }
    return sum;
#else
    const std::string cmd = "du -s -l -B1 -- '" + path.string() + "' 2>/dev/null";
    FILE* pipe = ::popen(cmd.c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run du");
    long long total = 0;
    // du prints no number for a path that does not exist, which then counts as 0, as in the other
    // branch.
    if (std::fscanf(pipe, "%lld", &total) != 1) total = 0;
    ::pclose(pipe);
    return total;
#endif
}

bool allSucceedInChildren(int children, const std::function<bool(int child)>& body) {
    std::vector<pid_t> started;
    // The children are all started before the first is waited for, so they run side by side. A
    // failed fork makes the result false, yet the children already started are still waited for.
    for (int child = 0; child < children; ++child) {
        const pid_t pid = ::fork();
        if (pid < 0) break;
        if (pid == 0) ::_exit(body(child) ? 0 : 1);
        started.push_back(pid);
    }
    bool ok = static_cast<int>(started.size()) == children;
    for (const pid_t pid : started) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && ok;
    }
    return ok;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

bool present(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

CleanRule findRule(std::vector<std::filesystem::path> paths) {
    CleanRule rule;
    rule.id = "r";
    rule.find = [paths](const CleanerEnvironment&, const CleanerSettings&) { return paths; };
    return rule;
}

CleanRule folderRule(const std::string& id, const std::string& folder) {
    CleanRule rule;
    rule.id = id;
    rule.title = id;
    // The folder is looked up in the environment of each call, not when the rule is made. A
    // missing folder gives no items, and the sort fixes the order, which directory iteration
    // leaves unspecified.
    rule.find = [folder](const CleanerEnvironment& env, const CleanerSettings&) {
        std::vector<std::filesystem::path> found;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(env.home / "Library" / folder, error))
            found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    };
    return rule;
}

}  // namespace ostrel::test

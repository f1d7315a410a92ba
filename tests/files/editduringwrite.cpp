// Another program that writes (or reads) a file while a given process writes it, for the tests: an editor
// saving at just that moment, made certain to come during the write.
//   darvio_edit_during_write <pid> <path> <offset> <text> write|read
// Says "ready" once it knows the file as it is. As soon as the file changes (the process's write has begun)
// it stops the process, and makes sure the process still has the file open with its position before offset;
// else it lets the process go on and says "late". Then it opens the file (for writing, or for reading)
// without waiting: opened, it writes text at offset (or reads as many bytes there) before it lets the process
// go on
// ("at once"); where the open would have to wait, it lets the process go on first and then waits for it
// ("waited"). The line ends with the bytes read, in hex. Exit status 0 once it wrote or read, 4 when late,
// 1 on any failure, 2 on wrong arguments.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool changed(const struct stat& before, const struct stat& now)
{
    return !sameTime(before.st_mtim, now.st_mtim) || !sameTime(before.st_ctim, now.st_ctim) ||
           before.st_size != now.st_size;
}

// The furthest position of the process's handles to the file (the same device and inode); -1 where it has
// none open. Looked at through /proc, which opens nothing of the file.
long long positionIn(pid_t pid, const struct stat& file)
{
    const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
    DIR* handles = opendir(folder.c_str());
    if (!handles)
        return -1;
    long long furthest = -1;
    while (const dirent* entry = readdir(handles)) {
        struct stat status;
        if (entry->d_name[0] == '.' || stat((folder + "/" + entry->d_name).c_str(), &status) != 0 ||
            status.st_dev != file.st_dev || status.st_ino != file.st_ino)
            continue;
        const std::string info = "/proc/" + std::to_string(pid) + "/fdinfo/" + entry->d_name;
        if (FILE* stream = std::fopen(info.c_str(), "r")) {
            long long position = -1;
            if (std::fscanf(stream, "pos: %lld", &position) == 1 && position > furthest)
                furthest = position;
            std::fclose(stream);
        }
    }
    closedir(handles);
    return furthest;
}

std::string hex(const char* data, size_t size)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        text += digits[(data[i] >> 4) & 15];
        text += digits[data[i] & 15];
    }
    return text;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 6)
        return 2;
    const pid_t pid = pid_t(std::atol(argv[1]));
    const char* const path = argv[2];
    const long long offset = std::atoll(argv[3]);
    const std::string text = argv[4];
    const bool writing = std::strcmp(argv[5], "write") == 0;

    struct stat before;
    if (stat(path, &before) != 0)
        return 1;
    std::puts("ready");
    std::fflush(stdout);
    // Looked at without a pause, so that the process is stopped within microseconds of its first write.
    const time_t giveUp = time(nullptr) + 60;
    for (struct stat now = before; !changed(before, now);) {
        if (stat(path, &now) != 0 || time(nullptr) > giveUp)
            return 1;
    }
    if (kill(pid, SIGSTOP) != 0)
        return 1;
    const long long position = positionIn(pid, before);
    if (position < 0 || position >= offset) {
        kill(pid, SIGCONT);
        std::printf("late %lld\n", position);
        return 4;
    }
    const int mode = writing ? O_WRONLY : O_RDONLY;
    int handle = open(path, mode | O_NONBLOCK | O_CLOEXEC);
    const bool waited = handle < 0 && errno == EWOULDBLOCK;
    if (handle < 0) {
        kill(pid, SIGCONT);
        if (waited)
            handle = open(path, mode | O_CLOEXEC);
        if (handle < 0) {
            std::printf("failed %s\n", std::strerror(errno));
            return 1;
        }
    }
    std::string got(text.size(), '\0');
    const ssize_t done = writing ? pwrite(handle, text.data(), text.size(), offset)
                                 : pread(handle, &got[0], got.size(), offset);
    close(handle);
    kill(pid, SIGCONT);
    if (done != ssize_t(text.size())) {
        std::printf("failed %s\n", done < 0 ? std::strerror(errno) : "short");
        return 1;
    }
    std::printf("%s %s\n", waited ? "waited" : "at once", writing ? "" : hex(got.data(), got.size()).c_str());
    return 0;
}

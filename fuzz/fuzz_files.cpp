#include "fuzz_files.h"

#include "fuzz_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace {

// Whole reads and writes without a stream: these run several times an input.
void write_all(int fd, const char* data, std::size_t n)
{
    while (n > 0) {
        ssize_t put = write(fd, data, n);
        FUZZ_CHECK(put > 0);
        data += put;
        n -= static_cast<std::size_t>(put);
    }
}

// Reads from the start into `bytes`; `size` is what the file is expected
// to hold.
void read_all(int fd, std::size_t size, std::string& bytes)
{
    bytes.resize(size);
    std::size_t got = 0;
    for (;;) {
        char more[4096];
        const bool within = got < bytes.size();
        ssize_t n = within ? pread(fd, &bytes[got], bytes.size() - got, static_cast<off_t>(got))
                           : pread(fd, more, sizeof more, static_cast<off_t>(got));
        FUZZ_CHECK(n >= 0);
        if (n == 0)
            break;
        if (!within)
            bytes.append(more, static_cast<std::size_t>(n));
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
}

} // namespace

void enter_scratch_directory()
{
    // fuzz/run points TMPDIR at a memory file system where there is one,
    // and removes what is left there at the end.
    const char* tmp = std::getenv("TMPDIR");
    std::string dir = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/zelfuzz.XXXXXX";
    FUZZ_CHECK(mkdtemp(dir.data()) != nullptr);
    FUZZ_CHECK(chdir(dir.c_str()) == 0);
    int null = open("/dev/null", O_WRONLY);
    FUZZ_CHECK(null >= 0 && dup2(null, STDOUT_FILENO) >= 0);
}

void put_file(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    FUZZ_CHECK(fd >= 0);
    write_all(fd, bytes.data(), bytes.size());
    close(fd);
}

std::string get_file(const std::string& path)
{
    std::string bytes;
    get_file(path, bytes);
    return bytes;
}

void get_file(const std::string& path, std::string& bytes)
{
    bytes.clear();
    int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0)
        return;
    struct stat st;
    read_all(fd, fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0, bytes);
    close(fd);
}

void empty_directory(const std::string& path)
{
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(path, ignored))
        std::filesystem::remove_all(entry.path(), ignored);
}

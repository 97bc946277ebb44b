// System services on Windows, over the C runtime's descriptors in binary
// mode; names are byte strings passed to the system as they are.
#define _CRT_RAND_S
#include "../system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int open_not_directory(const char* path, int flags)
{
    int fd = _open(path, flags | _O_BINARY | _O_NOINHERIT);
    if (fd < 0)
        return -1;
    struct _stat64 st;
    if (_fstat64(fd, &st) != 0 || (st.st_mode & _S_IFDIR)) {
        _close(fd);
        return -1;
    }
    return fd;
}

bool file_identity(const char* path, BY_HANDLE_FILE_INFORMATION& info)
{
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    return ok;
}

UINT saved_code_page = 0;

void restore_code_page()
{
    if (saved_code_page)
        SetConsoleOutputCP(saved_code_page);
}

BOOL WINAPI restore_on_break(DWORD)
{
    restore_code_page();
    return FALSE; // and on to the default: the program ends
}

} // namespace

int sys_open_read(const char* path)
{
    return open_not_directory(path, _O_RDONLY);
}

int sys_open_update(const char* path)
{
    return open_not_directory(path, _O_RDWR);
}

long sys_read(int fd, void* data, std::size_t n)
{
    return _read(fd, data, static_cast<unsigned>(n));
}

bool sys_write_all(int fd, const void* data, std::size_t n)
{
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        int done = _write(fd, p, static_cast<unsigned>(n));
        if (done <= 0)
            return false;
        p += done;
        n -= static_cast<std::size_t>(done);
    }
    return true;
}

bool sys_write_at(int fd, long offset, const void* data, std::size_t n)
{
    return _lseeki64(fd, offset, SEEK_SET) >= 0 && sys_write_all(fd, data, n);
}

bool sys_seek(int fd, long offset)
{
    return _lseeki64(fd, offset, SEEK_SET) >= 0;
}

bool sys_close(int fd)
{
    return _close(fd) == 0;
}

bool sys_same_file(const char* path_a, const char* path_b)
{
    BY_HANDLE_FILE_INFORMATION a, b;
    return file_identity(path_a, a) && file_identity(path_b, b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow;
}

bool sys_make_directory(const char* path)
{
    return CreateDirectoryA(path, nullptr) != 0;
}

// The console's bytes go out unchanged (no CR added), and a console shows
// the banner's UTF-8 while the program runs.
void sys_console_open()
{
    _setmode(SYS_STDOUT, _O_BINARY);
    _setmode(SYS_STDERR, _O_BINARY);
    UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        saved_code_page = current;
        std::atexit(restore_code_page);
        SetConsoleCtrlHandler(restore_on_break, TRUE);
    }
}

bool sys_is_terminal(int fd)
{
    return _isatty(fd) != 0;
}

long long sys_monotonic_ns()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return static_cast<long long>(static_cast<double>(now.QuadPart) * 1e9 / static_cast<double>(frequency.QuadPart));
}

int sys_create_exclusive(const char* path, int)
{
    return _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

bool sys_name_taken()
{
    return errno == EEXIST;
}

void sys_remove(const char* path)
{
    _unlink(path);
}

unsigned long long sys_random_seed()
{
    unsigned int high = 0, low = 0;
    if (rand_s(&high) != 0 || rand_s(&low) != 0)
        return static_cast<unsigned long long>(GetCurrentProcessId()) * 0x9E3779B97F4A7C15ULL ^ GetTickCount64();
    return static_cast<unsigned long long>(high) << 32 | low;
}

bool sys_replace(const char* from, const char* to)
{
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING) != 0;
}

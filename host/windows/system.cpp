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
#include <cwchar>

namespace {

HANDLE os_handle(int fd)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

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

void (*interrupt_cleanup)() = nullptr;

// Runs on a thread of its own while the main thread goes on: the files to
// remove were opened with FILE_SHARE_DELETE, so removing them works while
// they are open and they are gone once the process has ended.
BOOL WINAPI end_on_break(DWORD)
{
    if (interrupt_cleanup)
        interrupt_cleanup();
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

int sys_open_read_regular(const char* path)
{
    int fd = open_not_directory(path, _O_RDONLY);
    if (fd >= 0 && GetFileType(os_handle(fd)) != FILE_TYPE_DISK) {
        _close(fd);
        return -1;
    }
    return fd;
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

// Not through a link: a reparse point is refused.
int sys_open_read_sized(const char* path, long& size)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
        return -1;
    size = static_cast<long>(data.nFileSizeLow);
    return sys_open_read_regular(path);
}

long sys_read_at(int fd, long offset, void* data, std::size_t n)
{
    if (_lseeki64(fd, offset, SEEK_SET) < 0)
        return -1;
    return _read(fd, data, static_cast<unsigned>(n));
}

long sys_file_size(int fd)
{
    struct _stat64 st;
    return _fstat64(fd, &st) == 0 ? static_cast<long>(st.st_size) : -1;
}

// Windows flushes one file at a time; a moved file's name is made durable
// by the move itself (MOVEFILE_WRITE_THROUGH).
#ifdef ZEL_NO_SYNC
bool sys_sync_file(int) { return true; }
bool sys_sync_files(const int*, int) { return true; }
#else
bool sys_sync_file(int fd)
{
    return _commit(fd) == 0;
}

bool sys_sync_files(const int* fds, int count)
{
    bool ok = true;
    for (int i = 0; i < count; ++i)
        ok = _commit(fds[i]) == 0 && ok;
    return ok;
}
#endif

bool sys_sync_directory(const char*)
{
    return true;
}

// Nothing to hold: the moves themselves write their names through.
int sys_open_directory(const char*)
{
    return 0;
}

bool sys_finish_directory(int)
{
    return true;
}

// Windows keeps no write bit for directories that a program can read
// cheaply; a directory is taken as one files can be made in.
bool sys_may_create_in(const char* dir)
{
    DWORD attributes = GetFileAttributesA(*dir ? dir : ".");
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool sys_may_open_directory(const char* dir)
{
    return sys_may_create_in(dir);
}

// Windows programs do not see links to nothing as such.
bool sys_is_dangling_link(const char*)
{
    return false;
}

// The C runtime's table is not what limits a Windows process.
int sys_descriptors_free(int most)
{
    return most;
}

bool sys_is_directory(const char* path)
{
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool sys_out_of_descriptors()
{
    return errno == EMFILE;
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

bool sys_file_id(const char* path, FileId& id)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!file_identity(path, info))
        return false;
    id.device = info.dwVolumeSerialNumber;
    id.inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
    return true;
}

bool sys_make_directory(const char* path)
{
    return CreateDirectoryA(path, nullptr) != 0;
}

void sys_remove_directory(const char* path)
{
    RemoveDirectoryA(path);
}

bool sys_change_directory(const char* path)
{
    return SetCurrentDirectoryA(path) != 0;
}

// The console's bytes go out unchanged (no CR added), and a console shows
// the banner's UTF-8 while the program runs.
bool sys_console_open()
{
    _setmode(SYS_STDOUT, _O_BINARY);
    _setmode(SYS_STDERR, _O_BINARY);
    UINT current = GetConsoleOutputCP();
    if (current != 0 && current != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
        saved_code_page = current;
        std::atexit(restore_code_page);
    }
    return true; // a closed standard output fails at its first write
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

// Shared for deleting, so that an interrupt can remove the file while it is open.
int sys_create_exclusive(const char* path, int)
{
    HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        errno = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? EEXIST : EACCES;
        return -1;
    }
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

bool sys_name_taken()
{
    return errno == EEXIST;
}

// Windows has no file without a name: temporary files are named from the start.
int sys_create_unnamed(const char*, int)
{
    return -1;
}

bool sys_link_unnamed(int, const char*)
{
    return false;
}

void sys_start_run(void (*on_interrupt)())
{
    interrupt_cleanup = on_interrupt;
    SetConsoleCtrlHandler(end_on_break, TRUE);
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

// A read-only file cannot be replaced as it is: its attribute is taken
// off for the move and given to the new file, as a POSIX host keeps the mode.
bool sys_replace(const char* from, const char* to)
{
    DWORD old = GetFileAttributesA(to);
    bool read_only = old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY);
    if (read_only && !SetFileAttributesA(to, old & ~FILE_ATTRIBUTE_READONLY))
        return false;
    if (!MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        if (read_only)
            SetFileAttributesA(to, old);
        return false;
    }
    if (read_only) {
        DWORD now = GetFileAttributesA(to);
        if (now != INVALID_FILE_ATTRIBUTES)
            SetFileAttributesA(to, now | FILE_ATTRIBUTE_READONLY);
    }
    return true;
}

// SetEndOfFile cuts or fills at the file pointer, which is the descriptor's
// position: it is put back after, as ftruncate leaves it.
bool sys_truncate(int fd, long size)
{
    HANDLE h = os_handle(fd);
    LARGE_INTEGER zero = {}, was, end;
    end.QuadPart = size;
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, zero, &was, FILE_CURRENT) ||
        !SetFilePointerEx(h, end, nullptr, FILE_BEGIN))
        return false;
    bool cut = SetEndOfFile(h) != 0;
    return SetFilePointerEx(h, was, nullptr, FILE_BEGIN) && cut;
}

namespace {

// Sets the attributes of an open file; 0 is no attribute, not "unchanged".
bool set_attributes(HANDLE h, DWORD attributes)
{
    FILE_BASIC_INFO info = {};
    info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    return SetFileInformationByHandle(h, FileBasicInfo, &info, sizeof info) != 0;
}

} // namespace

// A file open elsewhere without FILE_SHARE_DELETE (as the C runtime opens
// files) cannot be removed; one open with it goes, though its name may
// stay until it is closed (older Windows, FAT, Wine). A read-only file's
// name goes too, as a POSIX host's does: the attribute is taken off for
// the removal and put back through a handle held across it, for the
// names the file keeps (the prompt file whose hidden link goes).
bool sys_unlink(const char* path)
{
    if (DeleteFileA(path))
        return true;
    DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    DWORD old = GetFileAttributesA(path);
    if (error != ERROR_ACCESS_DENIED || old == INVALID_FILE_ATTRIBUTES ||
        (old & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) || !(old & FILE_ATTRIBUTE_READONLY))
        return false;
    HANDLE h = CreateFileA(path, FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    bool gone = set_attributes(h, old & ~FILE_ATTRIBUTE_READONLY) && DeleteFileA(path);
    set_attributes(h, old);
    CloseHandle(h);
    return gone;
}

namespace {

bool last_link_unsupported = false;

// Whether the volume holding `path` says it has hard links.
bool volume_has_links(const char* path)
{
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return true;
    DWORD flags = 0;
    bool known = GetVolumeInformationByHandleW(h, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) != 0;
    CloseHandle(h);
    return !known || (flags & FILE_SUPPORTS_HARD_LINKS);
}

} // namespace

// CreateHardLink links a reparse point itself. FAT and some shares answer
// only "access denied", which means no links where the volume has none.
bool sys_link(const char* from, const char* to)
{
    if (CreateHardLinkA(to, from, nullptr))
        return true;
    DWORD error = GetLastError();
    last_link_unsupported = error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION ||
                            error == ERROR_NOT_SAME_DEVICE || error == ERROR_TOO_MANY_LINKS ||
                            (error == ERROR_ACCESS_DENIED && !volume_has_links(from));
    return false;
}

bool sys_links_unsupported()
{
    return last_link_unsupported;
}

// The system gives the final path as "\\?\C:\dir\name" or
// "\\?\UNC\server\share\name" in UTF-16; the other calls here read it as
// "C:\dir\name" or "\\server\share\name" in the ANSI code page, and so it
// is passed on, or not at all where that code page lacks a character of it.
bool sys_resolve(const char* path, char* out, std::size_t size)
{
    if (size == 0)
        return false;
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    constexpr DWORD LONGEST_PATH = 32768;
    wchar_t wide[LONGEST_PATH];
    DWORD n = GetFinalPathNameByHandleW(h, wide, LONGEST_PATH, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(h);
    if (n == 0 || n >= LONGEST_PATH)
        return false;
    wchar_t* start = wide;
    if (std::wcsncmp(wide, L"\\\\?\\UNC\\", 8) == 0) {
        start = wide + 6;
        *start = L'\\';
    } else if (std::wcsncmp(wide, L"\\\\?\\", 4) == 0) {
        start = wide + 4;
    }
    // UTF-8 as the ANSI code page takes neither the flag nor the question.
    UINT page = GetACP();
    BOOL lost = FALSE;
    bool utf8 = page == CP_UTF8;
    int bytes = WideCharToMultiByte(page, utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS, start, -1, out,
                                    static_cast<int>(size), nullptr, utf8 ? nullptr : &lost);
    return bytes > 0 && !lost;
}

// Windows locks are mandatory: a locked byte can be neither read nor written
// through another handle, the DOS program's or the run's own. So the lock is
// on one byte far past any end of file, where no read or write reaches. It
// belongs to the handle and ends when that is closed. A second lock on the
// same handle is added to the first: exclusive after either is Busy. A
// shared one after the exclusive takes its place, as on POSIX, the handle
// never unlocked in between: an unlock lets go of its exclusive lock first.
SysLock sys_lock(int fd, bool exclusive)
{
    HANDLE h = os_handle(fd);
    if (h == INVALID_HANDLE_VALUE)
        return SysLock::Failed;
    OVERLAPPED at = {};
    at.OffsetHigh = 0xFFFFFFFF;
    DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(h, flags, 0, 1, 0, &at)) {
        // The unlock takes the exclusive lock where the handle held one,
        // else the shared one just taken, which is then taken again.
        if (!exclusive && (!UnlockFileEx(h, 0, 1, 0, &at) || !LockFileEx(h, flags, 0, 1, 0, &at)))
            return GetLastError() == ERROR_LOCK_VIOLATION ? SysLock::Busy : SysLock::Failed;
        return SysLock::Taken;
    }
    switch (GetLastError()) {
    case ERROR_LOCK_VIOLATION:
    case ERROR_IO_PENDING:
        return SysLock::Busy;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
        return SysLock::Unsupported;
    default:
        return SysLock::Failed;
    }
}

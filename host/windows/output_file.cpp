// Creating an output file on Windows: a file on disk is replaced through a
// temporary file beside it; a device (NUL, CON) or a pipe is written
// directly.
#include "../output_file.h"
#include "../temp_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstring>

namespace {

enum class Existing { None, Disk, Device, Refused };

// What stands at `path`, as the rules see it.
Existing examine(const char* path, const OutputRules& rules)
{
    // A link (a reparse point) is looked at itself, not at what it names.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (rules.regular_only ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    HANDLE h = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, flags, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return Existing::None;
    DWORD type = GetFileType(h);
    BY_HANDLE_FILE_INFORMATION info;
    bool known = type == FILE_TYPE_DISK && GetFileInformationByHandle(h, &info);
    CloseHandle(h);
    if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return Existing::Refused;
    if (rules.regular_only) {
        if (!known || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return Existing::Refused;
        FileId id;
        id.device = info.dwVolumeSerialNumber;
        id.inode = static_cast<unsigned long long>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
        for (std::size_t i = 0; i < rules.keep_count; ++i)
            if (rules.keep[i] == id)
                return Existing::Refused;
    }
    return type == FILE_TYPE_DISK ? Existing::Disk : Existing::Device;
}

} // namespace

bool output_allowed(const char* path, const OutputRules& rules)
{
    return examine(path, rules) != Existing::Refused;
}

bool output_create(OutputFile& file, const char* path, const OutputRules& rules)
{
    if (std::strlen(path) + 1 > sizeof file.path)
        return false;
    std::strcpy(file.path, path);

    Existing existing = examine(path, rules);
    if (existing == Existing::Refused)
        return false;
    file.replaces = existing != Existing::None;
    if (existing == Existing::Device) {
        file.direct = true;
        file.fd = _open(path, _O_WRONLY | _O_BINARY | _O_TRUNC | _O_NOINHERIT);
        return file.fd >= 0;
    }

    const char* slash = std::strrchr(path, '\\');
    const char* other = std::strrchr(path, '/');
    if (!slash || (other && other > slash))
        slash = other;
    file.dir_len = slash ? static_cast<std::size_t>(slash - path + 1)
                         : (path[0] && path[1] == ':' ? 2 : 0); // "C:name"
    file.fd = create_temp_file(file.temp, path, file.dir_len, 0);
    return file.fd >= 0;
}

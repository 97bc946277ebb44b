// The floors for patching: what the assembler must do at the least, with no
// parsing or name matching. Reads a plan written by the harness (lines
// "N<TAB>text"), writes PROMPTS/PRMN for each text of 78 bytes or more and
// writes the 79-byte field for every line into the record file, one pwrite
// a record. Plainly (open, write, close), or with "safe" as the safe floor:
// each prompt file written to a new name beside it and renamed over, so
// that none is ever torn.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: baseline PLAN RECORDFILE PROMPTSDIR [safe]\n");
        return 2;
    }
    const bool safe = argc == 5 && std::strcmp(argv[4], "safe") == 0;
    std::FILE* plan = std::fopen(argv[1], "rb");
    int records = open(argv[2], O_RDWR);
    if (!plan || records < 0)
        return 2;
    char line[512];
    while (std::fgets(line, sizeof line, plan)) {
        char* tab = std::strchr(line, '\t');
        if (!tab)
            continue;
        long number = std::strtol(line, nullptr, 10);
        char* text = tab + 1;
        std::size_t n = std::strcspn(text, "\n");
        char field[79];
        if (n >= 78) {
            std::string name = std::string(argv[3]) + "/PRM" + std::to_string(number);
            std::string written = safe ? std::string(argv[3]) + "/.PRM" + std::to_string(number) + ".new" : name;
            int fd = open(written.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || write(fd, text, n) != static_cast<ssize_t>(n) || close(fd) != 0)
                return 2;
            if (safe && rename(written.c_str(), name.c_str()) != 0)
                return 2;
            n = static_cast<std::size_t>(std::snprintf(field, sizeof field, "%%%s\\prm%ld.", argv[3], number));
        } else {
            std::memcpy(field, text, n);
        }
        std::memset(field + n, ' ', sizeof field - n);
        if (pwrite(records, field, sizeof field, 80 * number + 1) != sizeof field)
            return 2;
    }
    std::fclose(plan);
    return close(records) == 0 ? 0 : 2;
}

/*
 * Gives tests a scratch directory that lives as long as its object, and moves whole files in and
 * out of it as byte strings. Directory contents come back as one sorted string or a map, so a test
 * can compare a state before and after with a single equality. The remaining helpers build
 * expected bytes: padded records, a framed banner, encoded code points. Setup that fails throws,
 * while reading a file that cannot be opened yields a marker text.
 */
#include "test_files.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <vector>

TempDir::TempDir()
{
    static std::mt19937_64 rng(std::random_device{}());
    // create_directory returns false when the name is already taken, so another number is drawn;
    // other errors throw at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto dir = std::filesystem::temp_directory_path() / ("zeltest." + std::to_string(rng() % 1000000000));
        if (std::filesystem::create_directory(dir)) {
            path = dir.generic_string();
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary directory");
}

TempDir::~TempDir()
{
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

void write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.good())
        throw std::runtime_error("cannot write " + path);
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "<missing>";
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

bool file_exists(const std::string& path)
{
    std::error_code ignored;
    // symlink_status does not follow links, so a dangling symbolic link still counts as existing.
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

std::string list_dir(const std::string& path)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order; sorting makes the result comparable.
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names)
        out += (out.empty() ? "" : " ") + name;
    return out;
}

std::map<std::string, std::string> read_tree(const std::string& path)
{
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path)) {
        const std::string name = entry.path().lexically_relative(path).generic_string();
        if (entry.is_directory())
            tree[name + "/"] = "";
        else
            tree[name] = read_file(entry.path().string());
    }
    return tree;
}

std::string record(char type, const std::string& text)
{
    std::string r(1, type);
    r += text;
    // Also cuts: text beyond 79 bytes is lost, keeping the record at 80.
    r.resize(80, ' ');
    return r;
}

std::string record_file(const std::string& records)
{
    return std::string(80, 'H') + records;
}

std::string expected_banner(const std::string& title)
{
    std::string rule;
    // 53 columns are the blank before the title plus its 52-column field.
    for (int i = 0; i < 53; ++i)
        rule += "\u2500";
    // The title must be at most 52 bytes, or the unsigned subtraction wraps. A 10-byte title gets
    // 42 blanks.
    return "\u250C" + rule + "\u2510\n" +
           "\u2502 " + title + std::string(52 - title.size(), ' ') + "\u2502\n" +
           "\u2514" + rule + "\u2518\n";
}

void make_dir(const std::string& path)
{
    if (!std::filesystem::create_directory(path))
        throw std::runtime_error("cannot make " + path);
}

void set_env(const std::string& name, const std::string& value)
{
#ifdef _WIN32
    _putenv_s(name.c_str(), value.c_str());
#else
    // setenv with an empty value would leave the variable defined; _putenv_s removes it by itself.
    if (value.empty())
        unsetenv(name.c_str());
    else
        setenv(name.c_str(), value.c_str(), 1);
#endif
}

std::string utf8(long c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // For example, 0x2500 becomes E2 94 80: the top 4 bits, then two groups of 6.
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

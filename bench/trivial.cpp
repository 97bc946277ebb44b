// The memory baseline: a C++ program that does next to nothing, built and
// linked like the tools (the C++ runtime loaded and started).
#include <iostream>

int main()
{
    std::cout << '\n';
    return 0;
}
